#include "Support/SystemTray.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QSystemTrayIcon>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "Support/BusWire.h"
#include "Support/QuitRequest.h"

namespace kyrozand {

namespace {

const QString kWatcher = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kWatcherPath = QStringLiteral("/StatusNotifierWatcher");

// Ends the process's connections to a bus made after it was armed, unless disarmed within
// its time.
class NewConnectionGuard {
public:
    NewConnectionGuard(const BusWire::SocketAddress& bus, int ms) : before_(BusWire::socketsTo(bus)) {
        thread_ = std::thread([this, bus, ms] {
            std::unique_lock lock(mutex_);
            if (changed_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return disarmed_; }))
                return;
            fired_ = true;
            BusWire::cutSocketsTo(bus, before_);
        });
    }
    ~NewConnectionGuard() {
        if (thread_.joinable())
            (void)disarm();
    }
    NewConnectionGuard(const NewConnectionGuard&) = delete;
    NewConnectionGuard& operator=(const NewConnectionGuard&) = delete;

    // Whether it ended connections.
    bool disarm() {
        {
            const std::lock_guard lock(mutex_);
            disarmed_ = true;
        }
        changed_.notify_one();
        thread_.join(); // waiting, or done: it takes no longer than its cut
        return fired_;
    }

private:
    std::vector<ino_t> before_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool disarmed_ = false;
    bool fired_ = false;
    std::thread thread_;
};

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
    setState(State::asking);
    // Qt asks the watcher its own questions the first time a tray icon is made, or its
    // tray looked for, and remembers the answers for the run: asked here on a thread of
    // ours, by an icon that is never shown. A watcher that stops now holds that thread
    // only; the icon waits for it.
    warming_ = true;
    warmingFor_.start();
    deadline_->start(answerDeadlineMs);
    try {
        std::thread([this] {
            const QuitRequest::OutsideWork outside;
            if (!outside.entered())
                return;
            { const QSystemTrayIcon asking; }
            QMetaObject::invokeMethod(
                this, [this] { warmed(); }, Qt::QueuedConnection);
        }).detach();
    } catch (const std::system_error&) {
        warming_ = false;
        silent(); // asked again shortly
    }
}

void SystemTray::warmed() {
    warming_ = false;
    warmedInMs_ = warmingFor_.elapsed();
    deadline_->stop();
    if (state_ != State::asking && state_ != State::waiting)
        return;
    if (warmedInMs_ >= qtCallTimeoutMs - 1000) {
        // Qt waited its questions out: what it remembers for the run is that there is no
        // tray of the watcher's.
        giveUp(false);
        return;
    }
    if (state_ == State::waiting)
        std::fputs("KyroZand: the system tray answers\n", stderr);
    setState(State::answered);
}

int SystemTray::iconDeadline() const {
    // Making the icon asks about as much as Qt's own questions did, and logs in once more:
    // on a machine busy enough to make those slow, a watcher that keeps that pace is
    // waited for at that pace.
    return int(std::max<qint64>(iconDeadlineMs, 4 * warmedInMs_));
}

QSystemTrayIcon* SystemTray::makeIcon(const QIcon& icon, QMenu* menu, QObject* parent) {
    if (state_ != State::answered)
        return nullptr;
    const std::optional<BusWire::SocketAddress> session =
        BusWire::socketOf(qgetenv("DBUS_SESSION_BUS_ADDRESS"));
    std::optional<NewConnectionGuard> guard;
    try {
        if (session)
            guard.emplace(*session, iconDeadline());
    } catch (const std::system_error&) {
        // No thread for the guard: made as Qt makes it.
    }
    auto* tray = new QSystemTrayIcon(icon, parent);
    tray->setContextMenu(menu);
    tray->show();
    if (guard && guard->disarm()) {
        tray->deleteLater();
        giveUp(true);
        return nullptr;
    }
    return tray;
}

void SystemTray::giveUp(bool askAnother) {
    std::fputs("KyroZand: the system tray stopped answering; the KyroZand icon is not shown, and the gear in "
               "the open Zand has its menu\n",
               stderr);
    setState(State::givenUp);
    if (!askAnother || watching_)
        return;
    watching_ = true;
    auto* watcher = new QDBusServiceWatcher(kWatcher, bus_, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(watcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString&, const QString&, const QString& owner) {
                if (state_ != State::givenUp || owner.isEmpty())
                    return;
                setState(State::asking);
                askInterface();
            });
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
    // Qt's own questions, still waited for on a thread of ours, end in an answer or the
    // bus's timeout: the icon waits for them, never asked twice at once.
    if (!warming_)
        retry_->start(retryMs);
}

void SystemTray::setState(State state) {
    if (state == state_)
        return;
    state_ = state;
    Q_EMIT stateChanged();
}

} // namespace kyrozand
