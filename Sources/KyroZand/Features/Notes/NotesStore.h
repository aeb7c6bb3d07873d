#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Features/Notes/NotesItem.h"
#include "Support/BackgroundWriter.h"

namespace kyrozand {

class FileNotice;
class MainScheduler;
class ScheduledWork;
class OffThreadRead;
struct NotesSpareText;

// The user's notes: a flat list kept in "notes.json" in the application's folder.
//
// The program's store reads the file on a thread of its own, so that no size of file
// holds the main thread at start: until the list is there, `loading()` is true, the
// views say so, and nothing is written. Notes made meanwhile (the import of an earlier
// version's note at start, a new note) stand in front of the notes the file holds, and
// are saved together with them once the file has been read; a quit in that time waits
// for the reading, and only then.
//
// Every change marks the store dirty and restarts a half-second delayed save, so typing
// writes the file once the user pauses; typing that goes on without a pause is also
// written at least every two seconds, so a crash or a kill loses at most the last two
// seconds of it. The rest is written at quit. The program's store writes on a thread of
// its own: the main thread only takes a copy of the list (the texts are shared, not
// copied), and the thread lays out the JSON and writes it. Writes land one at a time and
// in order; one that finds a newer write already on disk is dropped. `saveNow()` writes
// on the calling thread, after any write in progress has landed.
//
// The list changes only through the operations below; an edit of a note's text is also
// told as the part it changed (`textEdited`), so a view of a long note follows it
// without taking the whole text again. A file that cannot be read is kept: it is moved
// to "notes.json.corrupt" (a copy of an earlier damage there moves to a name of its own;
// bytes kept already under any of these names are not kept again) and the store starts
// empty, and no save replaces it until it is there. Trouble with the file is told to
// the user through `notice()`; a quit whose last save fails says so.
class NotesStore final : public QObject {
    Q_OBJECT
public:
    // The notes file is read whole up to this size; a larger one counts as unreadable.
    static constexpr qint64 kFileSizeLimit = 64 * 1024 * 1024;
    static constexpr std::chrono::milliseconds kSaveDelay{500};
    // The longest a change waits for its save while changes keep coming.
    static constexpr std::chrono::milliseconds kLongestSaveWait{2000};

    // Where the file is read and scheduled saves are written: on threads of their own
    // (the program's store), or at once on the caller's thread (tests that look at the
    // file right after).
    enum class Threading { background, callerThread };

    using Clock = std::function<zand::Date()>;
    // Shows a file in the file manager; FileManagerReveal::show unless replaced.
    using Revealer = std::function<void(const QString& filePath)>;

    // The bytes the file takes for `notes`, exactly as a save lays it out; and the bytes
    // one more text takes in it. Counted piece by piece, without laying out the file.
    [[nodiscard]] static qint64 fileSize(const QList<NotesItem>& notes);
    [[nodiscard]] static qint64 textSize(QStringView text);

    // The store of the running program, on `defaultFilePath()`, made at its first use
    // (which loads the file) and kept until the program ends.
    [[nodiscard]] static NotesStore& shared();
    // The shared store if anything made it; quitting never loads the notes just to find
    // nothing to save.
    [[nodiscard]] static NotesStore* sharedIfMade();
    // "notes.json" in the application's own folder.
    [[nodiscard]] static QString defaultFilePath();

    // Loads `filePath`: at once on the caller's thread, or starting at once on a thread
    // of its own. Dates of new and changed notes come from `clock`.
    explicit NotesStore(QString filePath, MainScheduler& scheduler, Clock clock = {},
                        QObject* parent = nullptr, Threading threading = Threading::callerThread);
    ~NotesStore() override;

    [[nodiscard]] const QList<NotesItem>& notes() const { return notes_; }
    [[nodiscard]] bool dirty() const { return dirty_; }
    // The file is still being read; `loaded` follows.
    [[nodiscard]] bool loading() const { return load_ != nullptr; }
    // Takes in the file at once, waiting for its reading to end.
    void finishLoading();
    [[nodiscard]] const QString& filePath() const { return filePath_; }
    [[nodiscard]] QString backupFilePath() const;
    // What the user is told about the file: read, kept or not saved.
    [[nodiscard]] FileNotice& notice() const { return *notice_; }

    // The first note with that id.
    [[nodiscard]] std::optional<NotesItem> note(const std::optional<zand::Uuid>& id) const;
    // A new note with `text` (empty for a blank one) at the front of the list.
    NotesItem createNote(const QString& text);
    // Changes the text of the first note with that id and stamps it; the same text
    // changes nothing.
    void updateText(const QString& text, const zand::Uuid& id);
    // The same for an edit of part of the text: `removed` characters from `position` are
    // replaced by `added`. The text is changed in place, so a keystroke costs no copy and
    // no comparison of the whole text. An edit outside the text changes nothing and
    // answers false.
    bool editText(const zand::Uuid& id, qsizetype position, qsizetype removed, const QString& added);
    // The same edit with its outcome made ahead, off the main thread (a long paste):
    // the note's text becomes `whole`, which is the text as it was at `basis` (a count of
    // `changes()`) with the edit made. False, and nothing changes, when anything changed
    // since: the caller makes the edit the ordinary way then.
    bool takeEditMadeAhead(const zand::Uuid& id, std::uint64_t basis, qsizetype position, qsizetype removed,
                           const QString& added, QString whole);
    // How many changes the store has had: the same count, the same notes.
    [[nodiscard]] std::uint64_t changes() const { return changes_; }
    // A copy with a new id and new dates at the front of the list; none for an unknown id.
    std::optional<NotesItem> duplicateNote(const zand::Uuid& id);
    void deleteNote(const zand::Uuid& id);

