#pragma once

// The Tray's one store: the entries, front first, kept in "shelf.json" in the
// application's folder, with the shelf's own copies of dropped data and pasted images
// in "ShelfStorage" beside it.
//
// Every change is written at once: on the calling thread, or (the program's store) on
// a thread of the store's own, one write at a time, the latest list after the one in
// flight. An entry enters only through `insert` or `insertAll`, so two entries never
// share an identity key; re-adding one moves it to the front. Many files pasted or
// dropped at once are one change: looked at a slice per turn of the event loop, then
// added together and written once. The file is
// read up to `kFileSizeLimit` and never written larger: an add that would pass the
// limit is not made. A file that cannot be decoded is moved aside and kept; one that
// cannot be read at all (no permission, not a regular file) stays where it is, and
// nothing is written over it for the rest of the run, as when the move fails. Trouble
// with the file is told to the user through `notice()`; a quit after failed saves
// writes once more and says so when that fails too.
//
// Paths are kept exactly as the file system names them (ShelfPath), also when a name
// is not UTF-8. A file moved while KyroZand runs is followed wherever it lands on its
// file system (ShelfFileHold; told by the watch on its folder, ShelfMoveWatcher); on
// other mounts, only between folders that hold Tray files. One renamed while KyroZand
// was not running is found again only within its own folder, and only when it proves
// to be the same file (ShelfBookmark). An entry whose file is not found is gone: it
// stays, says so, and its actions say "The file is no longer there." and do nothing.

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <thread>
#include <variant>

#include "Features/Shelf/ShelfBookmark.h"
#include "Features/Shelf/ShelfItem.h"

class QMimeData;

namespace kyrozand {

class FileNotice;
class ShelfClipboardRead;
class ShelfFileHold;
class ShelfMoveWatcher;

// What one dropped thing offers, read from the drop's data while the drop lasts.
struct ShelfDropProvider {
    std::optional<QUrl> url;         // one entry of "text/uri-list"
    QStringList types;               // the formats offered, the source's order
    QHash<QString, QByteArray> data; // the bytes of the formats intake may read
    QString suggestedName;
};

class ShelfStore final : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kFileSizeLimit = 16 * 1024 * 1024;

    enum class StoredCopies { deleted, kept };
    // Where the file is written: on the calling thread, or on a thread of the store's own.
    enum class Threading { callerThread, background };
    // Files of one paste or drop looked at per turn of the event loop.
    static constexpr int kIntakeSlice = 256;

    using Opener = std::function<void(const QUrl& url)>;
    using Revealer = std::function<void(const QStringList& fileUris)>;

    // The store of the running program, made and loaded on first use.
    [[nodiscard]] static ShelfStore& shared();
    // "shelf.json" and "ShelfStorage" in the application's own folder.
    [[nodiscard]] static QString defaultFilePath();
    [[nodiscard]] static QString defaultStorageDirectory();

    // Loads `filePath` at once; stored copies go to `storageDirectory`.
    explicit ShelfStore(QString filePath, QString storageDirectory = defaultStorageDirectory(),
                        QObject* parent = nullptr, Threading threading = Threading::callerThread);
    ~ShelfStore() override;

    [[nodiscard]] const QList<ShelfItem>& items() const { return items_; }
    [[nodiscard]] const QString& filePath() const { return filePath_; }
    [[nodiscard]] const QString& storageDirectory() const { return storageDirectory_; }
    // False when an unreadable file is kept in place: it is then never replaced.
    [[nodiscard]] bool isWritable() const { return writable_; }
    // What the user is told about the file: read, kept or not saved.
    [[nodiscard]] FileNotice& notice() const { return *notice_; }
    // True from a failed save until one succeeds.
    [[nodiscard]] bool dirty() const { return dirty_; }
    // At quit: unsaved changes are written once more, and a failure is told.
    void saveAtQuit();
    // Waits for the write in flight and writes what is still unwritten (quitting, tests).
    void flush();

    // Whether the entry's file was not found the last time it was looked for.
    [[nodiscard]] bool isGone(const zand::Uuid& id) const { return gone_.contains(id); }
    // Files of a paste or drop still being looked at.
    [[nodiscard]] bool isTakingIn() const { return !intake_.isEmpty(); }

