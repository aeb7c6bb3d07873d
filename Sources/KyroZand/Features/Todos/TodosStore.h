#pragma once

// The user's to-do list: the active to-dos and the archive, kept in "todos.json" under
// the application's folder and saved after every change, on the main thread. Completed
// to-dos move to the archive once they have been done for the delay stored under
// "todos.autoArchiveHours" (24 hours when nothing, or no number, is stored there; a
// delay of 0 or less switches archiving off). The sweep runs at creation, every 60 s
// and whenever the settings pane changes the delay.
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
#include <optional>
#include <string>
#include <vector>

#include "Features/Todos/TodoItem.h"

namespace kyrozand {

class FileNotice;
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

    // A store on `filePath` (its folder is made if missing); loads and sweeps at once.
    TodosStore(QString filePath, UserDefaults& defaults, Clock clock = &zand::Date::now,
               QObject* parent = nullptr);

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
    // True from a failed save until one succeeds.
    [[nodiscard]] bool dirty() const { return dirty_; }
    // At quit: unsaved changes are written once more, and a failure is told.
    void saveAtQuit();

    void add(const QString& title);
    void toggleDone(const zand::Uuid& id);
    void toggleFavorite(const zand::Uuid& id);
    void remove(const zand::Uuid& id); // `delete`: every item with the id
    void restore(const zand::Uuid& id);
    void deleteArchived(const zand::Uuid& id);
    void clearArchive();
    void archiveSweep(zand::Date now);

Q_SIGNALS:
    // The active list or the archive changed (before it is saved).
    void changed();

private:
    // The sentence for the user when the file could not be read.
    [[nodiscard]] QString load();
    // Moves the unreadable file to the backup name (or onto a kept copy of the same
    // bytes, `keptAs` says which); `earlierCopy` says where an earlier backup there went.
    [[nodiscard]] bool moveAside(std::optional<QString>& earlierCopy, QString& keptAs);
    void save();
    void publishAndSave();

    QString filePath_;
    UserDefaults& defaults_;
    Clock clock_;
    std::vector<TodoItem> todos_;
    std::vector<TodoItem> archived_;
    // The file's bytes of the last save, kept so the next save writes into memory that
    // is already there.
    std::string encoded_;
    QTimer sweepTimer_;
    // todos.json is in place but could not be read or moved aside.
    bool fileKept_ = false;
    bool dirty_ = false;
    // Why the last save failed, while the store is dirty.
    QString saveFailure_;
    FileNotice* notice_ = nullptr;
};

} // namespace kyrozand
