#pragma once

// Paired Bluetooth devices as BlueZ tells them on the system bus. Its objects are read
// once with GetManagedObjects and then kept up to date from its signals (the signal
// handlers never call out), so a look at the devices never waits on the bus. A refused
// GetManagedObjects (the bus policy denies us) is the "access denied" of this desktop.

#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QMap>
#include <QObject>
#include <QVariantMap>

#include <map>
#include <memory>
#include <vector>

#include "Features/SystemEvents/BluetoothDeviceLayer.h"

class QDBusMessage;

namespace kyrozand {

class BluezDeviceLayer final : public QObject, public BluetoothDeviceLayer {
    Q_OBJECT
public:
    using InterfaceMap = QMap<QString, QVariantMap>;
    using ManagedObjects = QMap<QDBusObjectPath, InterfaceMap>;

    static inline const QString kService = QStringLiteral("org.bluez");
    // The bus's own limit: every call is asynchronous, and an answer that comes late (a
    // loaded machine's bus) is still used; only silence ends it.
    static constexpr int kCallTimeoutMs = 25000;

    // A device from its object path and org.bluez.Device1 properties.
    [[nodiscard]] static BluetoothDevice device(const QString& path, const QVariantMap& properties);

    explicit BluezDeviceLayer(QDBusConnection bus, QObject* parent = nullptr);
    ~BluezDeviceLayer() override;

    void queryAccess(std::function<void(Access)> answered) override;
    [[nodiscard]] std::optional<std::vector<BluetoothDevice>> pairedDevices() const override;
    [[nodiscard]] std::optional<std::vector<BluetoothDevice>> connectedDevices() const override;
    [[nodiscard]] std::unique_ptr<Registration> registerForConnect(Handler handler) override;
    [[nodiscard]] std::unique_ptr<Registration> registerForDisconnect(const BluetoothDevice& device,
                                                                      Handler handler) override;

private Q_SLOTS:
    void interfacesAdded(const QDBusObjectPath& path,
                         const kyrozand::BluezDeviceLayer::InterfaceMap& interfaces);
    void interfacesRemoved(const QDBusObjectPath& path, const QStringList& interfaces);
    void propertiesChanged(const QString& interface, const QVariantMap& changed,
                           const QStringList& invalidated, const QDBusMessage& message);

private:
    struct Entry;
    void ensureWatching();
    void load(const ManagedObjects& objects);
    void serviceGone();
    void fireConnect(const QString& path);
    void fireDisconnect(const QString& path, const BluetoothDevice& device);

    QDBusConnection bus_;
    bool watching_ = false;
    bool present_ = false;
    std::map<QString, QVariantMap> devices_; // object path → Device1 properties
    std::vector<std::shared_ptr<Entry>> connectHandlers_;
    std::vector<std::shared_ptr<Entry>> disconnectHandlers_;
};

} // namespace kyrozand

Q_DECLARE_METATYPE(kyrozand::BluezDeviceLayer::InterfaceMap)
Q_DECLARE_METATYPE(kyrozand::BluezDeviceLayer::ManagedObjects)
