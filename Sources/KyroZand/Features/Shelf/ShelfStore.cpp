#include "Features/Shelf/ShelfStore.h"

#include "Features/Shelf/ShelfBookmark.h"
#include "Features/Shelf/ShelfMoveWatcher.h"
#include "Features/Shelf/ShelfPath.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QTimer>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

#include "Support/AppPaths.h"
#include "Support/AtomicFile.h"
#include "Support/DamagedFile.h"
#include "Support/FileNotice.h"
#include "zand/FileStore.h"
#include "zand/Text.h"

namespace kyrozand {

namespace json = zand::json;

namespace {

void log(const QString& line) {
    qWarning().noquote() << QStringLiteral("KyroZand shelf: ") + line;
}

QString standardized(const QString& path) {
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

// Whether anything, a dangling link too, lies at `path` (as the Tray keeps it).
bool exists(const QString& path) {
    struct stat info {};
    return ::lstat(ShelfPath::toNative(path).constData(), &info) == 0;
}

// How long a rename is left to settle before the entry follows it. A program that
// saves by renaming the old file aside and writing the new one in its place (vim) has
// the path back by then, and the entry stays with its path.
constexpr int kMoveSettleMs = 250;

// The folder that holds `path` (bytes as the file system names them).
QByteArray folderOf(const QByteArray& path) {
    const qsizetype slash = path.lastIndexOf('/');
    return slash <= 0 ? QByteArray("/") : path.left(slash);
}

QString unreadableSentence(const QString& path, const QString& reason, const std::optional<QString>& keptAs) {
    if (keptAs)
        return QStringLiteral("KyroZand could not read the Tray's file %1 (%2), so the Tray starts empty. "
                              "The file was kept as %3.")
            .arg(path, reason, *keptAs);
    return QStringLiteral(
               "KyroZand could not read the Tray's file %1 (%2), so the Tray starts empty. The file "
               "is kept as it is and is not written over: new entries last only until KyroZand "
               "quits.")
        .arg(path, reason);
}

ShelfItem newItem(ShelfItem::Kind kind, QString displayName) {
    ShelfItem item;
    item.id = zand::Uuid::random();
    item.kind = std::move(kind);
    item.displayName = std::move(displayName);
    item.addedAt = zand::Date::now();
    return item;
}

} // namespace

ShelfStore& ShelfStore::shared() {
    static ShelfStore* store = [] {
        auto* made = new ShelfStore(defaultFilePath());
        made->notice().announce();
        return made;
    }();
    return *store;
}

QString ShelfStore::defaultFilePath() {
    return QDir(AppPaths::applicationSupport()).filePath(QStringLiteral("shelf.json"));
}

QString ShelfStore::defaultStorageDirectory() {
    return QDir(AppPaths::applicationSupport()).filePath(QStringLiteral("ShelfStorage"));
}

ShelfStore::ShelfStore(QString filePath, QString storageDirectory, QObject* parent)
    : QObject(parent), filePath_(std::move(filePath)), storageDirectory_(std::move(storageDirectory)) {
    notice_ = new FileNotice(QStringLiteral("KyroZand Tray"), {}, {}, this);
    // Watching from the first list on, the loaded one included.
    watcher_ = new ShelfMoveWatcher(this);
    connect(this, &ShelfStore::itemsChanged, this, &ShelfStore::watchFolders);
    connect(watcher_, &ShelfMoveWatcher::moved, this, [this](const QByteArray& from, const QByteArray& to) {
        moves_.append({from, to});
        if (followScheduled_)
            return;
        followScheduled_ = true;
        QTimer::singleShot(kMoveSettleMs, this, &ShelfStore::followMoves);
    });
    connect(watcher_, &ShelfMoveWatcher::overflowed, this, &ShelfStore::repairAll);
    // Told by the owner once the desktop can show it (`announce`).
    if (const QString problem = load(); !problem.isEmpty())
        notice_->hold(problem);
    if (QCoreApplication* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &ShelfStore::saveAtQuit);
}

std::string ShelfStore::block(const ShelfItem& item) {
    // Written into a buffer kept from the last entry, then copied to a string of its
    // own size for the list of parts. The buffer of a long text is not kept.
    thread_local std::string scratch;
    scratch.clear();
    item.appendPretty(scratch);
    std::string out = scratch;
    if (scratch.capacity() > 64 * 1024)
        std::string().swap(scratch);
    return out;
}

// The file's pieces in order, to `part` until it answers false: the one layout both
// the writing and the comparison with the file on disk follow.
template <class Part> bool ShelfStore::eachPiece(Part part) const {
    if (blocks_.isEmpty())
        return part(std::string_view("[]"));
    if (!part(std::string_view("[\n")))
        return false;
    for (qsizetype i = 0; i < blocks_.size(); ++i)
        if ((i > 0 && !part(std::string_view(",\n"))) || !part(std::string_view(blocks_.at(i))))
            return false;
    return part(std::string_view("\n]"));
}

QByteArray ShelfStore::fileBytes() const {
    std::size_t size = 4;
    for (const std::string& b : blocks_)
        size += b.size() + 2;
    QByteArray out;
    out.reserve(static_cast<qsizetype>(size));
    eachPiece([&out](std::string_view piece) {
        out.append(piece.data(), static_cast<qsizetype>(piece.size()));
        return true;
    });
    return out;
}

bool ShelfStore::holdsFileBytes(std::string_view file) const {
    return eachPiece([&file](std::string_view piece) {
               if (!file.starts_with(piece))
                   return false;
               file.remove_prefix(piece.size());
               return true;
           }) &&
           file.empty();
}

QString ShelfStore::load() {
    // Read straight into the buffer the parser reads, without a copy in between.
    zand::files::ReadResult read =
        zand::files::readBounded(QFile::encodeName(filePath_).toStdString(), std::uintmax_t(kFileSizeLimit));
    switch (read.status) {
    case zand::files::ReadResult::Status::missing:
        return {};
    case zand::files::ReadResult::Status::tooLarge:
        return moveAside(QStringLiteral("larger than 16 MiB"));
    case zand::files::ReadResult::Status::failed:
        // Not damaged, only out of reach: the file stays as it is.
        return keep(QString::fromStdString(read.reason));
    case zand::files::ReadResult::Status::loaded:
        break;
    }
    // The file as this store writes it is read without a JSON document in between;
    // any other file goes through the JSON reader, which also words what is wrong.
    QList<ShelfItem> loaded;
    if (std::optional<QList<ShelfItem>> pretty = ShelfItem::listFromPretty(read.bytes)) {
        loaded = std::move(*pretty);
    } else {
        try {
            const json::Value document = json::parse(read.bytes);
            if (!document.is_array())
                json::throwTypeMismatch("a list", document);
            loaded.reserve(static_cast<qsizetype>(document.size()));
            for (std::size_t i = 0; i < document.size(); ++i)
                loaded.append(
                    json::withinKey(std::to_string(i), [&] { return ShelfItem::fromJson(document[i]); }));
        } catch (const std::exception& e) {
            return moveAside(QString::fromUtf8(e.what()));
        }
    }
    blocks_.reserve(loaded.size());
    ShelfBookmark::FolderCache folders;
    for (ShelfItem& item : loaded) {
        if (item.kind.isFile())
            (void)resolveAndRepair(item, &folders);
        blocks_.append(block(item));
    }
    items_ = std::move(loaded);
    Q_EMIT itemsChanged();
    // Refreshed bookmarks and paths are written back; a file that already holds
    // exactly what would be written is left as it is. The parts are compared with the
    // file in place, the whole made only when it is written.
    if (!holdsFileBytes(read.bytes))
        (void)write(fileBytes());
    return {};
}

// A file that could not be read stays where it is, and this run never writes over it.
QString ShelfStore::keep(const QString& reason) {
    log(QStringLiteral("could not read shelf.json (") + reason + QStringLiteral("); it is kept as it is"));
    writable_ = false;
    unwritableReason_ = QStringLiteral("%1 could not be read and is kept as it is").arg(filePath_);
    return unreadableSentence(filePath_, reason, std::nullopt);
}

// The file stays, under a new name beside it; if it cannot be moved, it is kept.
QString ShelfStore::moveAside(const QString& reason) {
    log(QStringLiteral("failed to decode shelf.json (") + reason + QStringLiteral("); backing it up"));
    // A name of its own ("shelf.json.corrupt-<time>"), or the place of a copy kept
    // earlier with the very same bytes.
    QString error;
    const std::optional<QString> backup =
        DamagedFile::moveToOwnName(filePath_, QStringLiteral(".corrupt"), &error);
    if (!backup) {
        log(QStringLiteral("the undecodable shelf.json could not be moved aside (") + error +
            QStringLiteral(")"));
        return keep(reason);
    }
    return unreadableSentence(filePath_, reason, *backup);
}

bool ShelfStore::write(const QByteArray& bytes) {
    dirty_ = true;
    if (!writable_) {
        log(QStringLiteral("save failed: ") + unwritableReason_);
        // The notice already says that the file is kept and not written over.
        saveFailure_ = unwritableReason_;
        return false;
    }
    std::optional<QString> error;
    if (bytes.size() > kFileSizeLimit)
        error = QStringLiteral("the Tray would pass 16 MiB");
    else
        error = AtomicFile::write(filePath_, bytes, 0600);
    if (error) {
        log(QStringLiteral("save failed: ") + *error);
        saveFailure_ = *error;
        notice_->report(
            QStringLiteral(
                "KyroZand could not save the Tray to %1 (%2). Its changes last only until KyroZand quits.")
                .arg(filePath_, *error));
        return false;
    }
    dirty_ = false;
    saveFailure_.clear();
    notice_->report({});
    return true;
}

void ShelfStore::saveAtQuit() {
    if (!dirty_)
        return;
    if (write(fileBytes()))
        return;
    notice_->reportAtQuit(
        QStringLiteral("KyroZand could not save the Tray to %1 before quitting (%2). The changes "
                       "since the last save are lost.")
            .arg(filePath_, saveFailure_));
}

void ShelfStore::changed() {
    Q_EMIT itemsChanged();
    (void)write(fileBytes());
}

void ShelfStore::insert(ShelfItem item) {
    for (qsizetype i = 0; i < items_.size(); ++i) {
        if (items_.at(i).isSameEntry(item)) {
            ShelfItem existing = items_.takeAt(i);
            blocks_.removeAt(i);
            existing.addedAt = zand::Date::now();
            blocks_.prepend(block(existing));
            items_.prepend(std::move(existing));
            changed();
            return;
        }
    }
    // Only a growing shelf can pass the size limit: an entry that would take the file
    // past it is not added, so the shelf never holds more than its file can.
    blocks_.prepend(block(item));
    const QByteArray bytes = fileBytes();
    if (bytes.size() > kFileSizeLimit) {
        blocks_.removeFirst();
        log(QStringLiteral("not added: the shelf would pass 16 MiB"));
        return;
    }
    items_.prepend(std::move(item));
    Q_EMIT itemsChanged();
    (void)write(bytes);
}

void ShelfStore::addFile(const QString& path) {
    if (path.isEmpty())
        return;
    addFileAt(ShelfPath::fromNative(QFile::encodeName(path)));
}

void ShelfStore::addFileURL(const QUrl& url) {
    if (const auto path = ShelfPath::fromUrl(url))
        addFileAt(*path);
    else
        log(QStringLiteral("not added: %1 names no file on this computer")
                .arg(url.toString(QUrl::FullyEncoded)));
}

void ShelfStore::addFileAt(const QString& path) {
    if (path.isEmpty())
        return;
    const QString clean = standardized(path);
    if (!exists(clean))
        return;
    ShelfItem item = newItem(ShelfItem::Kind::file(ShelfBookmark::make(clean).value_or(QByteArray())),
                             ShelfPath::displayName(clean));
    if (item.displayName.isEmpty())
        item.displayName = clean;
    item.filePath = clean;
    insert(std::move(item));
}

void ShelfStore::addLink(const QUrl& url) {
    if (!url.isValid() || url.isEmpty())
        return;
    const QString host = url.host();
    insert(newItem(ShelfItem::Kind::link(url), host.isEmpty() ? url.toString(QUrl::FullyEncoded) : host));
}

void ShelfStore::addText(const QString& text) {
    const QString trimmed = QString::fromStdString(zand::text::trimmed(text.toStdString()));
    if (trimmed.isEmpty())
        return;
    insert(newItem(ShelfItem::Kind::text(trimmed), ShelfItem::displayNameForText(trimmed)));
}

void ShelfStore::remove(const QSet<zand::Uuid>& ids, StoredCopies copies) {
    if (ids.isEmpty())
        return;
    QList<ShelfItem> removed;
    QList<ShelfItem> kept;
    QList<std::string> keptBlocks;
    for (qsizetype i = 0; i < items_.size(); ++i) {
        if (ids.contains(items_.at(i).id)) {
            removed.append(items_.at(i));
        } else {
            kept.append(items_.at(i));
            keptBlocks.append(std::move(blocks_[i]));
        }
    }
    items_ = std::move(kept);
    blocks_ = std::move(keptBlocks);
    changed();
    if (copies == StoredCopies::kept)
        return;
    const QString storage = QFileInfo(storageDirectory_).canonicalFilePath();
    for (const ShelfItem& item : std::as_const(removed)) {
        if (!item.isStoredCopy || !item.filePath || storage.isEmpty())
            continue;
        // Links are resolved on both sides, so neither "..", a sibling folder whose name
        // merely begins the same, nor a link leading out can reach a file of the user's.
        const QString real = QFileInfo(*item.filePath).canonicalFilePath();
        if (real.isEmpty() || !real.startsWith(storage + QLatin1Char('/')))
            continue;
        const QFileInfo target(*item.filePath);
        if (target.isDir() && !target.isSymLink())
            QDir(*item.filePath).removeRecursively();
        else
            QFile::remove(*item.filePath);
    }
}

void ShelfStore::clear() {
    QSet<zand::Uuid> ids;
    for (const ShelfItem& item : std::as_const(items_))
        ids.insert(item.id);
    remove(ids);
}

std::optional<QString> ShelfStore::resolveAndRepair(ShelfItem& item,
                                                    ShelfBookmark::FolderCache* folders) const {
    if (!item.kind.isFile())
        return std::nullopt;
    if (!item.kind.bookmark.isEmpty()) {
        if (auto resolved = ShelfBookmark::resolve(item.kind.bookmark, folders)) {
            if (resolved->stale) {
                if (auto fresh = ShelfBookmark::make(resolved->path))
                    item.kind.bookmark = std::move(*fresh);
            }
            item.filePath = resolved->path;
            return std::move(resolved->path);
        }
    }
    if (item.filePath && exists(*item.filePath)) {
        if (auto fresh = ShelfBookmark::make(*item.filePath))
            item.kind.bookmark = std::move(*fresh);
        return *item.filePath;
    }
    return std::nullopt;
}

std::optional<QUrl> ShelfStore::resolveURL(const ShelfItem& item) {
    if (item.kind.isLink())
        return item.kind.url;
    if (item.kind.isText())
        return std::nullopt;
    std::optional<QString> path;
    qsizetype index = -1;
    for (qsizetype i = 0; i < items_.size(); ++i) {
        if (items_.at(i).id == item.id) {
            index = i;
            break;
        }
    }
    if (index < 0) {
        ShelfItem copy = item;
        path = resolveAndRepair(copy);
    } else {
        ShelfItem repaired = items_.at(index);
        path = resolveAndRepair(repaired);
        if (!(repaired == items_.at(index))) {
            blocks_[index] = block(repaired);
            items_[index] = std::move(repaired);
            changed();
        }
    }
    if (!path)
        return std::nullopt;
    return ShelfPath::toUrl(*path);
}

void ShelfStore::watchFolders() {
    QSet<QByteArray> folders;
    for (const ShelfItem& item : std::as_const(items_)) {
        if (item.kind.isFile() && item.filePath)
            folders.insert(folderOf(ShelfPath::toNative(*item.filePath)));
    }
    watcher_->watch(folders);
}

void ShelfStore::followMoves() {
    followScheduled_ = false;
    const QList<std::pair<QByteArray, QByteArray>> moves = std::exchange(moves_, {});
    bool any = false;
    for (qsizetype i = 0; i < items_.size(); ++i) {
        const ShelfItem& item = items_.at(i);
        if (!item.kind.isFile() || !item.filePath)
            continue;
        const QByteArray old = ShelfPath::toNative(*item.filePath);
        // Each rename in turn: a file renamed twice, or inside a renamed folder.
        QByteArray now = old;
        for (const auto& [from, to] : moves) {
            if (now == from || (now.startsWith(from) && now.at(from.size()) == '/'))
                now = to + now.mid(from.size());
        }
        if (now == old)
            continue;
        // Followed only while the old path stays empty, and only to the same file.
        const QString moved = ShelfPath::fromNative(now);
        if (exists(*item.filePath) ||
            !(item.kind.bookmark.isEmpty() ? exists(moved) : ShelfBookmark::names(item.kind.bookmark, moved)))
            continue;
        ShelfItem repaired = item;
        repaired.filePath = moved;
        if (auto fresh = ShelfBookmark::make(moved))
            repaired.kind.bookmark = std::move(*fresh);
        blocks_[i] = block(repaired);
        items_[i] = std::move(repaired);
        any = true;
    }
    if (any)
        changed();
}

void ShelfStore::repairAll() {
    ShelfBookmark::FolderCache folders;
    bool any = false;
    for (qsizetype i = 0; i < items_.size(); ++i) {
        if (!items_.at(i).kind.isFile())
            continue;
        ShelfItem repaired = items_.at(i);
        (void)resolveAndRepair(repaired, &folders);
        if (repaired == items_.at(i))
            continue;
        blocks_[i] = block(repaired);
        items_[i] = std::move(repaired);
        any = true;
    }
    if (any)
        changed();
}

std::optional<QUrl> ShelfStore::readableURL(const ShelfItem& item) {
    std::optional<QUrl> url = resolveURL(item);
    if (!url || !url->isLocalFile())
        return url;
    const std::optional<QString> path = ShelfPath::fromUrl(*url);
    if (!path || ShelfPath::isPlain(*path))
        return url;
    // Qt's file functions cannot spell this name: they are given a link to it, named as
    // the Tray shows it, in the user's private folder (one folder per entry, so two
    // names shown alike do not meet).
    const auto base = AppPaths::privateTemporary();
    if (!base)
        return std::nullopt;
    const QString folder =
        *base + QStringLiteral("/KyroZandQuickLook/") + QString::fromStdString(item.id.text());
    if (!AppPaths::makeDirectory(folder, 0700))
        return std::nullopt;
    const QString link = folder + QLatin1Char('/') + sanitizeFilename(ShelfPath::displayName(*path));
    const QByteArray aside = QFile::encodeName(link + QStringLiteral(".new"));
    ::unlink(aside.constData());
    if (::symlink(ShelfPath::toNative(*path).constData(), aside.constData()) != 0 ||
        ::rename(aside.constData(), QFile::encodeName(link).constData()) != 0) {
        log(QStringLiteral("cannot make a readable link to %1: %2")
                .arg(ShelfPath::displayName(*path), QString::fromLocal8Bit(std::strerror(errno))));
        ::unlink(aside.constData());
        return std::nullopt;
    }
    return QUrl::fromLocalFile(link);
}

// --- stored copies -----------------------------------------------------------------

QString ShelfStore::sanitizeFilename(const QString& name) {
    static const QString replaced = QStringLiteral("/:\\?%*|\"<>");
    QString out = name;
    for (QChar& c : out) {
        if (replaced.contains(c))
            c = QLatin1Char('-');
    }
    if (out.isEmpty())
        return QStringLiteral("Item");
    const std::string utf8 = out.toStdString();
    if (zand::text::hasAtMostCharacters(utf8, 80))
        return out;
    return QString::fromStdString(zand::text::prefixCharacters(utf8, 80));
}

QString ShelfStore::timestampString() {
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd 'at' HH.mm.ss"));
}

std::optional<QString> ShelfStore::writeStorageFile(const QByteArray& bytes, const QString& baseName,
                                                    const QString& fileExtension) const {
    // Pasted texts and images may be private: the folder is the user's alone.
    if (!AppPaths::makeDirectory(storageDirectory_, 0700)) {
        log(QStringLiteral("failed to store dropped data: ") + QString::fromLocal8Bit(std::strerror(errno)));
        return std::nullopt;
    }
    const QString name = sanitizeFilename(baseName);
    const QDir folder(storageDirectory_);
    QString candidate = folder.filePath(name + QLatin1Char('.') + fileExtension);
    for (qint64 n = 2; exists(candidate); ++n)
        candidate =
            folder.filePath(name + QLatin1Char(' ') + QString::number(n) + QLatin1Char('.') + fileExtension);
    if (const auto error = AtomicFile::write(candidate, bytes, 0600)) {
        log(QStringLiteral("failed to store dropped data: ") + *error);
        return std::nullopt;
    }
    return candidate;
}

void ShelfStore::insertStoredCopy(const QString& writtenPath) {
    const QString clean = standardized(writtenPath);
    if (!exists(clean))
        return;
    ShelfItem item = newItem(ShelfItem::Kind::file(ShelfBookmark::make(clean).value_or(QByteArray())),
                             QFileInfo(clean).fileName());
    item.filePath = clean;
    item.isStoredCopy = true;
    insert(std::move(item));
}

void ShelfStore::addData(const QByteArray& bytes, const std::optional<QString>& mimeType,
                         const std::optional<QString>& suggestedName) {
    if (bytes.isEmpty())
        return;
    QString extension = QStringLiteral("bin");
    if (mimeType && !mimeType->isEmpty()) {
        const QMimeType type = QMimeDatabase().mimeTypeForName(*mimeType);
        if (type.isValid() && !type.preferredSuffix().isEmpty())
            extension = type.preferredSuffix();
    }
    QString base;
    if (suggestedName && !suggestedName->isEmpty()) {
        base = *suggestedName;
        const qsizetype slash = base.lastIndexOf(QLatin1Char('/'));
        const qsizetype dot = base.lastIndexOf(QLatin1Char('.'));
        if (dot > slash + 1)
            base.truncate(dot);
    } else {
        base = QStringLiteral("Dropped ") + timestampString();
    }
    if (const auto written = writeStorageFile(bytes, base, extension))
        insertStoredCopy(*written);
}

} // namespace kyrozand
