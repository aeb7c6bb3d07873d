#pragma once

// The internal battery as UPower tells it on the system bus. What UPower says is kept
// here, from its answers and its change signals, so a reading answers at once and never
// waits on the bus. Without UPower (or without a system bus) there is no battery.

#include <QDBusConnection>
#include <QList>
#include <QObject>
#include <QVariantMap>

#include <functional>
#include <memory>

#include "Features/SystemEvents/PowerSource.h"

class QDBusMessage;
class QDBusObjectPath;
class QDBusServiceWatcher;

namespace kyrozand {

class UPowerSource final : public QObject, public PowerSource {
    Q_OBJECT
public:
    static inline const QString kService = QStringLiteral("org.freedesktop.UPower");
    // The bus's own limit: every call is asynchronous, and an answer that comes late (a
    // loaded machine's bus) is still used; only silence ends it.
    static constexpr int kCallTimeoutMs = 25000;

    struct Device {
        QString path;
        QVariantMap properties;
    };

    // The reading from UPower's devices (in its order) and the daemon's "OnBattery": the
    // first device of type battery (2) that powers the machine; anything missing or of
    // another type falls back to its default.
    [[nodiscard]] static BatterySnapshot snapshot(const QList<Device>& devices, const QVariant& onBattery);

    explicit UPowerSource(QDBusConnection bus, QObject* parent = nullptr);
    ~UPowerSource() override;

    [[nodiscard]] BatterySnapshot readSnapshot() const override;
    void watch(std::function<void()> changed) override;

private Q_SLOTS:
    void propertiesChanged(const QString& interface, const QVariantMap& changed,
                           const QStringList& invalidated, const QDBusMessage& message);
    void devicesChanged(const QDBusObjectPath& path);

private:
    struct Load;
    void reload();
    void finish(const std::shared_ptr<Load>& load);
    void clear();
    void announce();

    QDBusConnection bus_;
    std::function<void()> changed_;
    QDBusServiceWatcher* watcher_ = nullptr;
    QList<Device> devices_;
    QVariant onBattery_;
    quint64 generation_ = 0;
    bool announceQueued_ = false;
};

} // namespace kyrozand
