#include "Support/FileNotice.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QVariantMap>

#include <utility>

#include "Support/ProgramIdentity.h"

namespace kyrozand {

namespace {
// Long enough for a notification server to take the call, short enough that a quit
// never waits on a hung one.
constexpr int kQuitDeliveryMs = 1000;
} // namespace

FileNotice::FileNotice(QString summary, QString text, Notifier notifier, QObject* parent)
    : QObject(parent), summary_(std::move(summary)), text_(std::move(text)) {
    setNotifier(std::move(notifier));
}

void FileNotice::setNotifier(Notifier notifier) {
    if (notifier)
        notifier_ = std::move(notifier);
    else
        notifier_ = [this](const QString& summary, const QString& body) {
            notifyDesktop(summary, body, quitting_);
        };
}

void FileNotice::hold(const QString& text) {
    if (text == text_)
        return;
    text_ = text;
    Q_EMIT textChanged(text_);
}

void FileNotice::announce() {
    if (loading_) {
        announceWanted_ = true;
        return;
    }
    if (text_.isEmpty() || notified_.contains(text_))
        return;
    notified_.insert(text_);
    notifier_(summary_, text_);
}

void FileNotice::report(const QString& text) {
    hold(text);
    announce();
}

void FileNotice::loading(const QString& sentence) {
    loading_ = true;
    hold(sentence);
}

void FileNotice::loadEnded(const QString& text) {
    // No longer loading before the change is told, so a view sees both at once.
    loading_ = false;
    hold(text);
    if (std::exchange(announceWanted_, false))
        announce();
}

void FileNotice::reportAtQuit(const QString& text) {
    quitting_ = true;
    report(text);
    quitting_ = false;
}

QString FileNotice::aboutFile(const QString& path, const QString& sentence) {
    return QStringLiteral("KyroZand could not read %1. %2").arg(path, sentence);
}

void FileNotice::notifyDesktop(const QString& summary, const QString& body, bool wait) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    // The body is plain text: servers that understand markup would read "<" and "&"
    // in a path as markup.
    QString plain = body;
    plain.replace(QLatin1Char('&'), QLatin1String("&amp;"))
        .replace(QLatin1Char('<'), QLatin1String("&lt;"))
        .replace(QLatin1Char('>'), QLatin1String("&gt;"));
    call << QStringLiteral("KyroZand") << 0u << ProgramIdentity::autostartIcon() << summary << plain
         << QStringList() << QVariantMap() << -1;
    if (wait) {
        (void)bus.call(call, QDBus::Block, kQuitDeliveryMs);
        return;
    }
    // Nobody waits for the answer; a desktop without a notification server simply
    // shows nothing.
    (void)bus.asyncCall(call);
}

} // namespace kyrozand
