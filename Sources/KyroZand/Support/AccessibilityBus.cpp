#include "Support/AccessibilityBus.h"

#include <QAccessible>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QTimer>
#include <QVersionNumber>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <thread>
#include <vector>

#include <unistd.h>

#include "Support/BusRelay.h"
#include "Support/BusWire.h"
#include "Support/QuitRequest.h"
#include "Support/ThreadReport.h"
#include "Support/X11.h"

// Qt's hooks for tools that follow its objects (debuggers, profilers): a table of
// functions it calls when any object is made or destroyed.
QT_BEGIN_NAMESPACE
extern Q_CORE_EXPORT quintptr qtHookData[];
QT_END_NAMESPACE

namespace kyrozand {

namespace {

// The name under which Qt's bridge makes its connection, and the address of the one that
// stands in it until the bus is handed over: a socket that cannot exist, refused at once.
const QString kBridgeConnectionName = QStringLiteral("a11y");
constexpr char kNowhere[] = "unix:path=/nonexistent/kyrozand-accessibility-bus-not-yet";

constexpr char kRegistry[] = "org.a11y.atspi.Registry";

// The table's layout (Qt's QHooks).
enum HookIndex { hookDataVersion = 0, hookDataSize = 1, addObject = 3, removeObject = 4 };
using ObjectHook = void (*)(QObject*);

// The objects made on this thread while they are recorded, less those destroyed since.
thread_local std::vector<QObject*>* recorded = nullptr;
quintptr previousAdd = 0;
quintptr previousRemove = 0;

void objectMade(QObject* object) {
    if (recorded != nullptr)
        recorded->push_back(object);
    if (previousAdd != 0)
        reinterpret_cast<ObjectHook>(previousAdd)(object);
}

void objectDestroyed(QObject* object) {
    if (recorded != nullptr)
        recorded->erase(std::remove(recorded->begin(), recorded->end(), object), recorded->end());
    if (previousRemove != 0)
        reinterpret_cast<ObjectHook>(previousRemove)(object);
}

// The objects Qt makes while `work` runs on this thread, that still exist after it.
std::vector<QObject*> objectsMadeBy(const std::function<void()>& work) {
    std::vector<QObject*> made;
    if (qtHookData[hookDataVersion] < 1 || qtHookData[hookDataSize] <= removeObject) {
        work();
        return made;
    }
    previousAdd = qtHookData[addObject];
    previousRemove = qtHookData[removeObject];
    qtHookData[addObject] = reinterpret_cast<quintptr>(&objectMade);
    qtHookData[removeObject] = reinterpret_cast<quintptr>(&objectDestroyed);
    recorded = &made;
    work();
    recorded = nullptr;
    qtHookData[addObject] = previousAdd;
    qtHookData[removeObject] = previousRemove;
    return made;
}

// Qt's object that holds the bridge's connection: it connects by the slot below and
// tells the bridge by the signal.
bool isBridgeConnection(const QObject* object) {
    const QMetaObject* meta = object->metaObject();
    return std::strcmp(meta->className(), "DBusConnection") == 0 &&
           meta->indexOfSlot("connectA11yBus(QString)") >= 0 &&
           meta->indexOfSignal("enabledChanged(bool)") >= 0;
}

// The bus's address that the desktop puts on the X server's root window.
QByteArray addressOnTheRootWindow() {
    xcb_connection_t* c = x11::connection();
    const std::vector<xcb_window_t> roots = x11::roots();
    const xcb_atom_t atom = x11::atom("AT_SPI_BUS");
    if (c == nullptr || roots.empty() || atom == XCB_ATOM_NONE)
        return {};
    const x11::Reply<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(c, xcb_get_property(c, false, roots.front(), atom, XCB_ATOM_STRING, 0, 128),
                               nullptr),
        &std::free);
    if (!reply)
        return {};
    return QByteArray(static_cast<const char*>(xcb_get_property_value(reply.get())),
                      xcb_get_property_value_length(reply.get()));
}

} // namespace

AccessibilityBus& AccessibilityBus::shared() {
    static auto* bus = new AccessibilityBus(QCoreApplication::instance());
    return *bus;
}

