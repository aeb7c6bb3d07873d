#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Features/Notes/NotesItem.h"

namespace kyrozand {

class FileNotice;
class MainScheduler;
class ScheduledWork;

// The user's notes: a flat list kept in "notes.json" in the application's folder.
//
// Every change marks the store dirty and restarts a half-second delayed save, so typing
// writes the file once the user pauses; the rest is written at quit. The list changes
// only through the operations below. A file that cannot be read is kept: it is moved
// to "notes.json.corrupt" (a copy of an earlier damage there moves to a name of its own,
// unless it holds the same bytes) and the store starts empty, and no save replaces it
// until it is there. Trouble
// with the file is told to the user through `notice()`; a quit whose last save fails
// says so.
class NotesStore final : public QObject {
    Q_OBJECT
public:
    // The notes file is read whole up to this size; a larger one counts as unreadable.
    static constexpr qint64 kFileSizeLimit = 64 * 1024 * 1024;
    static constexpr std::chrono::milliseconds kSaveDelay{500};

    using Clock = std::function<zand::Date()>;
    // Shows a file in the file manager; FileManagerReveal::show unless replaced.
    using Revealer = std::function<void(const QString& filePath)>;

    // The store of the running program, on `defaultFilePath()`, made at its first use
    // (which loads the file) and kept until the program ends.
    [[nodiscard]] static NotesStore& shared();
    // The shared store if anything made it; quitting never loads the notes just to find
    // nothing to save.
    [[nodiscard]] static NotesStore* sharedIfMade();
    // "notes.json" in the application's own folder.
    [[nodiscard]] static QString defaultFilePath();

    // Loads `filePath` at once. Dates of new and changed notes come from `clock`.
    explicit NotesStore(QString filePath, MainScheduler& scheduler, Clock clock = {},
                        QObject* parent = nullptr);
    ~NotesStore() override;

    [[nodiscard]] const QList<NotesItem>& notes() const { return notes_; }
    [[nodiscard]] bool dirty() const { return dirty_; }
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
    // A copy with a new id and new dates at the front of the list; none for an unknown id.
    std::optional<NotesItem> duplicateNote(const zand::Uuid& id);
    void deleteNote(const zand::Uuid& id);

    // Marks the store dirty and restarts the delayed save.
    void scheduleSave();
    // Writes the file at once, also when nothing changed. A failure is logged and the
    // notes stay in memory, still dirty.
    void saveNow();
    // Makes sure the file exists and holds the current notes, then shows it selected in
    // the file manager (also when that save failed).
    void revealInFileManager();
    void setRevealer(Revealer revealer) { revealer_ = std::move(revealer); }
    // At quit: unsaved changes are written once more, and a failure is told.
    void saveAtQuit();

Q_SIGNALS:
    // After every change of the list (including a note's text or dates).
    void notesChanged();

private:
    // The sentence for the user when the file could not be read.
    [[nodiscard]] QString load();
    [[nodiscard]] std::optional<QString> keepUnreadableFile();
    void saveFailed(const QString& reason);
    [[nodiscard]] zand::Date now() const;

    QString filePath_;
    MainScheduler& scheduler_;
    Clock clock_;
    Revealer revealer_;
    QList<NotesItem> notes_;
    // The last encoding, kept so that saving a large list reuses its memory.
    std::string encoded_;
    std::unique_ptr<ScheduledWork> saveTask_;
    bool dirty_ = false;
    // The file on disk could not be read and has no backup yet: it must not be replaced.
    bool backupPending_ = false;
    // Where the backup of an earlier damage went when this one took the backup's name.
    std::optional<QString> earlierBackup_;
    FileNotice* notice_ = nullptr;
    // Why the last save failed, while the store is dirty.
    QString saveFailure_;
};

} // namespace kyrozand
