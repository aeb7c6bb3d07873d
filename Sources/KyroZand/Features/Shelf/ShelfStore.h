#pragma once

// The Tray's one store: the entries, front first, kept in "shelf.json" in the
// application's folder, with the shelf's own copies of dropped data and pasted images
// in "ShelfStorage" beside it.
//
// The program's store reads its file on a thread of its own, made at start, so that no
// size of file holds the panels; until the entries arrive the store is loading, the
// views say so, and a change made meanwhile waits and is made on top of them: nothing
// is written before the file has been read. A store for another file reads it at once.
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

#include <chrono>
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
class ClipboardRead;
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
    // Where the file is read and written: on the calling thread, or on threads of the
    // store's own.
    enum class Threading { callerThread, background };
    // Who tells of the entries' files moving or going: the kernel's watch on their
    // folders, where it gives one; or none (tests of a system that refuses the watch),
    // so that only the Tray's looks notice.
    enum class Watching { kernel, none };
    // How often a shown Tray looks at its files while nothing watches them.
    static constexpr std::chrono::milliseconds kLookInterval{2000};
    // How long a quit waits for a file still being read, when changes made meanwhile
    // would otherwise be lost.
    static constexpr std::chrono::milliseconds kQuitLoadWait{2000};
    // Files of one paste or drop looked at per turn of the event loop, at most, and the
    // longest such a turn (or one holding loaded files) goes on for.
    static constexpr int kIntakeSlice = 256;
    // Looked at in any turn whatever the time, so a paste of a few files is in at once.
    static constexpr int kIntakeAtOnce = 16;
    static constexpr std::chrono::milliseconds kSliceTime{8};
    // How often the entries changing under a batch being added start its work again
    // before the rest is done in one turn.
    static constexpr int kMergeRestarts = 2;

    using Opener = std::function<void(const QUrl& url)>;
    using Revealer = std::function<void(const QStringList& fileUris)>;

    // The store of the running program, made and loaded on first use.
    [[nodiscard]] static ShelfStore& shared();
    // "shelf.json" and "ShelfStorage" in the application's own folder.
    [[nodiscard]] static QString defaultFilePath();
    [[nodiscard]] static QString defaultStorageDirectory();

    // Loads `filePath` (at once, or on a thread of its own); stored copies go to
    // `storageDirectory`.
    explicit ShelfStore(QString filePath, QString storageDirectory = defaultStorageDirectory(),
                        QObject* parent = nullptr, Threading threading = Threading::callerThread,
                        Watching watching = Watching::kernel);
    ~ShelfStore() override;

    [[nodiscard]] const QList<ShelfItem>& items() const { return items_; }
    // True while the file is still being read: `items` is empty until `loaded`.
    [[nodiscard]] bool isLoading() const { return loading_; }
    // Posts the trouble with the file found so far, and any found later at once.
    void announceNotice();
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
    // Files of a paste or drop still being looked at, or added.
    [[nodiscard]] bool isTakingIn() const { return !intake_.isEmpty() || merge_ || !merges_.isEmpty(); }
    // Loaded entries whose files are still to be held.
    [[nodiscard]] bool isTakingHold() const { return !toHold_.isEmpty(); }
    // A look at every entry's file is under way (`lookAtFiles`).
    [[nodiscard]] bool isLooking() const { return lookNext_ >= 0; }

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
    // Whether the kernel tells of every move and deletion of the entries' files. When it
    // does not (it had no watch to give), they are noticed when the Tray looks: at each
    // use of an entry, and by the view at each showing and while it is shown.
    [[nodiscard]] bool followsByWatch() const { return followsByWatch_; }
    // Looks where every entry's file is now (its hold, its folder), after asking the
    // kernel for a watch again if there was none.
    void lookAtFiles();

    // Intake.
    [[nodiscard]] static QList<ShelfDropProvider> providers(const QMimeData& data);
    void ingest(const QList<ShelfDropProvider>& providers);
    // Reads the clipboard without waiting on its owner and pastes what it holds, later;
    // a paste asked for while one reads is not made.
    void pasteFromClipboard();
    [[nodiscard]] bool isPasting() const { return clipboardRead_ != nullptr || preparingTexts_ > 0; }
    // The Tray's line about what the user's last paste or action could not do: the
    // clipboard that did not answer, a file that is no longer there; empty when all went.
    [[nodiscard]] const QString& problem() const { return problem_; }
    [[nodiscard]] const QString& pasteProblem() const { return problem_; }
    void paste(const QMimeData& data);

    // A pasted list of URLs, one per line ("text/uri-list", with the NUL some senders
    // end it with; the file managers' list after its first line), read a line at a
    // time as the intake reaches it.
    struct FileList {
        QByteArray bytes;
        qsizetype next = 0;
        // Lines still to be passed over.
        int skip = 0;
        // The next non-empty line, trimmed and still encoded; none at the end.
        [[nodiscard]] std::optional<QByteArrayView> take();
        // Whether the line's scheme is "file", the only one that names a file here.
        [[nodiscard]] static bool hasFileScheme(QByteArrayView line) {
            return line.size() >= 5 && qstrnicmp(line.data(), "file:", 5) == 0;
        }
    };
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
    // The file has been read (or found missing, or refused): `items` holds its entries.
    void loaded();
    // `followsByWatch` changed.
    void followingChanged();