AccessibilityBus::AccessibilityBus(QObject* parent) : QObject(parent) {
    retry_ = new QTimer(this);
    retry_->setSingleShot(true);
    connect(retry_, &QTimer::timeout, this, &AccessibilityBus::lookForAddress);
}

void AccessibilityBus::prepare() {
    AccessibilityBus& bus = shared();
    if (bus.bridgeConnection_ || bus.state_ != State::unavailable)
        return;
    // Only Qt's bridge on X11, as this program knows it (Qt 6.4 and the versions after
    // it that keep its names).
    const QVersionNumber qt = QLibraryInfo::version();
    if (QGuiApplication::platformName() != QStringLiteral("xcb") || qt.majorVersion() != 6 ||
        qt.minorVersion() < 4) {
        // Left to Qt: it asks the bus's launcher only for the address, asynchronously, and
        // never for the desktop's switches (each a synchronous call to a launcher that may
        // not answer).
        if (!qEnvironmentVariableIsSet("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"))
            qputenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
        return;
    }
    bus.userAddress_ = qgetenv("AT_SPI_BUS_ADDRESS");
    // The name the bridge connects under is taken now, by a connection that goes nowhere:
    // the bridge's own connection returns it at once, and makes no login.
    (void)QDBusConnection::connectToBus(QString::fromLatin1(kNowhere), kBridgeConnectionName);
    // With an address in its environment, the bridge connects to it (the name above) and
    // asks nothing else: neither the session bus for the bus's launcher nor the X server.
    // Set only while the bridge is made.
    qputenv("AT_SPI_BUS_ADDRESS", kNowhere);
    const std::vector<QObject*> made = objectsMadeBy([] { (void)QAccessible::isActive(); });
    if (bus.userAddress_.isEmpty())
        qunsetenv("AT_SPI_BUS_ADDRESS");
    else
        qputenv("AT_SPI_BUS_ADDRESS", bus.userAddress_);
    const auto found = std::find_if(made.begin(), made.end(), isBridgeConnection);
    if (found == made.end()) {
        std::fputs("KyroZand: this Qt's accessibility bridge is not the one KyroZand knows; screen readers "
                   "cannot reach KyroZand\n",
                   stderr);
        return;
    }
    bus.bridgeConnection_ = *found;
    // Its news that it connected (made while it was made, before anyone listened) stays
    // held back until the bus is handed over.
    bus.bridgeConnection_->blockSignals(true);
    bus.setState(State::looking);
}

void AccessibilityBus::start() {
    if (state_ != State::looking || busy_ || handedOver_)
        return;
    // The bus's launcher on the session bus, when it appears later.
    static bool watching = false;
    if (!watching && userAddress_.isEmpty()) {
        watching = true;
        auto* launcher =
            new QDBusServiceWatcher(QStringLiteral("org.a11y.Bus"), QDBusConnection::sessionBus(),
                                    QDBusServiceWatcher::WatchForRegistration, this);
        connect(launcher, &QDBusServiceWatcher::serviceRegistered, this, &AccessibilityBus::lookForAddress);
    }
    lookForAddress();
}