    // A file or folder named by Qt's text of its path (as its file functions give it).
    void addFile(const QString& path);
    // A file or folder named by a "file:" URL, whose bytes name it exactly.
    void addFileURL(const QUrl& url);
    void addLink(const QUrl& url);
    void addText(const QString& text);
    // Stores `bytes` as a copy named after `suggestedName` (else "Dropped " and the time)
    // with the extension of the MIME type, and adds it.
    void addData(const QByteArray& bytes, const std::optional<QString>& mimeType,
                 const std::optional<QString>& suggestedName);
    // Removes the entries; a stored copy inside the storage folder is deleted unless
    // `copies` says to keep it (a receiver may still be reading it).
    void remove(const QSet<zand::Uuid>& ids, StoredCopies copies = StoredCopies::deleted);
    void clear();
    // A file's location (repairing and saving the entry when needed) or a link's URL.
    // A file's URL carries the exact bytes of its path.
    [[nodiscard]] std::optional<QUrl> resolveURL(const ShelfItem& item);
    // A file's location that Qt's own file functions can open: `resolveURL`, or for a
    // path that is not UTF-8 a link to it under a name they can spell, in a private
    // folder. For previews, thumbnails and opening.
    [[nodiscard]] std::optional<QUrl> readableURL(const ShelfItem& item);
    // The watch on the folders of the entries' files.
    [[nodiscard]] const ShelfMoveWatcher& moveWatcher() const { return *watcher_; }

    // Intake.
    [[nodiscard]] static QList<ShelfDropProvider> providers(const QMimeData& data);
    void ingest(const QList<ShelfDropProvider>& providers);
    // Reads the clipboard without waiting on its owner and pastes what it holds, later;
    // a paste asked for while one reads is not made.
    void pasteFromClipboard();
    [[nodiscard]] bool isPasting() const { return clipboardRead_ != nullptr; }
    // The Tray's line about what the user's last paste or action could not do: the
    // clipboard that did not answer, a file that is no longer there; empty when all went.
    [[nodiscard]] const QString& problem() const { return problem_; }
    [[nodiscard]] const QString& pasteProblem() const { return problem_; }
    void paste(const QMimeData& data);
    void addTextOrLink(const QString& text);

    // Item actions.
    // Every action below leaves out entries whose file is gone and says so on the
    // problem line; with nothing left, it does nothing else.
    void copyToPasteboard(const QList<ShelfItem>& items);
    // The data a drag or the clipboard carries for the items: "text/uri-list" for files
    // and links, "text/plain" for all; on the clipboard also the file managers' format.
    // None when nothing resolves.
    [[nodiscard]] QMimeData* mimeData(const QList<ShelfItem>& items, bool forClipboard,
                                      QList<zand::Uuid>* carried = nullptr);
    void open(const QList<ShelfItem>& items);
    void revealInFinder(const QList<ShelfItem>& items);
    // What the preview shows: a file's location, a link's URL, a text's file of its own.
    [[nodiscard]] QList<QUrl> quickLookURLs(const QList<ShelfItem>& items);
    // The text written to a private folder under the sanitized name plus ".txt".
    [[nodiscard]] static std::optional<QUrl> temporaryTextFile(const QString& text, const QString& name);
    // What sending to a device carries: file locations and link URLs as URLs, texts as texts.
    [[nodiscard]] QList<QVariant> sharePayload(const QList<ShelfItem>& items);
    void airDrop(const QList<ShelfItem>& items);
    void setOpener(Opener opener) { opener_ = std::move(opener); }
    void setRevealer(Revealer revealer) { revealer_ = std::move(revealer); }