private:
    // What reading the file gave: made on any thread, taken in by `applyLoad`.
    struct Loaded {
        QList<ShelfItem> items;
        QSet<zand::Uuid> gone;
        QList<std::pair<zand::Uuid, QByteArray>> toHold;
        qint64 blockBytes = 0;
        // The refreshed entries differ from the file: it is written again.
        bool save = false;
        // The sentence for the user when the file could not be read.
        QString problem;
        bool writable = true;
        QString unwritableReason;
        // Said in the log by the store's own thread.
        QStringList log;
    };
    struct Link;
    // Runs `work` on a thread of its own and `done` with its result here, later; the
    // result of a store that went is dropped. False when no thread could start.
    template <class Work, class Done> bool aside(Work work, Done done);
    // Reads, decodes and checks the file; touches nothing of a store.
    [[nodiscard]] static Loaded read(const QString& filePath);
    static void keep(Loaded& loaded, const QString& filePath, const QString& reason);
    static void moveAside(Loaded& loaded, const QString& filePath, const QString& reason);
    void startLoader();
    // Takes in what the loader read, when it has; true once loaded.
    bool finishLoading();
    void applyLoad(Loaded loaded);
    // At quit: waits a little for the file when changes wait for it; true once loaded.
    bool awaitLoad();
    // While loading: keeps the change for after the load; true when it was kept.
    bool deferred(std::function<void()> change);
    // One entry's part of the file, in a buffer kept for the next one.
    [[nodiscard]] static std::string_view block(const ShelfItem& item);
    [[nodiscard]] static qint64 blockSize(const ShelfItem& item) { return qint64(block(item).size()); }
    // Whether `file` is exactly the file of `items`.
    [[nodiscard]] static bool holdsFileBytes(const QList<ShelfItem>& items, std::string_view file);
    // The size of the file with the blocks so far, of `count` entries.
    [[nodiscard]] static qint64 fileSize(qint64 blocks, qsizetype count);
    // Writes the file of `items` at `filePath` (any thread); the outcome's error, or none.
    [[nodiscard]] static std::optional<QString> writeItems(const QString& filePath,
                                                           const QList<ShelfItem>& items);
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
    // The same with what is known of it already: a text's hash, the size of its part.
    void insert(ShelfItem item, std::optional<std::uint64_t> textHash, std::optional<qint64> size);
    // The bytes the file may still grow by (the whole limit while it is read).
    [[nodiscard]] qint64 room() const;
    // Says on the problem line that the Tray's file would pass its limit.
    void tellFull(bool nothingAdded);
    void addTrimmedText(const QString& trimmed);
    // An entry of a paste or drop with its identity key and its part's size, taken as
    // it is looked at.
    struct Prepared {
        ShelfItem item;
        QString key;
        qint64 size = 0;
    };
    [[nodiscard]] static Prepared prepared(ShelfItem item);
    // Adds the items as one change, in order, each to the front: at once, or (many)
    // worked out a slice per turn and then made in one.
    void insertAll(QList<Prepared> items);
    // The entries a batch makes, worked out a slice at a time on a snapshot of the
    // entries; a change of the entries meanwhile starts it again on the new ones.
    struct Merge;
    void queueMerge(QList<Prepared> batch);
    // Works on the merge for at most a slice (`bounded`) and makes the change once it
    // is worked out; false while there is more to do.
    bool mergeSlice(bool bounded);
    // Asks for the next slice of the intake on the next turn of the event loop.
    void scheduleIntake();
    // Looks at and adds everything still coming in, here and now (quitting).
    void drainIntake();
    // What a text becomes by the rule of pasted and dropped texts: a link, the trimmed
    // text, or nothing.
    [[nodiscard]] static std::variant<std::monostate, QUrl, QString> textOrLink(const QString& text);
    // A pasted text as the clipboard gave it, and what it becomes, made ready on a
    // thread of its own: decoded, trimmed, told apart as a link or a text, and as a
    // text hashed and measured for the file, so a long one holds the panels no longer
    // than a short one.
    struct ClipboardText {
        QByteArray bytes;
        bool latin1 = false;
    };
    struct PreparedText {
        std::optional<QUrl> link;
        std::optional<Prepared> text;
        std::uint64_t hash = 0;
    };
    [[nodiscard]] static PreparedText prepareText(const ClipboardText& text);
    void pasteText(const ClipboardText& text);
    // What a paste or drop brings, in its order: a file's path or URL, or a list of
    // them still encoded, to be looked at, or an entry made already (a link).
    using Incoming = std::variant<QString, QUrl, FileList, ShelfItem>;
    // A paste of what was read from the clipboard: the lists of URLs and the text stay
    // bytes until they are needed.
    void pasteRead(const QHash<QString, QByteArray>& read);
    // The steps of a paste before its text: the files, a picture, the first URL as a
    // link. True when one of them applied.
    bool pasteBeforeText(QList<Incoming> files, const std::optional<QUrl>& firstUrl, const QMimeData& data);
    // Looks at the queued files a slice at a time; adds them all once looked at.
    void takeIn(QList<Incoming> incoming);
    void takeInSlice(bool bounded = true);
    [[nodiscard]] std::optional<ShelfItem> fileItem(const QString& path);
    [[nodiscard]] static ShelfItem linkItem(const QUrl& url);
    // Replaces the entry at `index` (a repair or a move followed).
    void replaceAt(qsizetype index, ShelfItem item);
    void setGone(const zand::Uuid& id, bool gone);
    // Looks where a moved or deleted held file is now, for the entries at or under the
    // `paths` the watch told of.
    void checkHeld(const QSet<QByteArray>& paths);
    // Looks where the file of the entry at `index` is now: a held file at its path, or
    // where its hold says it went; an entry not held in its folder. True when the entry
    // changed.
    bool lookAt(qsizetype index, ShelfBookmark::FolderCache& folders);
    // The next slice of a look at every entry.
    void lookSlice();
    // Follows the held file of the entry at `index` whose path names nothing now: to
    // where the hold says it is, or gone. True when the entry changed.
    bool followHeld(qsizetype index);
    // `path` as the Tray keeps it (ShelfPath).
    void addFileAt(const QString& path);
    // Watches the folders of the entries' files.
    void watchFolders();
    // Follows the renames seen since the last time, once they have settled.
    void scheduleFollow();
    void followMoves();
    void insertStoredCopy(const QString& writtenPath);
    void setProblem(const QString& problem);
    // Says on the problem line that these entries' files are gone; none: clears it.
    void tellGone(const QList<ShelfItem>& gone);
    // The file's path after repairing the entry in place; none for links and texts.
    static std::optional<QString> resolveAndRepair(ShelfItem& item,
                                                   ShelfBookmark::FolderCache* folders = nullptr);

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
    // The next entry a look at every entry takes; -1 while none is under way.
    qsizetype lookNext_ = -1;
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
    bool followsByWatch_ = false;
    // Renames seen and not yet followed, oldest first (paths as the file system names them).
    QList<std::pair<QByteArray, QByteArray>> moves_;
    bool followScheduled_ = false;
    Opener opener_;
    Revealer revealer_;
    ClipboardRead* clipboardRead_ = nullptr; // a child, while a paste reads the clipboard
    // Pasted texts being made ready.
    int preparingTexts_ = 0;
    QString problem_;
    // Files of pastes and drops not yet looked at, and the items made of those that were.
    QList<Incoming> intake_;
    QList<Prepared> intakeItems_;
    bool intakeScheduled_ = false;
    // The batch being added, and those looked at after it, waiting for it.
    std::unique_ptr<Merge> merge_;
    QList<QList<Prepared>> merges_;
    // The reader: while it reads, changes wait in `pending_`, in order.
    bool loading_ = false;
    bool loadGivenUp_ = false;
    std::shared_ptr<Link> link_;
    QList<std::function<void()>> pending_;
    bool noticeAnnounced_ = false;
    // The loaded entries differ from the file: written once their files are held.
    bool saveWhenHeld_ = false;
    // The writer: one write at a time; a change meanwhile waits for it.
    Threading threading_;
    std::thread writer_;
    bool writing_ = false;
    bool saveWanted_ = false;
    // The outcome of the write in flight, set by its thread before it tells.
    std::optional<QString> writeResult_;
};

} // namespace kyrozand
