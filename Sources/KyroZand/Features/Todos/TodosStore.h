#pragma once

// The user's to-do list: the active to-dos and the archive, kept in "todos.json" under
// the application's folder and saved after every change. Completed
// to-dos move to the archive once they have been done for the delay stored under
// "todos.autoArchiveHours" (24 hours when nothing, or no number, is stored there; a
// delay of 0 or less switches archiving off). The sweep runs at creation, every 60 s
// and whenever the settings pane changes the delay.
//
// The program's store reads the file on a thread of its own, so that no size of file
// holds the main thread at start, and writes it on a thread of its own, so that a slow
// disk never holds it either (writes land newest last; a quit writes the newest lists
// itself, after a write in progress has landed): until the lists are there, `loading()` is true, the
// views say so, nothing is written and no sweep runs. To-dos added meanwhile come after
// the ones the file holds, and are saved together with them once it has been read; a
// quit in that time waits for the reading, and only then.
//
// A file that cannot be read is never replaced: an undecodable or oversized one is
// moved to "todos.json.corrupt" first (a backup of an earlier damage there moves to a
// name of its own, so each is kept), and while one that could not be read or moved
// aside is still in place, saves are refused (and logged) and the lists live in
// memory only. Trouble with the file is told to the user through `notice()`; a quit
// after failed saves writes once more and says so when that fails too.

#include <QObject>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Features/Todos/TodoItem.h"
#include "Support/BackgroundWriter.h"

namespace kyrozand {

class FileNotice;
class OffThreadRead;
class UserDefaults;

class TodosStore final : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kFileSizeLimit = qint64(64) * 1024 * 1024;
    static constexpr int kSweepIntervalMs = 60'000;
    static constexpr double kDefaultArchiveHours = 24;
    static inline const QString kAutoArchiveHoursKey = QStringLiteral("todos.autoArchiveHours");
    static inline const QString kShowArchivedKey = QStringLiteral("todos.showArchived");

    using Clock = std::function<zand::Date()>;

    // The store of the running program, made on first use: it loads "todos.json",
    // sweeps once and starts the sweep timer.
    [[nodiscard]] static TodosStore& shared();
    // "todos.json" in the application's own folder.
    [[nodiscard]] static QString defaultFilePath();

    // Where the file is read and written: on threads of their own (the program's store),
    // or at once on the caller's thread.
    enum class Threading { callerThread, background };

    // A store on `filePath` (its folder is made if missing); loads and sweeps at once, or
    // once the file has been read on its own thread.
    TodosStore(QString filePath, UserDefaults& defaults, Clock clock = &zand::Date::now,
               QObject* parent = nullptr, Threading threading = Threading::callerThread);
    ~TodosStore() override;

    [[nodiscard]] const std::vector<TodoItem>& todos() const { return todos_; }
    [[nodiscard]] const std::vector<TodoItem>& archived() const { return archived_; }
    [[nodiscard]] int openCount() const;
    [[nodiscard]] int doneCount() const;
    // Favourites first, then open before done, then newest first. Creation times are
    // whole seconds once read back, so items added within one second tie: the one added
    // later (later in the list) comes first, on screen and after a restart alike.
    [[nodiscard]] std::vector<TodoItem> sortedTodos() const;
    // The places in `items` in that order.
    [[nodiscard]] static std::vector<std::uint32_t> activeOrder(const std::vector<TodoItem>& items);
    // Most recently completed (else created) first; ties keep archive order.
    [[nodiscard]] std::vector<TodoItem> sortedArchived() const;
    // The two orders as comparisons, for views that sort references rather than copies.
    [[nodiscard]] static bool activeBefore(const TodoItem& a, const TodoItem& b);
    [[nodiscard]] static bool archivedBefore(const TodoItem& a, const TodoItem& b);