// As Qt's bridge finds it: the address in the environment, the one on the X server, or
// the launcher's answer.
void AccessibilityBus::lookForAddress() {
    if (busy_ || handedOver_ || !bridgeConnection_)
        return;
    if (!userAddress_.isEmpty()) {
        connectTo(userAddress_);
        return;
    }
    if (const QByteArray address = addressOnTheRootWindow(); !address.isEmpty()) {
        connectTo(address);
        return;
    }
    QDBusConnection session = QDBusConnection::sessionBus();
    if (!session.isConnected())
        return;
    busy_ = true;
    auto* call =
        new QDBusPendingCallWatcher(session.asyncCall(QDBusMessage::createMethodCall(
                                        QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                        QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress"))),
                                    this);
    connect(call, &QDBusPendingCallWatcher::finished, this, [this, call] {
        call->deleteLater();
        busy_ = false;
        const QDBusMessage reply = call->reply();
        const QString address = reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()
                                    ? reply.arguments().front().toString()
                                    : QString();
        // No launcher (no screen reader on this desktop): looked for again when one appears.
        if (!address.isEmpty())
            connectTo(address.toUtf8());
    });
}

void AccessibilityBus::connectTo(const QByteArray& address) {
    busy_ = true;
    try {
        // Detached: a quit never waits for it.
        std::thread([this, address] {
            const BusWire::Patience patience{answerDeadlineMs, [this] {
                                                 reportUnlessEnding(this,
                                                                    [this] { setState(State::waiting); });
                                                 return true; // a bus that answers late is still used
                                             }};
            BusWire::Login login;
            const BusWire::Wait logged = BusWire::logIn(address, patience, login);
            if (logged != BusWire::Wait::answered) {
                reportUnlessEnding(this, [this, logged] {
                    // No bus at that address, or one that refuses us (it would refuse
                    // Qt as well): looked for again a little later.
                    failed(logged == BusWire::Wait::notThere || logged == BusWire::Wait::refused
                               ? State::looking
                               : State::waiting);
                });
                return;
            }
            // The bridge's first question, to the bus's registry (which the bus may start
            // for it): once answered, the registry is there to answer the bridge.
            const BusWire::Wait asked =
                BusWire::ask(login, {[](quint32 serial) {
                                 return BusWire::methodCall(serial, kRegistry, "/org/a11y/atspi/registry",
                                                            kRegistry, "GetRegisteredEvents");
                             }},
                             patience);
            if (asked != BusWire::Wait::answered) {
                ::close(login.fd);
                reportUnlessEnding(this, [this] { failed(State::waiting); });
                return;
            }
            BusRelay::Options options;
            options.answerDeadlineMs = callDeadlineMs;
            options.events.silent = [this] { reportUnlessEnding(this, [this] { setState(State::silent); }); };
            options.events.answersAgain = [this] {
                reportUnlessEnding(this, [this] { setState(State::connected); });
            };
            options.events.ended = [this] {
                reportUnlessEnding(this, [this] {
                    if (handedOver_)
                        setState(State::closed);
                });
            };
            const std::optional<QByteArray> relay = BusRelay::start(std::move(login), std::move(options));
            const QuitRequest::OutsideWork outside;
            if (!outside.entered())
                return;
            // The stand-in goes; the bridge's name is taken by the relay's connection,
            // whose login the relay answers at once.
            bool connected = false;
            if (relay) {
                QDBusConnection::disconnectFromBus(kBridgeConnectionName);
                connected = QDBusConnection::connectToBus(QString::fromLatin1(*relay), kBridgeConnectionName)
                                .isConnected();
            }
            QMetaObject::invokeMethod(
                this,
                [this, connected, relay] {
                    if (connected)
                        handOver(*relay);
                    else
                        failed(State::waiting);
                },
                Qt::QueuedConnection);
        }).detach();
    } catch (const std::system_error&) {
        failed(State::looking);
    }
}

void AccessibilityBus::handOver(const QByteArray& relayAddress) {
    busy_ = false;
    if (!bridgeConnection_)
        return;
    handedOver_ = true;
    bridgeConnection_->blockSignals(false);
    // The bridge connects by the name, which is the relay's connection now, and starts:
    // its questions are answered, or ended by the relay, within a short time each.
    QMetaObject::invokeMethod(bridgeConnection_.data(), "connectA11yBus", Qt::DirectConnection,
                              Q_ARG(QString, QString::fromLatin1(relayAddress)));
    if (state_ != State::silent && state_ != State::closed)
        setState(State::connected);
}

void AccessibilityBus::failed(State state) {
    busy_ = false;
    if (handedOver_)
        return;
    setState(state);
    // A bus that went away is looked for again a little later (it may have restarted).
    retry_->start(retryMs);
}

void AccessibilityBus::setState(State state) {
    if (state == state_)
        return;
    const bool said = state_ == State::waiting || state_ == State::silent;
    state_ = state;
    if (state == State::waiting || state == State::silent)
        std::fputs(
            "KyroZand: the accessibility bus does not answer; screen readers reach KyroZand once it does\n",
            stderr);
    else if (state == State::connected && said)
        std::fputs("KyroZand: the accessibility bus answers\n", stderr);
    else if (state == State::closed)
        std::fputs(
            "KyroZand: the accessibility bus closed the connection; screen readers reach KyroZand after a "
            "restart\n",
            stderr);
    Q_EMIT stateChanged();
}

} // namespace kyrozand
