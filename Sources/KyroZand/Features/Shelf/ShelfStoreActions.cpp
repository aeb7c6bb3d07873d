// What the Tray does with entries on the user's behalf: copy, open, reveal.

#include "Features/Shelf/ShelfStore.h"

#include <QClipboard>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMimeData>
#include <QSaveFile>
#include <QScopeGuard>

#include <fcntl.h>
#include <sys/stat.h>

#include "Features/Shelf/ShelfAirDropper.h"
#include "Support/AppPaths.h"
#include "Support/ProgramLocale.h"

namespace kyrozand {

namespace {

// Long enough for a file manager that the bus has to start first.
constexpr int kRevealTimeoutMs = 10000;

void openFolderOf(const QString& fileUri) {
    QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(QUrl(fileUri).toLocalFile()).absolutePath()));
}

// One ShowItems call for all files; without a file manager on the bus, the folder of
// the first file opens instead.
void showInFileManager(const QStringList& fileUris) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        openFolderOf(fileUris.first());
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << fileUris << QString();
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, kRevealTimeoutMs));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [first = fileUris.first()](QDBusPendingCallWatcher* w) {
                         if (w->isError())
                             openFolderOf(first);
                         w->deleteLater();
                     });
}

} // namespace

void ShelfStore::tellGone(const QList<ShelfItem>& gone) {
    if (gone.isEmpty()) {
        setProblem({});
        return;
    }
    // The user asked for something done with these files: nothing was done with them,
    // and the line under the Tray says why.
    if (gone.size() == 1)
        setProblem(
            QStringLiteral("The file \u201C%1\u201D is no longer there.").arg(gone.first().displayName()));
    else
        setProblem(ProgramLocale::count(gone.size(), QStringLiteral("file"), QStringLiteral("files")) +
                   QStringLiteral(" are no longer there."));
}

QMimeData* ShelfStore::mimeData(const QList<ShelfItem>& items, bool forClipboard,
                                QList<zand::Uuid>* carried) {
    QList<QUrl> urls;
    QList<QUrl> files;
    QStringList texts;
    QList<ShelfItem> gone;
    const auto told = qScopeGuard([&] { tellGone(gone); });
    for (const ShelfItem& item : items) {
        switch (item.which()) {
        case ShelfItem::Kind::Case::file: {
            const auto url = resolveURL(item);
            if (!url) {
                gone.append(item);
                continue;
            }
            urls.append(*url);
            files.append(*url);
            texts.append(url->toLocalFile());
            break;
        }
        case ShelfItem::Kind::Case::link:
            urls.append(item.url());
            texts.append(item.url().toString(QUrl::FullyEncoded));
            break;
        case ShelfItem::Kind::Case::text:
            texts.append(item.text());
            break;
        }
        if (carried != nullptr)
            carried->append(item.id);
    }
    if (texts.isEmpty())
        return nullptr;
    auto* data = new QMimeData;
    if (!urls.isEmpty())
        data->setUrls(urls);
    data->setText(texts.join(QLatin1Char('\n')));
    if (forClipboard && !files.isEmpty()) {
        QByteArray copied("copy");
        for (const QUrl& file : std::as_const(files))
            copied += '\n' + file.toEncoded();
        data->setData(QStringLiteral("x-special/gnome-copied-files"), copied);
    }
    return data;
}

void ShelfStore::copyToPasteboard(const QList<ShelfItem>& items) {
    if (items.isEmpty())
        return;
    // With every file gone the clipboard keeps what it held, and the Tray's line says
    // that nothing was copied.
    if (QMimeData* data = mimeData(items, true))
        QGuiApplication::clipboard()->setMimeData(data, QClipboard::Clipboard);
}

void ShelfStore::open(const QList<ShelfItem>& items) {
    QList<ShelfItem> gone;
    const auto told = qScopeGuard([&] { tellGone(gone); });
    for (const ShelfItem& item : items) {
        if (item.isText())
            continue;
        const auto url = item.isLink() ? std::optional<QUrl>(item.url()) : readableURL(item);
        if (!url) {
            gone.append(item);
            continue;
        }
        if (opener_)
            opener_(*url);
        else
            QDesktopServices::openUrl(*url);
    }
}

void ShelfStore::revealInFinder(const QList<ShelfItem>& items) {
    QStringList uris;
    QList<ShelfItem> gone;
    for (const ShelfItem& item : items) {
        if (!item.isFile())
            continue;
        if (const auto url = resolveURL(item))
            uris.append(url->toString(QUrl::FullyEncoded));
        else
            gone.append(item);
    }
    tellGone(gone);
    if (uris.isEmpty())
        return;
    if (revealer_)
        revealer_(uris);
    else
        showInFileManager(uris);
}

QList<QUrl> ShelfStore::quickLookURLs(const QList<ShelfItem>& items) {
    QList<QUrl> out;
    QList<ShelfItem> gone;
    const auto told = qScopeGuard([&] { tellGone(gone); });
    for (const ShelfItem& item : items) {
        switch (item.which()) {
        case ShelfItem::Kind::Case::file:
            if (const auto url = readableURL(item))
                out.append(*url);
            else
                gone.append(item);
            break;
        case ShelfItem::Kind::Case::link:
            out.append(item.url());
            break;
        case ShelfItem::Kind::Case::text:
            if (const auto url = temporaryTextFile(item.text(), item.displayName()))
                out.append(*url);
            break;
        }
    }
    return out;
}

// The private temporary folder (0700, gone at logout), never the shared one: a shared
// folder would let others read the texts or plant a link under a predictable name.
std::optional<QUrl> ShelfStore::temporaryTextFile(const QString& text, const QString& name) {
    const auto base = AppPaths::privateTemporary();
    if (!base)
        return std::nullopt;
    const QString folder = *base + QStringLiteral("/KyroZandQuickLook");
    if (!AppPaths::makeDirectory(folder, 0700))
        return std::nullopt;
    struct stat info {};
    if (::lstat(QFile::encodeName(folder).constData(), &info) != 0 || !S_ISDIR(info.st_mode) ||
        info.st_uid != ::getuid())
        return std::nullopt;
    const QString path = folder + QLatin1Char('/') + sanitizeFilename(name) + QStringLiteral(".txt");
    // Written beside and renamed over: a link planted at the name is replaced, never followed.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return std::nullopt;
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(text.toUtf8());
    if (!file.commit())
        return std::nullopt;
    return QUrl::fromLocalFile(path);
}

QList<QVariant> ShelfStore::sharePayload(const QList<ShelfItem>& items) {
    QList<QVariant> out;
    QList<ShelfItem> gone;
    const auto told = qScopeGuard([&] { tellGone(gone); });
    for (const ShelfItem& item : items) {
        switch (item.which()) {
        case ShelfItem::Kind::Case::file:
            if (const auto url = resolveURL(item))
                out.append(QVariant(*url));
            else
                gone.append(item);
            break;
        case ShelfItem::Kind::Case::link:
            out.append(QVariant(item.url()));
            break;
        case ShelfItem::Kind::Case::text:
            out.append(QVariant(item.text()));
            break;
        }
    }
    return out;
}

void ShelfStore::airDrop(const QList<ShelfItem>& items) {
    const QList<QVariant> payload = sharePayload(items);
    // Only gone files: nothing is sent, and the Tray's line has said why.
    if (payload.isEmpty() && !problem_.isEmpty())
        return;
    ShelfAirDropper::shared().airDrop(payload);
}

} // namespace kyrozand
