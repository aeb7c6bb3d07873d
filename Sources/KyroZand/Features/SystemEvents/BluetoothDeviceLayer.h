#pragma once

// What the Bluetooth monitor needs of the system: the paired devices, one registration
// for connections, one per device for its disconnection, and whether we may look at
// Bluetooth at all. BlueZ stands behind it in the program; tests stand in with a plain
// object.

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace kyrozand {

struct BluetoothDevice {
    QString id; // the layer's own handle (BlueZ: the object path)
    std::optional<QString> address;
    std::optional<QString> nameOrAddress;
    std::optional<QString> name;
    quint32 classMajor = 0;
    quint32 classMinor = 0;
    bool isConnected = false;
};

class BluetoothDeviceLayer {
public:
    enum class Access {
        allowed,
        denied,        // the system refuses us
        notDetermined, // no Bluetooth service to ask
        noAnswer,      // it did not answer in time: keep what was known
    };

    // Destroying a registration ends it; it is never called after that.
    class Registration {
    public:
        virtual ~Registration() = default;
    };
    using Handler = std::function<void(const BluetoothDevice& device)>;

    virtual ~BluetoothDeviceLayer() = default;

    // Asks whether we may look; `answered` runs on the main thread, possibly later.
    virtual void queryAccess(std::function<void(Access)> answered) = 0;
    // The paired devices as known now; none when there is no Bluetooth service.
    [[nodiscard]] virtual std::optional<std::vector<BluetoothDevice>> pairedDevices() const = 0;
    // The devices connected now, paired or not (a device may connect without pairing, as
    // many low-energy ones do); none when there is no Bluetooth service.
    [[nodiscard]] virtual std::optional<std::vector<BluetoothDevice>> connectedDevices() const = 0;
    // Calls `handler` for each device that connects from now on; none when that cannot be
    // watched (no Bluetooth service), so the caller polls.
    [[nodiscard]] virtual std::unique_ptr<Registration> registerForConnect(Handler handler) = 0;
    // Calls `handler` once `device` disconnects or goes away; none when that cannot be
    // watched.
    [[nodiscard]] virtual std::unique_ptr<Registration> registerForDisconnect(const BluetoothDevice& device,
                                                                              Handler handler) = 0;
};

} // namespace kyrozand
