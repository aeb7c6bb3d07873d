#pragma once

// Low Power Mode as the power-profiles daemon tells it: on while its active profile is
// "power-saver". The daemon answers under its current name where it owns it, else under
// its older name (as on Debian 12).

#include <QDBusConnection>
#include <QObject>
#include <QVariantMap>

#include <functional>

#include "Features/SystemEvents/PowerSource.h"

class QDBusMessage;

namespace kyrozand {

class PowerProfilesSource final : public QObject, public LowPowerModeSource {
    Q_OBJECT
public:
    // The bus's own limit: every call is asynchronous, and an answer that comes late (a
    // loaded machine's bus) is still used; only silence ends it.
    static constexpr int kCallTimeoutMs = 25000;

    explicit PowerProfilesSource(QDBusConnection bus, QObject* parent = nullptr);

    [[nodiscard]] bool isLowPowerModeEnabled() const override { return enabled_; }
    void watch(std::function<void()> firstAnswer, std::function<void()> changed) override;

private Q_SLOTS:
    void propertiesChanged(const QString& interface, const QVariantMap& changed,
                           const QStringList& invalidated, const QDBusMessage& message);

private:
    void query(int nameIndex);
    void learn(const QVariant& activeProfile);

    QDBusConnection bus_;
    std::function<void()> firstAnswer_;
    std::function<void()> changed_;
    bool enabled_ = false;
    bool answered_ = false;
    bool watching_ = false;
};

} // namespace kyrozand
