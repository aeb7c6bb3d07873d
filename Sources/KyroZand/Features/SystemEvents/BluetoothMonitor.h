#pragma once

// Watches the paired Bluetooth devices: keeps the sorted names of those it knows to be
// connected and makes an event, at once, each time one connects or disconnects. Where
// connections cannot be watched it looks every 5 seconds instead.

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>

#include "Features/SystemEvents/BluetoothDeviceLayer.h"
#include "Features/SystemEvents/BluetoothEvent.h"

namespace kyrozand {

class MainScheduler;
class ScheduledWork;
class UserDefaults;

class BluetoothMonitor final : public QObject {
    Q_OBJECT
public:
    static inline const QString kLiveActivityKey = QStringLiteral("systemEvents.bluetoothLiveActivity");
    static constexpr std::chrono::milliseconds kPollInterval{5000};

    // The monitor of the running program, over BlueZ on the system bus.
    [[nodiscard]] static BluetoothMonitor& shared();

    BluetoothMonitor(BluetoothDeviceLayer& layer, UserDefaults& defaults, MainScheduler& scheduler,
                     QObject* parent = nullptr);
    ~BluetoothMonitor() override;

    // Begins watching once: the access state is asked first and the rest goes on from
    // its answer. Devices connected at the start make no event.
    void start();
    // Ends watching and forgets the connected devices; names, last event and the access
    // state stay readable.
    void stop();
    // Asks the access state again; `then` runs once the answer is in.
    void refreshPermissionState(std::function<void()> then = {});

    [[nodiscard]] bool started() const { return started_; }
    // Cleared by the settings pane before it starts the monitor over.
    void clearStarted() { started_ = false; }

    [[nodiscard]] const std::optional<BluetoothEvent>& lastEvent() const { return lastEvent_; }
    [[nodiscard]] std::optional<QDateTime> lastEventDate() const {
        return lastEvent_ ? std::optional<QDateTime>(lastEvent_->date) : std::nullopt;
    }
    [[nodiscard]] const QStringList& connectedDeviceNames() const { return connectedDeviceNames_; }
    [[nodiscard]] bool permissionDenied() const { return permissionDenied_; }
    [[nodiscard]] bool isPolling() const { return pollTimer_ != nullptr; }
    [[nodiscard]] bool isWatchingConnections() const { return connectNotification_ != nullptr; }

    // The name shown: the device's name, else its alias, else "Bluetooth Device".
    [[nodiscard]] static QString displayName(const BluetoothDevice& device);
    // The identity of a device: its address, else its alias, else "unknown-device".
    [[nodiscard]] static QString deviceKey(const BluetoothDevice& device);
    [[nodiscard]] static BluetoothDeviceKind deviceKind(quint32 classMajor, quint32 classMinor);
    // Names in code-point order of their canonical form, case-sensitive.
    [[nodiscard]] static QStringList sortedNames(QStringList names);

    // Whether the desktop's Bluetooth settings can be opened here.
    [[nodiscard]] static bool canOpenBluetoothPrivacySettings();
    static void openBluetoothPrivacySettings();

Q_SIGNALS:
    void changed();
    void eventEmitted(const kyrozand::BluetoothEvent& event);

private:
    void continueStart(quint64 generation);
    void seedConnectedDevices();
    void registerDisconnectNotification(const BluetoothDevice& device);
    void updateConnectedNames(const std::optional<std::vector<BluetoothDevice>>& paired = std::nullopt);
    void emitEvent(const BluetoothDevice& device, bool connected);
    void handleConnect(const BluetoothDevice& device);
    void handleDisconnect(const BluetoothDevice& device);
    void startPolling();
    void schedulePoll();
    void pollPairedDevices();
    [[nodiscard]] bool bluetoothLiveActivityEnabled() const;
    [[nodiscard]] std::vector<BluetoothDevice> pairedList() const;

    BluetoothDeviceLayer& layer_;
    UserDefaults& defaults_;
    MainScheduler& scheduler_;

    std::optional<BluetoothEvent> lastEvent_;
    QStringList connectedDeviceNames_;
    bool permissionDenied_ = false;
    bool started_ = false;
    quint64 generation_ = 0;
    std::unique_ptr<BluetoothDeviceLayer::Registration> connectNotification_;
    std::map<QString, std::unique_ptr<BluetoothDeviceLayer::Registration>> disconnectNotifications_;
    std::set<QString> knownConnected_;
    std::unique_ptr<ScheduledWork> pollTimer_;
};

} // namespace kyrozand
