#include "Features/Shelf/ShelfStore.h"

#include "Features/Shelf/ShelfBookmark.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "Support/AppPaths.h"
#include "Support/AtomicFile.h"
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

bool exists(const QString& path) {
    return QFileInfo::exists(path) || QFileInfo(path).isSymLink();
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
    static ShelfStore* store = new ShelfStore(defaultFilePath());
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
    load();
}

std::string ShelfStore::block(const ShelfItem& item) {
    std::string out;
    out.reserve(400);
    item.appendPretty(out);
    return out;
}

QByteArray ShelfStore::fileBytes() const {
    if (blocks_.isEmpty())
        return QByteArrayLiteral("[]");
    std::size_t size = 4;
    for (const std::string& b : blocks_)
        size += b.size() + 2;
    QByteArray out;
    out.reserve(static_cast<qsizetype>(size));
    out += "[\n";
    for (qsizetype i = 0; i < blocks_.size(); ++i) {
        if (i > 0)
            out += ",\n";
        out.append(blocks_.at(i).data(), static_cast<qsizetype>(blocks_.at(i).size()));
    }
    out += "\n]";
    return out;
}

void ShelfStore::load() {
    // Read straight into the buffer the parser reads, without a copy in between.
    zand::files::ReadResult read =
        zand::files::readBounded(QFile::encodeName(filePath_).toStdString(), std::uintmax_t(kFileSizeLimit));
    switch (read.status) {
    case zand::files::ReadResult::Status::missing:
        return;
    case zand::files::ReadResult::Status::tooLarge:
        moveAside(QStringLiteral("shelf.json is larger than 16 MiB"));
        return;
    case zand::files::ReadResult::Status::failed:
        moveAside(QStringLiteral("could not read shelf.json (") + QString::fromStdString(read.reason) +
                  QStringLiteral(")"));
        return;
    case zand::files::ReadResult::Status::loaded:
        break;
    }
    QList<ShelfItem> loaded;
    try {
        const json::Value document = json::parse(read.bytes);
        if (!document.is_array())
            json::throwTypeMismatch("a list", document);
        loaded.reserve(static_cast<qsizetype>(document.size()));
        for (std::size_t i = 0; i < document.size(); ++i)
            loaded.append(
                json::withinKey(std::to_string(i), [&] { return ShelfItem::fromJson(document[i]); }));
    } catch (const std::exception& e) {
        moveAside(QStringLiteral("failed to decode shelf.json (") + QString::fromUtf8(e.what()) +
                  QStringLiteral("); backing it up"));
        return;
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
    // exactly what would be written is left as it is.
    const QByteArray bytes = fileBytes();
    if (std::string_view(bytes.constData(), std::size_t(bytes.size())) != read.bytes)
        (void)write(bytes);
}

// The file stays, under a new name beside it; if it cannot be moved, this run never
// writes over it.
void ShelfStore::moveAside(const QString& why) {
    log(why);
    const QString backup =
        filePath_ + QStringLiteral(".corrupt-") + QString::fromStdString(zand::Uuid::random().text());
    if (std::rename(QFile::encodeName(filePath_).constData(), QFile::encodeName(backup).constData()) != 0) {
        writable_ = false;
        unwritableReason_ = QStringLiteral("the unreadable shelf.json could not be moved aside (") +
                            QString::fromLocal8Bit(std::strerror(errno)) + QStringLiteral(")");
        log(unwritableReason_ + QStringLiteral("; it will not be written over"));
    }
}

bool ShelfStore::write(const QByteArray& bytes) {
    if (!writable_) {
        log(QStringLiteral("save failed: ") + unwritableReason_);
        return false;
    }
    if (bytes.size() > kFileSizeLimit) {
        log(QStringLiteral("save failed: the shelf would pass 16 MiB"));
        return false;
    }
    if (const auto error = AtomicFile::write(filePath_, bytes, 0600)) {
        log(QStringLiteral("save failed: ") + *error);
        return false;
    }
    return true;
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
    const QString clean = standardized(path);
    if (!exists(clean))
        return;
    ShelfItem item = newItem(ShelfItem::Kind::file(ShelfBookmark::make(clean).value_or(QByteArray())),
                             QFileInfo(clean).fileName());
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
    return QUrl::fromLocalFile(*path);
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
