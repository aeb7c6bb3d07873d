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

QMimeData* ShelfStore::mimeData(const QList<ShelfItem>& items, bool forClipboard,
                                QList<zand::Uuid>* carried) {
    QList<QUrl> urls;
    QList<QUrl> files;
    QStringList texts;
    for (const ShelfItem& item : items) {
        switch (item.kind.which) {
        case ShelfItem::Kind::Case::file: {
            const auto url = resolveURL(item);
            if (!url)
                continue;
            urls.append(*url);
            files.append(*url);
            texts.append(url->toLocalFile());
            break;
        }
        case ShelfItem::Kind::Case::link:
            urls.append(item.kind.url);
            texts.append(item.kind.url.toString(QUrl::FullyEncoded));
            break;
        case ShelfItem::Kind::Case::text:
            texts.append(item.kind.string);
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
    if (QMimeData* data = mimeData(items, true))
        QGuiApplication::clipboard()->setMimeData(data, QClipboard::Clipboard);
}

void ShelfStore::open(const QList<ShelfItem>& items) {
    for (const ShelfItem& item : items) {
        if (item.kind.isText())
            continue;
        const auto url = item.kind.isLink() ? std::optional<QUrl>(item.kind.url) : resolveURL(item);
        if (!url)
            continue;
        if (opener_)
            opener_(*url);
        else
            QDesktopServices::openUrl(*url);
    }
}

void ShelfStore::revealInFinder(const QList<ShelfItem>& items) {
    QStringList uris;
    for (const ShelfItem& item : items) {
        if (!item.kind.isFile())
            continue;
        if (const auto url = resolveURL(item))
            uris.append(url->toString(QUrl::FullyEncoded));
    }
    if (uris.isEmpty())
        return;
    if (revealer_)
        revealer_(uris);
    else
        showInFileManager(uris);
}

} // namespace kyrozand