    [[nodiscard]] const QString& filePath() const { return filePath_; }
    [[nodiscard]] QString backupPath() const { return filePath_ + QStringLiteral(".corrupt"); }
    [[nodiscard]] const QTimer& sweepTimer() const { return sweepTimer_; }
    // The delay in hours as stored, else 24.
    [[nodiscard]] double autoArchiveHours() const;
    // The store's clock.
    [[nodiscard]] zand::Date now() const { return clock_(); }
    // What the user is told about the file: read, kept or not saved.
    [[nodiscard]] FileNotice& notice() const { return *notice_; }
    // True from a failed save until one succeeds, and from a change (also one made while
    // the file is read) until a write that holds it has landed.
    [[nodiscard]] bool dirty() const { return dirty_; }
    // The file is still being read; `loaded` follows.
    [[nodiscard]] bool loading() const { return load_ != nullptr; }
    // Takes in the file at once, waiting for its reading to end.
    void finishLoading();
    // At quit: unsaved changes are written once more, here, and a failure is told. Every
    // later write is made here too.
    void saveAtQuit();
    // A write on the store's thread is in progress.
    [[nodiscard]] bool writing() const { return writer_->writing(); }
    // For tests: runs on the writing thread before a write takes its turn.
    void setBeforeBackgroundWrite(std::function<void()> hook) {
        writer_->setBeforeEachWrite(std::move(hook));
    }

    void add(const QString& title);
    void toggleDone(const zand::Uuid& id);
    void toggleFavorite(const zand::Uuid& id);
    void remove(const zand::Uuid& id); // `delete`: every item with the id
    void restore(const zand::Uuid& id);
    void deleteArchived(const zand::Uuid& id);
    void clearArchive();
    void archiveSweep(zand::Date now);

Q_SIGNALS:
    // The active list or the archive changed (before it is saved), or the file has been
    // read.
    void changed();
    // The file has been read (or found missing or unreadable); `loading()` is false.
    void loaded();
    // A write on the store's thread has ended (landed, failed or found a newer one on
    // disk); `dirty()` tells whether the lists on disk are the current ones.
    void backgroundWriteEnded();

private:
    struct LoadOutcome;
    // Reads and decodes the file, and moves an undecodable one aside: on the load's
    // thread when there is one.
    [[nodiscard]] static LoadOutcome load(const QString& filePath, const QString& backupPath);
    // Moves the unreadable file to the backup name (or onto a kept copy of the same
    // bytes, `keptAs` says which); `earlierCopy` says where an earlier backup there went.
    [[nodiscard]] static bool moveAside(const QString& filePath, const QString& backupPath,
                                        std::optional<QString>& earlierCopy, QString& keptAs);
    // Takes in what the reading found; to-dos added meanwhile follow the file's.
    void takeLoad(LoadOutcome outcome);
    enum class Where { background, here };
    // Writes the lists: on the writing thread (the program's store), or here at once.
    void save(Where where = Where::background);
    void publishAndSave();
    // A copy of the lists to write, or nothing when there is nothing to write.
    [[nodiscard]] std::optional<BackgroundWriter::Copy> copy();
    void written(const BackgroundWriter::Outcome& outcome);

    QString filePath_;
    UserDefaults& defaults_;
    Clock clock_;
    std::vector<TodoItem> todos_;
    std::vector<TodoItem> archived_;
    QTimer sweepTimer_;
    // todos.json is in place but could not be read or moved aside.
    bool fileKept_ = false;
    bool dirty_ = false;
    // Why the last save failed, while the store is dirty.
    QString saveFailure_;
    FileNotice* notice_ = nullptr;
    // The file's reading while it is under way.
    std::unique_ptr<OffThreadRead> load_;
    // A save was asked for while the file was being read.
    bool saveWhenLoaded_ = false;
    Threading threading_;
    // Changes so far, so that a write of an older copy does not clear `dirty_`.
    std::uint64_t changes_ = 0;
    // The file's bytes of the last save, kept so the next save writes into memory that
    // is already there; used only inside a write (one at a time). Shared with the
    // writing threads, which may outlive the store.
    std::shared_ptr<std::string> encoded_;
    std::unique_ptr<BackgroundWriter> writer_;
};

} // namespace kyrozand
