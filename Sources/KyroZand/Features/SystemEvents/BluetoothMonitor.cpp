/*
 * Turns what a BluetoothDeviceLayer reports into a set of connected device keys, a sorted name
 * list and connect or disconnect events. start() asks for access and continueStart() goes on from
 * the answer: it seeds the set without events, then registers for connections or, failing that,
 * polls. Both routes compare against knownConnected_, so a device already in it makes no second
 * connect event. The set is updated before names are rebuilt and events sent, so listeners find
 * the new state. Names cover paired devices only, while the registered handlers report unpaired
 * ones as well.
 */
#include "Features/SystemEvents/BluetoothMonitor.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QPointer>

#include <algorithm>
#include <map>

#include "Features/SystemEvents/BluezDeviceLayer.h"
#include "Support/DesktopSettings.h"
#include "Support/MainScheduler.h"
#include "Support/SystemBus.h"
#include "Support/UserDefaults.h"

namespace kyrozand {

BluetoothMonitor& BluetoothMonitor::shared() {
    // Made once the system bus is connected (its users start then).
    static auto* layer = new BluezDeviceLayer(SystemBus::connection(), QCoreApplication::instance());
    static auto* monitor = new BluetoothMonitor(*layer, UserDefaults::shared(), MainScheduler::system(),
                                                QCoreApplication::instance());
    return *monitor;
}

BluetoothMonitor::BluetoothMonitor(BluetoothDeviceLayer& layer, UserDefaults& defaults,
                                   MainScheduler& scheduler, QObject* parent)
    : QObject(parent), layer_(layer), defaults_(defaults), scheduler_(scheduler) {}

BluetoothMonitor::~BluetoothMonitor() = default;

QString BluetoothMonitor::displayName(const BluetoothDevice& device) {
    if (device.name && !device.name->isEmpty())
        return *device.name;
    if (device.nameOrAddress && !device.nameOrAddress->isEmpty())
        return *device.nameOrAddress;
    return QStringLiteral("Bluetooth Device");
}

// An address that is present but empty still counts here, unlike in displayName(), which passes
// over empty strings. Devices with neither address nor alias share one key and so count as one
// device.
QString BluetoothMonitor::deviceKey(const BluetoothDevice& device) {
    if (device.address)
        return *device.address;
    if (device.nameOrAddress)
        return *device.nameOrAddress;
    return QStringLiteral("unknown-device");
}

BluetoothDeviceKind BluetoothMonitor::deviceKind(quint32 major, quint32 minor) {
    switch (major) {
    case 2:
        return BluetoothDeviceKind::phone;
    case 4:
        // Minors 5, 8 and 9 become speakers; the other minors of this major, 0 included, fall to
        // headphones.
        return (minor == 5 || minor == 8 || minor == 9) ? BluetoothDeviceKind::speaker
                                                        : BluetoothDeviceKind::headphones;
    case 5:
        // The keyboard bit is tested first, so minor 0x30, with both bits set, counts as a
        // keyboard. Without either bit the low four bits decide: 0x02 gives gamepad, 0x03 generic.
        if (minor & 0x10)
            return BluetoothDeviceKind::keyboard;
        if (minor & 0x20)
            return BluetoothDeviceKind::mouse;
        if ((minor & 0x0F) == 1 || (minor & 0x0F) == 2)
            return BluetoothDeviceKind::gamepad;
        return BluetoothDeviceKind::generic;
    case 7:
        return BluetoothDeviceKind::watch;
    default:
        return BluetoothDeviceKind::generic;
    }
}

// Compares whole code points, since QString's own order goes by UTF-16 units and puts characters
// above U+FFFF before U+E000 to U+FFFF. Normalizing makes composed and decomposed spellings
// compare equal, and the stable sort leaves such names in the order given. The names returned keep
// their own spelling.
QStringList BluetoothMonitor::sortedNames(QStringList names) {
    std::vector<std::pair<QList<uint>, QString>> keyed;
    keyed.reserve(names.size());
    for (const QString& name : names)
        keyed.emplace_back(name.normalized(QString::NormalizationForm_C).toUcs4(), name);
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    QStringList sorted;
    for (auto& entry : keyed)
        sorted.append(std::move(entry.second));
    return sorted;
}

bool BluetoothMonitor::canOpenBluetoothPrivacySettings() {
    return DesktopSettings::canOpen(DesktopSettings::Page::bluetooth);
}

void BluetoothMonitor::openBluetoothPrivacySettings() {
    DesktopSettings::open(DesktopSettings::Page::bluetooth);
}

bool BluetoothMonitor::bluetoothLiveActivityEnabled() const {
    // A setting that yields no boolean counts as on.
    return defaults_.boolean(kLiveActivityKey).value_or(true);
}

std::vector<BluetoothDevice> BluetoothMonitor::pairedList() const {
    // No Bluetooth service and no paired devices look the same to the callers.
    return layer_.pairedDevices().value_or(std::vector<BluetoothDevice>{});
}

void BluetoothMonitor::start() {
    if (started_)
        return;
    started_ = true;
    // If start, stop, start runs before the first answer, the count goes 1, 2, 3 and the answer
    // carrying 1 is dropped.
    const quint64 generation = ++generation_;
    refreshPermissionState([this, generation] { continueStart(generation); });
}

void BluetoothMonitor::continueStart(quint64 generation) {
    // A stop (or a newer start) while the answer was on its way wins.
    if (generation != generation_ || !started_)
        return;
    // started_ stays true after a denial, so a further start() does nothing until stop() or
    // clearStarted().
    if (permissionDenied_)
        return;
    // Seeding comes before registering, so a later report of a device that was already connected
    // makes no event.
    seedConnectedDevices();
    // A registration still held from an earlier start is let go first, so there is only
    // ever one.
    connectNotification_.reset();
    connectNotification_ =
        layer_.registerForConnect([this](const BluetoothDevice& device) { handleConnect(device); });
    if (!connectNotification_)
        startPolling();
}

void BluetoothMonitor::refreshPermissionState(std::function<void()> then) {
    // The layer may answer after this monitor is gone; the guard then drops the answer, and `then`
    // with it.
    QPointer<BluetoothMonitor> self(this);
    layer_.queryAccess([self, then = std::move(then)](BluetoothDeviceLayer::Access access) {
        if (!self)
            return;
        switch (access) {
        case BluetoothDeviceLayer::Access::denied:
            self->permissionDenied_ = true;
            break;
        case BluetoothDeviceLayer::Access::allowed:
        case BluetoothDeviceLayer::Access::notDetermined:
            self->permissionDenied_ = false;
            break;
        // The last known state stands, yet changed() and `then` still follow.
        case BluetoothDeviceLayer::Access::noAnswer:
            break;
        }
        Q_EMIT self->changed();
        if (then)
            then();
    });
}

void BluetoothMonitor::seedConnectedDevices() {
    // Every device connected now is watched for its going, paired or not: one that
    // connects later is, whatever its pairing, as the connect registration hears of every
    // device. Seeding the paired ones alone left an unpaired device connected before the
    // start without its "Disconnected".
    for (const BluetoothDevice& device : layer_.connectedDevices().value_or(std::vector<BluetoothDevice>{})) {
        knownConnected_.insert(deviceKey(device));
        registerDisconnectNotification(device);
    }
    updateConnectedNames(pairedList());
}

void BluetoothMonitor::registerDisconnectNotification(const BluetoothDevice& device) {
    const QString key = deviceKey(device);
    if (disconnectNotifications_.contains(key))
        return;
    auto registration =
        layer_.registerForDisconnect(device, [this](const BluetoothDevice& gone) { handleDisconnect(gone); });
    // A failed registration is not stored, so the device's next connection tries again.
    if (registration)
        disconnectNotifications_.emplace(key, std::move(registration));
}

// The poll passes its own list so that names and events come from the same snapshot; otherwise the
// layer is asked.
void BluetoothMonitor::updateConnectedNames(const std::optional<std::vector<BluetoothDevice>>& paired) {
    const std::vector<BluetoothDevice> list = paired ? *paired : pairedList();
    QStringList names;
    for (const BluetoothDevice& device : list)
        if (knownConnected_.contains(deviceKey(device)))
            names.append(displayName(device));
    connectedDeviceNames_ = sortedNames(names);
    Q_EMIT changed();
}

void BluetoothMonitor::emitEvent(const BluetoothDevice& device, bool connected) {
    // With the setting off lastEvent_ keeps its old value too, while the callers still maintain
    // the names and the known set.
    if (!bluetoothLiveActivityEnabled())
        return;
    BluetoothEvent event{displayName(device), connected, deviceKind(device.classMajor, device.classMinor),
                         QDateTime::currentDateTime()};
    lastEvent_ = event;
    Q_EMIT changed();
    Q_EMIT eventEmitted(event);
}

void BluetoothMonitor::handleConnect(const BluetoothDevice& device) {
    // Done even for a known device, which gives one whose earlier registration failed another
    // chance.
    registerDisconnectNotification(device);
    const QString key = deviceKey(device);
    if (knownConnected_.contains(key))
        return;
    knownConnected_.insert(key);
    updateConnectedNames();
    emitEvent(device, true);
}

void BluetoothMonitor::handleDisconnect(const BluetoothDevice& device) {
    const QString key = deviceKey(device);
    // Ending the registration that called us; the layer copes with that from inside.
    disconnectNotifications_.erase(key);
    // A device that goes away without having been known as connected ends here, with no event.
    if (knownConnected_.erase(key) == 0)
        return;
    updateConnectedNames();
    emitEvent(device, false);
}

void BluetoothMonitor::startPolling() {
    // A start after clearStarted() can find the timer still set; a second chain is not begun.
    if (pollTimer_)
        return;
    schedulePoll();
}

void BluetoothMonitor::schedulePoll() {
    pollTimer_ = scheduler_.after(kPollInterval, [this] {
        // The next turn is set before the poll, so a stop() called by a listener during the poll
        // clears it. Set afterwards, it would undo that stop.
        schedulePoll();
        pollPairedDevices();
    });
}

void BluetoothMonitor::pollPairedDevices() {
    const std::vector<BluetoothDevice> paired = pairedList();
    std::map<QString, BluetoothDevice> byKey;
    std::set<QString> connectedNow;
    for (const BluetoothDevice& device : paired) {
        const QString key = deviceKey(device);
        byKey.insert_or_assign(key, device);
        if (device.isConnected)
            connectedNow.insert(key);
    }
    std::vector<QString> appeared;
    std::vector<QString> gone;
    // Both ranges must be sorted, which std::set provides. With A and B known, and B and C
    // connected now, C has appeared and A is gone.
    std::set_difference(connectedNow.begin(), connectedNow.end(), knownConnected_.begin(),
                        knownConnected_.end(), std::back_inserter(appeared));
    std::set_difference(knownConnected_.begin(), knownConnected_.end(), connectedNow.begin(),
                        connectedNow.end(), std::back_inserter(gone));
    knownConnected_ = connectedNow;
    updateConnectedNames(paired);
    for (const QString& key : appeared)
        if (auto it = byKey.find(key); it != byKey.end())
            emitEvent(it->second, true);
    // Only devices still in the paired list can be looked up, so one unpaired since the last poll
    // leaves the set without an event.
    for (const QString& key : gone)
        if (auto it = byKey.find(key); it != byKey.end())
            emitEvent(it->second, false);
}

void BluetoothMonitor::stop() {
    if (!started_)
        return;
    started_ = false;
    // Makes an access answer still on its way out of date.
    ++generation_;
    connectNotification_.reset();
    disconnectNotifications_.clear();
    // Emptied so that the next start seeds from what is connected then.
    knownConnected_.clear();
    pollTimer_.reset();
}

} // namespace kyrozand
