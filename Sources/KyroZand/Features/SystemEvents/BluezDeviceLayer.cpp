/*
 * Keeps a local copy of BlueZ's device objects, keyed by object path, and calls the registered
 * handlers when a device connects or goes. queryAccess() subscribes to the bus signals and then
 * loads the objects in one call; the signal slots keep the copy current from there. The device
 * lists are answered from that copy without asking the bus, so they are only useful once a reply
 * has been loaded. While present_ is false, lists and registrations come back as none.
 */
#include "Features/SystemEvents/BluezDeviceLayer.h"

#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>

namespace kyrozand {

namespace {

const QString kDeviceInterface = QStringLiteral("org.bluez.Device1");
const QString kObjectManager = QStringLiteral("org.freedesktop.DBus.ObjectManager");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");
const QString kConnected = QStringLiteral("Connected");

std::optional<QString> text(const QVariantMap& p, const QString& key) {
    // A missing key gives an invalid QVariant, which fails the type test, so absence becomes
    // nullopt while an empty string is kept as a value.
    const QVariant v = p.value(key);
    if (v.typeId() != QMetaType::QString)
        return std::nullopt;
    return v.toString();
}

bool flag(const QVariantMap& p, const QString& key) {
    const QVariant v = p.value(key);
    return v.typeId() == QMetaType::Bool && v.toBool();
}

bool underBluez(const QString& path) {
    // The slash in the prefix keeps out siblings such as /org/bluezfoo.
    return path == QLatin1String("/org/bluez") || path.startsWith(QLatin1String("/org/bluez/"));
}

} // namespace

// Shared by the handler list, the registration and the copies of the list being called. `alive`
// tells a running loop that the registration has ended since its copy was taken.
struct BluezDeviceLayer::Entry {
    Handler handler;
    QString path; // disconnect registrations only
    bool alive = true;
};

namespace {

class EntryRegistration final : public BluetoothDeviceLayer::Registration {
public:
    explicit EntryRegistration(std::function<void()> end) : end_(std::move(end)) {}
    // Destruction is what ends a registration: the callback marks the entry dead and takes it off
    // its list.
    ~EntryRegistration() override { end_(); }

private:
    std::function<void()> end_;
};

} // namespace

BluetoothDevice BluezDeviceLayer::device(const QString& path, const QVariantMap& p) {
    BluetoothDevice d;
    d.id = path;
    d.address = text(p, QStringLiteral("Address"));
    d.nameOrAddress = text(p, QStringLiteral("Alias"));
    d.name = text(p, QStringLiteral("Name"));
    const QVariant cls = p.value(QStringLiteral("Class"));
    // The minor sits in bits 2 to 7 and the major in bits 8 to 12: 0x2540 gives major 5 and minor
    // 0x10. Without a class both stay 0.
    if (cls.typeId() == QMetaType::UInt) {
        const quint32 value = cls.toUInt();
        d.classMajor = (value >> 8) & 0x1F;
        d.classMinor = (value >> 2) & 0x3F;
    }
    d.isConnected = flag(p, kConnected);
    return d;
}

BluezDeviceLayer::BluezDeviceLayer(QDBusConnection bus, QObject* parent)
    : QObject(parent), bus_(std::move(bus)) {
    // QtDBus must know these types before it can unpack the GetManagedObjects reply or deliver
    // InterfacesAdded.
    qDBusRegisterMetaType<InterfaceMap>();
    qDBusRegisterMetaType<ManagedObjects>();
}

BluezDeviceLayer::~BluezDeviceLayer() {
    for (const auto& entry : connectHandlers_)
        entry->alive = false;
    for (const auto& entry : disconnectHandlers_)
        entry->alive = false;
}

void BluezDeviceLayer::ensureWatching() {
    // watching_ stays false while the bus is down, so a later call tries again; once it is set,
    // the subscriptions are not repeated.
    if (watching_ || !bus_.isConnected())
        return;
    watching_ = true;
    // The empty path matches signals from any object of the service.
    bus_.connect(kService, QString(), kObjectManager, QStringLiteral("InterfacesAdded"), this,
                 SLOT(interfacesAdded(QDBusObjectPath, kyrozand::BluezDeviceLayer::InterfaceMap)));
    bus_.connect(kService, QString(), kObjectManager, QStringLiteral("InterfacesRemoved"), this,
                 SLOT(interfacesRemoved(QDBusObjectPath, QStringList)));
    // The signal's arguments do not carry the object path, so the slot also takes the QDBusMessage
    // to read it from.
    bus_.connect(kService, QString(), kProperties, QStringLiteral("PropertiesChanged"), this,
                 SLOT(propertiesChanged(QString, QVariantMap, QStringList, QDBusMessage)));
    auto* watcher = new QDBusServiceWatcher(kService, bus_, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(watcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString&, const QString&, const QString& newOwner) {
                // An empty new owner means the name has left the bus.
                if (newOwner.isEmpty()) {
                    serviceGone();
                    return;
                }
                // BlueZ (re)started: learn its objects afresh; what it had before is gone.
                present_ = true;
                // Nobody waits for this answer; the call is made for the load() it leads to.
                queryAccess({});
            });
}

void BluezDeviceLayer::queryAccess(std::function<void(Access)> answered) {
    // Subscribing before asking lets changes made after the snapshot arrive as signals.
    ensureWatching();
    // Here the answer comes before queryAccess() returns, while below it comes later, so callers
    // must be ready for both.
    if (!bus_.isConnected()) {
        if (answered)
            answered(Access::notDetermined);
        return;
    }
    const QDBusMessage get = QDBusMessage::createMethodCall(kService, QStringLiteral("/"), kObjectManager,
                                                            QStringLiteral("GetManagedObjects"));
    auto* call = new QDBusPendingCallWatcher(bus_.asyncCall(get, kCallTimeoutMs), this);
    connect(call, &QDBusPendingCallWatcher::finished, this,
            [this, answered = std::move(answered)](QDBusPendingCallWatcher* w) {
                w->deleteLater();
                QDBusPendingReply<ManagedObjects> reply = *w;
                Access access = Access::allowed;
                if (!reply.isError()) {
                    present_ = true;
                    // The copy is filled before `answered` runs, because the monitor seeds its
                    // connected devices from it in that callback.
                    load(reply.value());
                } else {
                    const QDBusError error = reply.error();
                    // QDBusError has no type for NameHasNoOwner, so it is matched by name and
                    // handled as ServiceUnknown.
                    switch (error.name() == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner")
                                ? QDBusError::ServiceUnknown
                                : error.type()) {
                    case QDBusError::AccessDenied:
                        // A refusal counts as the service being there, so the lists answer with
                        // what is held instead of none.
                        present_ = true;
                        access = Access::denied;
                        break;
                    case QDBusError::ServiceUnknown:
                    case QDBusError::Disconnected:
                        serviceGone();
                        access = Access::notDetermined;
                        break;
                    default:
                        // Timeouts and other errors leave present_ and devices_ as they were.
                        access = Access::noAnswer;
                        break;
                    }
                }
                if (answered)
                    answered(access);
            });
}

// Replaces the whole copy at once and keeps only objects with the device interface, so adapters
// drop out. It calls no handler, even for a device whose state differs from before.
void BluezDeviceLayer::load(const ManagedObjects& objects) {
    std::map<QString, QVariantMap> fresh;
    for (auto it = objects.begin(); it != objects.end(); ++it) {
        const auto device = it.value().find(kDeviceInterface);
        if (device != it.value().end())
            fresh.emplace(it.key().path(), device.value());
    }
    devices_ = std::move(fresh);
}

void BluezDeviceLayer::serviceGone() {
    present_ = false;
    // Every device goes with BlueZ: those still watched hear of it as a disconnection.
    const std::map<QString, QVariantMap> gone = std::move(devices_);
    // A moved-from map has no promised content, so it is cleared before a handler can lead back to
    // it.
    devices_.clear();
    for (const auto& [path, properties] : gone)
        fireDisconnect(path, device(path, properties));
}

std::optional<std::vector<BluetoothDevice>> BluezDeviceLayer::pairedDevices() const {
    if (!present_)
        return std::nullopt;
    std::vector<BluetoothDevice> paired;
    for (const auto& [path, properties] : devices_)
        if (flag(properties, QStringLiteral("Paired")))
            paired.push_back(device(path, properties));
    return paired;
}

std::optional<std::vector<BluetoothDevice>> BluezDeviceLayer::connectedDevices() const {
    if (!present_)
        return std::nullopt;
    std::vector<BluetoothDevice> connected;
    for (const auto& [path, properties] : devices_)
        if (flag(properties, kConnected))
            connected.push_back(device(path, properties));
    return connected;
}

std::unique_ptr<BluetoothDeviceLayer::Registration> BluezDeviceLayer::registerForConnect(Handler handler) {
    ensureWatching();
    // None here is what sends the monitor to polling.
    if (!present_)
        return nullptr;
    auto entry = std::make_shared<Entry>(Entry{std::move(handler), {}, true});
    connectHandlers_.push_back(entry);
    return std::make_unique<EntryRegistration>([this, entry] {
        // Clearing `alive` stops a loop already running over its own copy of the list; the erase
        // keeps the entry out of later ones.
        entry->alive = false;
        std::erase(connectHandlers_, entry);
    });
}

std::unique_ptr<BluetoothDeviceLayer::Registration>
BluezDeviceLayer::registerForDisconnect(const BluetoothDevice& d, Handler handler) {
    ensureWatching();
    // Only a path in the local copy can be watched, as the entry is matched by path when a device
    // goes.
    if (!present_ || !devices_.contains(d.id))
        return nullptr;
    auto entry = std::make_shared<Entry>(Entry{std::move(handler), d.id, true});
    disconnectHandlers_.push_back(entry);
    return std::make_unique<EntryRegistration>([this, entry] {
        entry->alive = false;
        std::erase(disconnectHandlers_, entry);
    });
}

void BluezDeviceLayer::fireConnect(const QString& path) {
    const auto found = devices_.find(path);
    if (found == devices_.end())
        return;
    const BluetoothDevice d = device(path, found->second);
    // Handlers may end registrations (their own too): call over a copy.
    const auto handlers = connectHandlers_;
    for (const auto& entry : handlers)
        if (entry->alive)
            entry->handler(d);
}

// The caller supplies the device because it may already be out of devices_ by now. Entries for
// other paths are passed over.
void BluezDeviceLayer::fireDisconnect(const QString& path, const BluetoothDevice& d) {
    const auto handlers = disconnectHandlers_;
    for (const auto& entry : handlers)
        if (entry->alive && entry->path == path)
            entry->handler(d);
}

void BluezDeviceLayer::interfacesAdded(const QDBusObjectPath& path, const InterfaceMap& interfaces) {
    const auto found = interfaces.find(kDeviceInterface);
    if (found == interfaces.end() || !underBluez(path.path()))
        return;
    devices_[path.path()] = found.value();
    // A device can appear already connected, and then no later change of Connected would announce
    // it.
    if (flag(found.value(), kConnected))
        fireConnect(path.path());
}

void BluezDeviceLayer::interfacesRemoved(const QDBusObjectPath& path, const QStringList& interfaces) {
    if (!interfaces.contains(kDeviceInterface))
        return;
    const auto found = devices_.find(path.path());
    if (found == devices_.end())
        return;
    // Built before the erase, which invalidates `found`. Erasing before the call keeps the device
    // out of any list a handler asks for. An unconnected device is reported too, and the monitor
    // ignores it if it did not know it.
    const BluetoothDevice d = device(found->first, found->second);
    devices_.erase(found);
    fireDisconnect(path.path(), d);
}

void BluezDeviceLayer::propertiesChanged(const QString& interface, const QVariantMap& changed,
                                         const QStringList& invalidated, const QDBusMessage& message) {
    const QString path = message.path();
    if (interface != kDeviceInterface || !underBluez(path))
        return;
    const auto found = devices_.find(path);
    if (found == devices_.end())
        return;
    // Read before merging, since old and new are compared below: true to true, or a change to some
    // other property, calls nobody.
    const bool wasConnected = flag(found->second, kConnected);
    for (auto it = changed.begin(); it != changed.end(); ++it)
        found->second.insert(it.key(), it.value());
    // An invalidated property comes without its new value. If it is Connected, flag() then reads
    // false and a connected device counts as disconnected.
    for (const QString& key : invalidated)
        found->second.remove(key);
    const bool isConnected = flag(found->second, kConnected);
    if (!wasConnected && isConnected)
        fireConnect(path);
    else if (wasConnected && !isConnected)
        fireDisconnect(path, device(path, found->second));
}

} // namespace kyrozand
