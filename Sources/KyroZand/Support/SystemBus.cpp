#include "Support/SystemBus.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>
#include <system_error>
#include <thread>
#include <utility>

#include <unistd.h>

#include "Support/BusRelay.h"
#include "Support/BusWire.h"
#include "Support/QuitRequest.h"
#include "Support/ThreadReport.h"

namespace kyrozand {

namespace {

constexpr char kDefaultSystemBusAddress[] = "unix:path=/run/dbus/system_bus_socket";

} // namespace

const QByteArrayList& SystemBus::followedServices() {
    // logind (sleep and wake), UPower and the power profiles (the battery monitor), BlueZ
    // (the Bluetooth monitor).
    static const QByteArrayList services = {"org.freedesktop.login1", "org.freedesktop.UPower",
                                            "org.freedesktop.UPower.PowerProfiles",
                                            "net.hadess.PowerProfiles", "org.bluez"};
    return services;
}

SystemBus& SystemBus::shared() {
    static auto* bus = new SystemBus(QCoreApplication::instance());
    return *bus;
}

SystemBus::SystemBus(QObject* parent)
    // Made by name now, while no connection is being made: a name looked up later waits
    // for any login Qt is in the middle of.
    : QObject(parent), unconnected_(QStringLiteral("kyrozand-no-system-bus")) {
    retry_ = new QTimer(this);
    retry_->setSingleShot(true);
    connect(retry_, &QTimer::timeout, this, &SystemBus::attempt);
}

void SystemBus::whenConnected(QObject* context, std::function<void(const QDBusConnection&)> work) {
    SystemBus& bus = shared();
    if (bus.handed_) {
        work(*bus.handed_);
        return;
    }
    bus.add(context, std::move(work));
}

QDBusConnection SystemBus::connection() {
    SystemBus& bus = shared();
    return bus.handed_ ? *bus.handed_ : bus.unconnected_;
}

void SystemBus::add(QObject* context, std::function<void(const QDBusConnection&)> work) {
    pending_.push_back({QPointer<QObject>(context), std::move(work)});
    if (!started_) {
        started_ = true;
        attempt();
    }
}

void SystemBus::attempt() {
    QByteArray address = qgetenv("DBUS_SYSTEM_BUS_ADDRESS");
    if (address.isEmpty())
        address = kDefaultSystemBusAddress;
    try {
        // Detached: a quit never waits for it.
        std::thread([this, address] {
            BusWire::Login login;
            const BusWire::Patience patience{answerDeadlineMs, [this] {
                                                 reportUnlessEnding(this, [this] { setWaiting(true); });
                                                 return true; // a daemon that answers late is still used
                                             }};
            const BusWire::Wait logged = BusWire::logIn(address, patience, login);
            if (logged == BusWire::Wait::notThere || logged == BusWire::Wait::refused) {
                // Not there, not a socket of ours to log in to, or refusing us: Qt's own
                // login, as it always was (it fails at once, or is refused as quickly).
                const QuitRequest::OutsideWork outside;
                if (!outside.entered())
                    return;
                (void)QDBusConnection::connectToBus(QDBusConnection::SystemBus, connectionName);
                QMetaObject::invokeMethod(
                    this, [this] { attemptEnded(Outcome::notThere); }, Qt::QueuedConnection);
                return;
            }
            if (logged != BusWire::Wait::answered) {
                reportUnlessEnding(this, [this] { attemptEnded(Outcome::tryAgain); });
                return;
            }
            // The owners of the followed services, and the bus's news of their changes,
            // asked all at once.
            std::vector<std::function<QByteArray(quint32)>> calls;
            for (const QByteArray& service : followedServices()) {
                calls.push_back([service](quint32 serial) {
                    return BusWire::methodCall(serial, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                               "org.freedesktop.DBus", "AddMatch",
                                               {BusWire::ownerChangeRule(service)});
                });
                calls.push_back([service](quint32 serial) {
                    return BusWire::methodCall(serial, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                               "org.freedesktop.DBus", "GetNameOwner", {service});
                });
            }
            std::vector<BusWire::Frame> answers;
            if (BusWire::ask(login, calls, patience, &answers) != BusWire::Wait::answered) {
                ::close(login.fd);
                reportUnlessEnding(this, [this] { attemptEnded(Outcome::tryAgain); });
                return;
            }
            BusRelay::Options options;
            for (qsizetype i = 0; i < followedServices().size(); ++i) {
                const BusWire::Frame& owner = answers.at(std::size_t(2 * i + 1));
                options.owners.insert(followedServices().at(i),
                                      owner.type == BusWire::Frame::methodReturn && !owner.texts.isEmpty()
                                          ? owner.texts.front()
                                          : QByteArray());
            }
            const std::optional<QByteArray> relay = BusRelay::start(std::move(login), std::move(options));
            const QuitRequest::OutsideWork outside;
            if (!outside.entered())
                return;
            // Answered at once, by the relay.
            const bool connected =
                relay &&
                QDBusConnection::connectToBus(QString::fromLatin1(*relay), connectionName).isConnected();
            if (relay && !connected)
                QDBusConnection::disconnectFromBus(connectionName);
            QMetaObject::invokeMethod(
                this, [this, connected] { attemptEnded(connected ? Outcome::connected : Outcome::tryAgain); },
                Qt::QueuedConnection);
        }).detach();
    } catch (const std::system_error&) {
        std::fputs("KyroZand: no thread could start to connect to the system bus; trying again shortly\n",
                   stderr);
        setWaiting(true);
        retry_->start(retryMs);
    }
}

void SystemBus::attemptEnded(Outcome outcome) {
    if (outcome != Outcome::tryAgain) {
        handOver();
        return;
    }
    setWaiting(true);
    retry_->start(retryMs);
}

void SystemBus::handOver() {
    handed_ = QDBusConnection(connectionName);
    setWaiting(false);
    // Work added by work that runs here runs at once (the connection is handed over).
    std::vector<Waiting> pending = std::exchange(pending_, {});
    for (Waiting& each : pending)
        if (each.context)
            each.work(*handed_);
}

void SystemBus::setWaiting(bool waiting) {
    if (waiting && !said_) {
        said_ = true;
        std::fputs("KyroZand: the system bus did not answer; power, Bluetooth and sleep events wait for it\n",
                   stderr);
    } else if (!waiting && waiting_) {
        std::fputs("KyroZand: the system bus answers\n", stderr);
    }
    waiting_ = waiting;
}

} // namespace kyrozand
