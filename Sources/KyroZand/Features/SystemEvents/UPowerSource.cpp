/*
 * Keeps a local copy of UPower's device list and the daemon's "OnBattery" value, and turns it into
 * a battery reading on demand. watch() subscribes to the bus signals and then starts a reload,
 * which lists the devices and asks for their properties in parallel asynchronous calls; finish()
 * swaps the result in after the last answer. Between reloads, property signals patch the copy, and
 * a change of service owner clears or reloads it. Every reload or clear raises generation_, so
 * answers that belong to an older load are dropped. Changes reach the watcher through announce(),
 * which merges several into one queued callback.
 */
#include "Features/SystemEvents/UPowerSource.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>

#include <cmath>

namespace kyrozand {

namespace {

const QString kDaemonPath = QStringLiteral("/org/freedesktop/UPower");
const QString kDaemonInterface = QStringLiteral("org.freedesktop.UPower");
const QString kDeviceInterface = QStringLiteral("org.freedesktop.UPower.Device");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");

constexpr quint32 kTypeBattery = 2;
constexpr quint32 kStateCharging = 1;
constexpr quint32 kStateFullyCharged = 4;
constexpr quint32 kStateUnknown = 0;

// Checks the stored type itself, because QVariant's own conversions would also turn a string such
// as "2" into a number.
bool isInteger(const QVariant& v) {
    switch (v.typeId()) {
    case QMetaType::UChar:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return true;
    default:
        return false;
    }
}

std::optional<qint64> integer(const QVariant& v) {
    if (!isInteger(v))
        return std::nullopt;
    // An unsigned value above the qint64 range counts as no value; converted, it would turn
    // negative.
    if (v.typeId() == QMetaType::ULongLong)
        return v.toULongLong() > quint64(std::numeric_limits<qint64>::max())
                   ? std::nullopt
                   : std::optional<qint64>(v.toLongLong());
    return v.toLongLong();
}

std::optional<double> number(const QVariant& v) {
    if (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float) {
        const double d = v.toDouble();
        // NaN and infinity count as missing, so the rounding and clamping in snapshot() meet
        // finite numbers only.
        return std::isfinite(d) ? std::optional<double>(d) : std::nullopt;
    }
    if (const auto i = integer(v))
        return static_cast<double>(*i);
    return std::nullopt;
}

// Accepts a real bool only: QVariant would convert an integer or a string too, and a value of the
// wrong type must count as missing.
std::optional<bool> boolean(const QVariant& v) {
    if (v.typeId() != QMetaType::Bool)
        return std::nullopt;
    return v.toBool();
}

// UPower gives seconds, 0 while it has no estimate; under a minute is no estimate either.
std::optional<int> minutes(const QVariant& v) {
    const auto seconds = integer(v);
    if (!seconds || *seconds < 60)
        return std::nullopt;
    // Whole minutes, rounded down: 3599 s gives 59. The cap is applied in 64 bits, before the cast
    // to int could overflow.
    return static_cast<int>(std::min<qint64>(*seconds / 60, std::numeric_limits<int>::max()));
}

// Tells an absent service or a lost bus from a call that merely failed. The first means there is
// no battery to show, the second leaves the known state standing, so a timeout must not be counted
// here.
bool serviceIsGone(const QDBusError& error) {
    return error.type() == QDBusError::ServiceUnknown ||
           error.name() == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner") ||
           error.type() == QDBusError::Disconnected;
}

} // namespace

// The state of one reload while its answers come in. The answer handlers share it by shared_ptr,
// so it lives until the last of them is gone, and devices_ stays untouched meanwhile.
struct UPowerSource::Load {
    quint64 generation = 0;
    int remaining = 0;
    bool failed = false;
    QList<Device> devices;
    QVariant onBattery;
    bool daemonAnswered = false;
};

BatterySnapshot UPowerSource::snapshot(const QList<Device>& devices, const QVariant& onBattery) {
    const Device* battery = nullptr;
    for (const Device& device : devices) {
        // An empty optional equals no value, so a device without a readable Type or PowerSupply is
        // skipped. PowerSupply keeps out the batteries of peripherals such as a wireless mouse.
        if (integer(device.properties.value(QStringLiteral("Type"))) == kTypeBattery &&
            boolean(device.properties.value(QStringLiteral("PowerSupply"))) == true) {
            battery = &device;
            break;
        }
    }
    BatterySnapshot s;
    if (battery == nullptr)
        return s;
    const QVariantMap& p = battery->properties;
    // The level as a share of 100, rounded half away from zero (12.5 is 13).
    const double level = std::round(number(p.value(QStringLiteral("Percentage"))).value_or(0));
    // Only the stored percentage is clamped; the test for a full battery below uses the rounded
    // level.
    s.percentage = static_cast<int>(std::clamp(level, 0.0, 100.0));
    const std::optional<qint64> state = integer(p.value(QStringLiteral("State")));
    s.isCharging = state == kStateCharging;
    // Plugged in needs an explicit false: a missing "OnBattery" gives an empty optional, which is
    // unequal to false and so reads as not plugged in.
    s.isPluggedIn = boolean(onBattery) == false;
    // A known state decides alone. With state 0 or none, a battery on external power counts as
    // charged from a rounded level of 100, so 99.5 is enough and 99.4 is not.
    if (state && *state != kStateUnknown)
        s.isCharged = *state == kStateFullyCharged;
    else
        s.isCharged = s.isPluggedIn && level >= 100;
    s.timeToFullMinutes = minutes(p.value(QStringLiteral("TimeToFull")));
    s.timeToEmptyMinutes = minutes(p.value(QStringLiteral("TimeToEmpty")));
    s.hasBattery = true;
    return s;
}

UPowerSource::UPowerSource(QDBusConnection bus, QObject* parent) : QObject(parent), bus_(std::move(bus)) {}

UPowerSource::~UPowerSource() = default;

BatterySnapshot UPowerSource::readSnapshot() const {
    return snapshot(devices_, onBattery_);
}

void UPowerSource::watch(std::function<void()> changed) {
    // The first callback stays for the object's lifetime; a later call changes nothing and does
    // not subscribe twice.
    if (changed_)
        return;
    changed_ = std::move(changed);
    if (!bus_.isConnected())
        return;
    // The empty path matches every object of the service, so devices that appear later need no
    // subscription of their own; the slot sorts the signals by path. Subscribing comes before the
    // first reload so that no change falls between the two.
    bus_.connect(kService, QString(), kProperties, QStringLiteral("PropertiesChanged"), this,
                 SLOT(propertiesChanged(QString, QVariantMap, QStringList, QDBusMessage)));
    bus_.connect(kService, kDaemonPath, kDaemonInterface, QStringLiteral("DeviceAdded"), this,
                 SLOT(devicesChanged(QDBusObjectPath)));
    bus_.connect(kService, kDaemonPath, kDaemonInterface, QStringLiteral("DeviceRemoved"), this,
                 SLOT(devicesChanged(QDBusObjectPath)));
    watcher_ = new QDBusServiceWatcher(kService, bus_, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(watcher_, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString&, const QString&, const QString& newOwner) {
                // An empty new owner means the service has left the bus. Any other owner is a
                // started or replaced daemon, whose devices must be read afresh.
                if (newOwner.isEmpty())
                    clear();
                else
                    reload();
            });
    reload();
}

void UPowerSource::propertiesChanged(const QString& interface, const QVariantMap& changed,
                                     const QStringList& invalidated, const QDBusMessage& message) {
    const QString path = message.path();
    if (interface == kDaemonInterface && path == kDaemonPath) {
        // An invalidated property has changed without its new value being sent, so the old one is
        // dropped and the reading falls back to its default.
        if (changed.contains(QStringLiteral("OnBattery")))
            onBattery_ = changed.value(QStringLiteral("OnBattery"));
        else if (invalidated.contains(QStringLiteral("OnBattery")))
            onBattery_ = QVariant();
        announce();
        return;
    }
    if (interface != kDeviceInterface)
        return;
    // A signal for a path that is not in the list is ignored; a new device enters through a
    // reload.
    for (Device& device : devices_) {
        if (device.path != path)
            continue;
        for (auto it = changed.begin(); it != changed.end(); ++it)
            device.properties.insert(it.key(), it.value());
        for (const QString& key : invalidated)
            device.properties.remove(key);
        announce();
        return;
    }
}

// The path is not used: reading the whole list again keeps UPower's order, on which the choice of
// the first battery depends.
void UPowerSource::devicesChanged(const QDBusObjectPath&) {
    reload();
}

void UPowerSource::reload() {
    auto load = std::make_shared<Load>();
    load->generation = ++generation_;
    const QDBusMessage enumerate = QDBusMessage::createMethodCall(kService, kDaemonPath, kDaemonInterface,
                                                                  QStringLiteral("EnumerateDevices"));
    auto* call = new QDBusPendingCallWatcher(bus_.asyncCall(enumerate, kCallTimeoutMs), this);
    connect(call, &QDBusPendingCallWatcher::finished, this, [this, load](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        // A newer reload or a clear has taken over, so this list is out of date.
        if (load->generation != generation_)
            return;
        QDBusPendingReply<QList<QDBusObjectPath>> reply = *w;
        if (reply.isError()) {
            // No UPower: no battery. A timeout or another failure keeps what we knew.
            if (serviceIsGone(reply.error()))
                clear();
            return;
        }
        const QList<QDBusObjectPath> paths = reply.value();
        // One answer per device plus one from the daemon: three devices make 4. With no devices
        // the daemon's answer alone completes the load and leaves an empty list.
        load->remaining = int(paths.size()) + 1;
        // The entries are laid out before the calls go out, so each answer lands at its own index
        // whatever order the answers arrive in.
        for (const QDBusObjectPath& path : paths)
            load->devices.append({path.path(), {}});
        const auto getAll = [this](const QString& path, const QString& interface) {
            QDBusMessage m =
                QDBusMessage::createMethodCall(kService, path, kProperties, QStringLiteral("GetAll"));
            m << interface;
            return new QDBusPendingCallWatcher(bus_.asyncCall(m, kCallTimeoutMs), this);
        };
        for (qsizetype i = 0; i < paths.size(); ++i) {
            auto* device = getAll(paths[i].path(), kDeviceInterface);
            connect(device, &QDBusPendingCallWatcher::finished, this,
                    [this, load, i](QDBusPendingCallWatcher* d) {
                        d->deleteLater();
                        QDBusPendingReply<QVariantMap> answer = *d;
                        // One failed device makes finish() discard the whole load. If the service
                        // is gone the entry just stays without properties, and snapshot() skips
                        // it.
                        if (answer.isError())
                            load->failed = load->failed || !serviceIsGone(answer.error());
                        else
                            load->devices[i].properties = answer.value();
                        finish(load);
                    });
        }
        auto* daemon = getAll(kDaemonPath, kDaemonInterface);
        connect(daemon, &QDBusPendingCallWatcher::finished, this, [this, load](QDBusPendingCallWatcher* d) {
            d->deleteLater();
            QDBusPendingReply<QVariantMap> answer = *d;
            // An error here does not fail the load: the new devices are still taken and onBattery_
            // keeps its last value.
            if (!answer.isError()) {
                load->onBattery = answer.value().value(QStringLiteral("OnBattery"));
                load->daemonAnswered = true;
            }
            finish(load);
        });
    });
}

void UPowerSource::finish(const std::shared_ptr<Load>& load) {
    // Each answer counts down once, failed ones too, or the load would never complete. Two devices
    // and the daemon go 3, 2, 1, 0, and only the last call passes.
    if (--load->remaining > 0 || load->generation != generation_)
        return;
    // All answers are in: the new picture replaces the old one at once, so no reading
    // ever mixes a new battery with an old charger state. A timed-out part keeps its
    // last value.
    if (load->failed)
        return;
    devices_ = load->devices;
    if (load->daemonAnswered)
        onBattery_ = load->onBattery;
    announce();
}

void UPowerSource::clear() {
    // Raised even when there is nothing to clear, so that a load still under way cannot bring the
    // old devices back.
    ++generation_;
    if (devices_.isEmpty() && !onBattery_.isValid())
        return;
    devices_.clear();
    onBattery_ = QVariant();
    announce();
}

void UPowerSource::announce() {
    if (announceQueued_ || !changed_)
        return;
    announceQueued_ = true;
    // The callback runs from the event loop, after the current handler has finished its changes.
    // With this object as context, it is dropped if the object is destroyed first.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Reset before the call, so that a change made during the callback queues another one.
            announceQueued_ = false;
            changed_();
        },
        Qt::QueuedConnection);
}

} // namespace kyrozand