    // Stored copies.
    [[nodiscard]] std::optional<QString> writeStorageFile(const QByteArray& bytes, const QString& baseName,
                                                          const QString& fileExtension) const;
    [[nodiscard]] static QString sanitizeFilename(const QString& name);
    [[nodiscard]] static QString timestampString();

Q_SIGNALS:
    void itemsChanged();
    // Entries became gone or were found again.
    void goneChanged();
    void problemChanged();
    // A write of the file ended (tests).
    void saved();

private:
    // The sentence for the user when the file could not be read.
    [[nodiscard]] QString load();
    [[nodiscard]] QString keep(const QString& reason);
    [[nodiscard]] QString moveAside(const QString& reason);
    // One entry's part of the file, in a buffer kept for the next one.
    [[nodiscard]] static std::string_view block(const ShelfItem& item);
    [[nodiscard]] static qint64 blockSize(const ShelfItem& item) { return qint64(block(item).size()); }
    // The whole file of `items`, and whether `file` is exactly that.
    [[nodiscard]] static QByteArray fileBytes(const QList<ShelfItem>& items);
    [[nodiscard]] static bool holdsFileBytes(const QList<ShelfItem>& items, std::string_view file);
    // The size of the file with the blocks so far, of `count` entries.
    [[nodiscard]] static qint64 fileSize(qint64 blocks, qsizetype count);
    // Writes the bytes here; the outcome's error, or none.
    [[nodiscard]] std::optional<QString> writeBytes(const QByteArray& bytes) const;
    // Tells the outcome of a write; true when it succeeded.
    bool written(const std::optional<QString>& error);
    // Writes the entries here and now.
    bool writeNow();
    // Saves the entries: at once, or on the writer's thread.
    void save();
    void startWrite();
    void writeFinished();
    void joinWriter();
    template <class Part> static bool eachPiece(const QList<ShelfItem>& items, Part part);
    // After a change of the entries: tells the views and saves.
    void changed();
    void insert(ShelfItem item);
    // Adds the items as one change, in order, each to the front.
    void insertAll(QList<ShelfItem> items);
    // What a paste or drop brings, in its order: a file's path, still to be looked at,
    // or an entry made already (a link).
    using Incoming = std::variant<QString, ShelfItem>;
    // Looks at the queued files a slice at a time; adds them all once looked at.
    void takeIn(QList<Incoming> incoming);
    void takeInSlice();
    [[nodiscard]] std::optional<ShelfItem> fileItem(const QString& path);
    [[nodiscard]] static ShelfItem linkItem(const QUrl& url);
    // Replaces the entry at `index` (a repair or a move followed).
    void replaceAt(qsizetype index, ShelfItem item);
    void setGone(const zand::Uuid& id, bool gone);
    // Where a moved or deleted held file is now, for the entries at or under `paths`.
    void checkHeld(const QSet<QByteArray>& paths, bool all);
    // `path` as the Tray keeps it (ShelfPath).
    void addFileAt(const QString& path);
    // Watches the folders of the entries' files.
    void watchFolders();
    // Follows the renames seen since the last time, once they have settled.
    void scheduleFollow();
    void followMoves();
    // Looks every file entry up again (the watch lost events).
    void repairAll();
    void insertStoredCopy(const QString& writtenPath);
    void setProblem(const QString& problem);
    // Says on the problem line that these entries' files are gone; none: clears it.
    void tellGone(const QList<ShelfItem>& gone);
    // The file's path after repairing the entry in place; none for links and texts.
    std::optional<QString> resolveAndRepair(ShelfItem& item,
                                            ShelfBookmark::FolderCache* folders = nullptr) const;

    QString filePath_;
    QString storageDirectory_;
    QList<ShelfItem> items_;
    // The sum of the entries' encoded parts, to keep the file within its limit.
    qint64 blockBytes_ = 0;
    QSet<zand::Uuid> gone_;
    std::unique_ptr<ShelfFileHold> hold_;
    // Paths of renames and deletions seen, whose held entries are looked at.
    QSet<QByteArray> touched_;
    bool checkAll_ = false;
    // Loaded entries whose files are held a slice per turn after the load, so the
    // first showing does not wait for them.
    QList<std::pair<zand::Uuid, QByteArray>> toHold_;
    void holdSlice();
    bool writable_ = true;
    QString unwritableReason_;
    bool dirty_ = false;
    // Why the last save failed, while the store is dirty.
    QString saveFailure_;
    FileNotice* notice_ = nullptr;
    ShelfMoveWatcher* watcher_ = nullptr;
    // Renames seen and not yet followed, oldest first (paths as the file system names them).
    QList<std::pair<QByteArray, QByteArray>> moves_;
    bool followScheduled_ = false;
    Opener opener_;
    Revealer revealer_;
    ShelfClipboardRead* clipboardRead_ = nullptr; // a child, while a paste reads the clipboard
    QString problem_;
    // Files of pastes and drops not yet looked at, and the items made of those that were.
    QList<Incoming> intake_;
    QList<ShelfItem> intakeItems_;
    bool intakeScheduled_ = false;
    // The writer: one write at a time; a change meanwhile waits for it.
    Threading threading_;
    std::thread writer_;
    bool writing_ = false;
    bool saveWanted_ = false;
    // The outcome of the write in flight, set by its thread before it tells.
    std::optional<QString> writeResult_;
};

} // namespace kyrozand
