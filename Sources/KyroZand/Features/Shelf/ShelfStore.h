#pragma once

// The Tray's one store: the entries, front first, kept in "shelf.json" in the
// application's folder, with the shelf's own copies of dropped data and pasted images
// in "ShelfStorage" beside it.
//
// Every change is written at once. An entry enters only through `insert`, so two
// entries never share an identity key; re-adding one moves it to the front. The file is
// read up to `kFileSizeLimit` and never written larger: an add that would pass the
// limit is not made. A file that cannot be decoded is moved aside and kept; one that
// cannot be read at all (no permission, not a regular file) stays where it is, and
// nothing is written over it for the rest of the run, as when the move fails. Trouble
// with the file is told to the user through `notice()`; a quit after failed saves
// writes once more and says so when that fails too.
//
// Paths are kept exactly as the file system names them (ShelfPath), also when a name
// is not UTF-8. A file renamed while KyroZand runs is followed through the watch on
// its folder (ShelfMoveWatcher), at once and between watched folders too; one renamed
// while KyroZand was not running is found again only within its own folder
// (ShelfBookmark).

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>
#include <string_view>

#include "Features/Shelf/ShelfBookmark.h"
#include "Features/Shelf/ShelfItem.h"

class QMimeData;

namespace kyrozand {

class FileNotice;
class ShelfClipboardRead;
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

    using Opener = std::function<void(const QUrl& url)>;
    using Revealer = std::function<void(const QStringList& fileUris)>;

    // The store of the running program, made and loaded on first use.
    [[nodiscard]] static ShelfStore& shared();
    // "shelf.json" and "ShelfStorage" in the application's own folder.
    [[nodiscard]] static QString defaultFilePath();
    [[nodiscard]] static QString defaultStorageDirectory();

    // Loads `filePath` at once; stored copies go to `storageDirectory`.
    explicit ShelfStore(QString filePath, QString storageDirectory = defaultStorageDirectory(),
                        QObject* parent = nullptr);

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
    // Why the last paste from the clipboard failed; empty when it did not.
    [[nodiscard]] const QString& pasteProblem() const { return pasteProblem_; }
    void paste(const QMimeData& data);
    void addTextOrLink(const QString& text);

    // Item actions.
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
    void pasteProblemChanged();

private:
    // The sentence for the user when the file could not be read.
    [[nodiscard]] QString load();
    [[nodiscard]] QString keep(const QString& reason);
    [[nodiscard]] QString moveAside(const QString& reason);
    // One entry's part of the file, and the whole file made of the parts.
    [[nodiscard]] static std::string block(const ShelfItem& item);
    [[nodiscard]] QByteArray fileBytes() const;
    // Whether `file` is exactly `fileBytes()`.
    [[nodiscard]] bool holdsFileBytes(std::string_view file) const;
    template <class Part> bool eachPiece(Part part) const;
    bool write(const QByteArray& bytes);
    // After a change of the entries: tells the views and saves.
    void changed();
    void insert(ShelfItem item);
    // `path` as the Tray keeps it (ShelfPath).
    void addFileAt(const QString& path);
    // Watches the folders of the entries' files.
    void watchFolders();
    // Follows the renames seen since the last time, once they have settled.
    void followMoves();
    // Looks every file entry up again (the watch lost events).
    void repairAll();
    void insertStoredCopy(const QString& writtenPath);
    void setPasteProblem(const QString& problem);
    // The file's path after repairing the entry in place; none for links and texts.
    std::optional<QString> resolveAndRepair(ShelfItem& item, ShelfBookmark::FolderCache* folders = nullptr) const;

    QString filePath_;
    QString storageDirectory_;
    QList<ShelfItem> items_;
    // Each entry's encoded part of the file, beside it, so a change encodes one entry.
    QList<std::string> blocks_;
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
    QString pasteProblem_;
};

} // namespace kyrozand
