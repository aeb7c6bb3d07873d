/*
 * Sends a D-Bus request without blocking and leaves a watcher to handle the reply; a missing bus
 * and a failed call both end in the same folder fallback.
 */
#include "Features/Notes/FileManagerReveal.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

namespace kyrozand::FileManagerReveal {

namespace {

// Long enough for a file manager that the bus has to start first.
constexpr int kCallTimeoutMs = 10000;

void openFolder(const QString& filePath) {
    // Drops the file name: for /home/a/n.txt this opens /home/a.
    QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(filePath).absolutePath()));
}

} // namespace

void show(const QString& filePath) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        openFolder(filePath);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    // The interface takes URIs, not paths, so a space in the name goes out as %20.
    call << QStringList{QUrl::fromLocalFile(QFileInfo(filePath).absoluteFilePath())
                            .toString(QUrl::FullyEncoded)}
         << QString();
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, kCallTimeoutMs));
    // The path is captured by value because `show` has returned by the time the reply comes.
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [filePath](QDBusPendingCallWatcher* w) {
                         if (w->isError())
                             openFolder(filePath);
                         // The watcher has no parent, so it must free itself, and only later, as
                         // it is still emitting `finished` here.
                         w->deleteLater();
                     });
}

} // namespace kyrozand::FileManagerReveal