    // Marks the store dirty and restarts the delayed save; the first change after a save
    // also starts the longest wait.
    void scheduleSave();
    // Writes the file at once on this thread, also when nothing changed, after any write
    // in progress has landed and after the file has been read (waiting for it). A failure
    // is logged and the notes stay in memory, still dirty.
    void saveNow();
    // A write on the store's thread is in progress.
    [[nodiscard]] bool writing() const { return writer_->writing(); }
    // Makes sure the file exists and holds the current notes, then shows it selected in
    // the file manager (also when that save failed); once the file has been read.
    void revealInFileManager();
    void setRevealer(Revealer revealer) { revealer_ = std::move(revealer); }
    // At quit: unsaved changes are written once more, and a failure is told. Changes
    // made while the file is still being read wait for it; without any, nothing waits.
    void saveAtQuit();

    // For tests: runs on the writing thread before a scheduled write takes its turn.
    void setBeforeBackgroundWrite(std::function<void()> hook) {
        writer_->setBeforeEachWrite(std::move(hook));
    }

Q_SIGNALS:
    // A note's text changed: `removed` (its old characters) from `position` became
    // `added`. Told before `notesChanged`.
    void textEdited(const zand::Uuid& id, qsizetype position, const QString& removed, const QString& added);
    // After every change of the list (including a note's text or dates), and when the
    // file has been read.
    void notesChanged();
    // The file has been read (or found missing or unreadable); `loading()` is false.
    void loaded();
    // A write on the store's thread has ended (landed, failed or found a newer one on
    // disk); `dirty()` tells whether the notes on disk are the current ones.
    void backgroundWriteEnded();

private:
    struct LoadOutcome;
    void changed();
    // Tells an edit of a note's text as the part it changed, then as a change.
    void edited(const zand::Uuid& id, qsizetype position, const QString& removed, const QString& added);
    void saveInBackground();
    // A copy of the list to write, or nothing when there is nothing to write.
    [[nodiscard]] std::optional<BackgroundWriter::Copy> copy();
    void written(const BackgroundWriter::Outcome& outcome);
    void saveSucceeded(std::uint64_t changes);
    // Reads and decodes the file, and keeps an unreadable one aside: on the load's thread.
    [[nodiscard]] static LoadOutcome read(const QString& path, const QString& backup);
    // Takes in what the reading found, in front of which the notes made meanwhile stay.
    void takeLoad(LoadOutcome outcome);
    // Keeps an unreadable file aside before the first write; false (and logged) when it
    // could not be, and nothing may be written.
    [[nodiscard]] bool unreadableFileKept();
    void saveFailed(const QString& reason);
    [[nodiscard]] zand::Date now() const;

    QString filePath_;
    MainScheduler& scheduler_;
    Clock clock_;
    Revealer revealer_;
    QList<NotesItem> notes_;
    Threading threading_;
    // The file's reading while it is under way.
    std::unique_ptr<OffThreadRead> load_;
    // A reveal asked for while the file was being read, done once it has been.
    bool revealWhenLoaded_ = false;
    // A save fell due while the file was being read: it is written once it has been.
    bool saveWhenLoaded_ = false;
    // The quiet-time save, restarted by every change.
    std::unique_ptr<ScheduledWork> saveTask_;
    // The longest wait, started by the first change after a save and never restarted.
    std::unique_ptr<ScheduledWork> longestWaitTask_;
    bool dirty_ = false;
    // Changes so far, so that a write of an older copy does not clear `dirty_`.
    std::uint64_t changes_ = 0;
    // The file on disk could not be read and has no backup yet: it must not be replaced.
    bool backupPending_ = false;
    // Where the backup of an earlier damage went when this one took the backup's name.
    std::optional<QString> earlierBackup_;
    // Where the unreadable file was kept: the backup name, or a copy of the same bytes.
    QString keptAs_;
    FileNotice* notice_ = nullptr;
    // Why the last save failed, while the store is dirty.
    QString saveFailure_;
    // The last encoding, used only inside a write (one at a time), so that saving a large
    // list reuses its memory (a fresh buffer costs a page fault for every page it
    // touches). Shared with the writing threads, which may outlive the store.
    std::shared_ptr<std::string> encoded_;
    // Memory for a long text, already touched, handed between the writing threads and the
    // main thread; shared with the writing threads, which may outlive the store.
    std::shared_ptr<NotesSpareText> spare_;
    std::unique_ptr<BackgroundWriter> writer_;
};

} // namespace kyrozand
