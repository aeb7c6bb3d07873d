#include "Support/SystemTray.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QSystemTrayIcon>
#include <QTimer>

#include <cstdio>

namespace kyrozand {

namespace {

const QString kWatcher = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kWatcherPath = QStringLiteral("/StatusNotifierWatcher");

} // namespace

SystemTray& SystemTray::shared() {
    static auto* tray = new SystemTray(QDBusConnection::sessionBus(), QCoreApplication::instance());
    return *tray;
}

SystemTray::SystemTray(QDBusConnection bus, QObject* parent) : QObject(parent), bus_(std::move(bus)) {
    deadline_ = new QTimer(this);
    deadline_->setSingleShot(true);
    connect(deadline_, &QTimer::timeout, this, &SystemTray::silent);
    retry_ = new QTimer(this);
    retry_->setSingleShot(true);
    connect(retry_, &QTimer::timeout, this, &SystemTray::askInterface);
}

void SystemTray::ask() {
    if (state_ != State::notAsked)
        return;
    setState(State::asking);
    askInterface();
}

bool SystemTray::hasTray() const {
    // With a host registered, Qt's tray is the watcher's; asking Qt would make it ask the
    // watcher again, synchronously. Without one, Qt remembers that and only looks on the
    // X server.
    return state_ == State::answered && (hostRegistered_ || QSystemTrayIcon::isSystemTrayAvailable());
}

// The first of Qt's questions: the watcher's description, which must hold its interface.
void SystemTray::askInterface() {
    if (!bus_.isConnected()) {
        heard(false);
        return;
    }
    send(QDBusMessage::createMethodCall(kWatcher, kWatcherPath,
                                        QStringLiteral("org.freedesktop.DBus.Introspectable"),
                                        QStringLiteral("Introspect")),
         [this](const QDBusMessage& reply) {
             const bool described = reply.type() == QDBusMessage::ReplyMessage &&
                                    !reply.arguments().isEmpty() &&
                                    reply.arguments().front().toString().contains(
                                        QStringLiteral("<interface name=\"%1\"").arg(kWatcher));
             // Without the interface Qt asks nothing more, and uses no tray of the watcher.
             if (described)
                 askHost();
             else
                 heard(false);
         });
}

// The second: whether a tray host is registered.
void SystemTray::askHost() {
    QDBusMessage get = QDBusMessage::createMethodCall(
        kWatcher, kWatcherPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << kWatcher << QStringLiteral("IsStatusNotifierHostRegistered");
    send(get, [this](const QDBusMessage& reply) {
        const bool registered = reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() &&
                                reply.arguments().front().value<QDBusVariant>().variant().toBool();
        heard(registered);
    });
}

void SystemTray::send(const QDBusMessage& message, std::function<void(const QDBusMessage&)> answered) {
    // The call's own timeout is longer than the deadline: what counts is whether the
    // answer came before the deadline, whatever it says.
    auto* call = new QDBusPendingCallWatcher(bus_.asyncCall(message, 2 * answerDeadlineMs), this);
    call_ = call;
    deadline_->start(answerDeadlineMs);
    connect(call, &QDBusPendingCallWatcher::finished, this, [this, call, answered = std::move(answered)] {
        call->deleteLater();
        if (call_ != call)
            return; // given up on at its deadline
        call_ = nullptr;
        deadline_->stop();
        answered(call->reply());
    });
}

void SystemTray::heard(bool hostRegistered) {
    hostRegistered_ = hostRegistered;
    if (said_ && state_ == State::waiting)
        std::fputs("KyroZand: the system tray answers\n", stderr);
    setState(State::answered);
}

void SystemTray::silent() {
    if (call_ != nullptr) {
        call_->deleteLater();
        call_ = nullptr;
    }
    if (!said_) {
        said_ = true;
        std::fputs(
            "KyroZand: the system tray did not answer; the KyroZand icon waits for it, and the gear in "
            "the open Zand has its menu\n",
            stderr);
    }
    setState(State::waiting);
    retry_->start(retryMs);
}

void SystemTray::setState(State state) {
    if (state == state_)
        return;
    state_ = state;
    Q_EMIT stateChanged();
}

} // namespace kyrozand
