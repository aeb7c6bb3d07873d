#pragma once

// Watches the internal battery and the power-saving mode and turns their changes into
// battery events: plugged in, unplugged, low battery (20 % and 10 %), fully charged and
// Low Power Mode switched. Events leave one at a time, at least a second apart, so each
// gets its moment beside the notch; at most 16 wait, so a flapping charger cannot keep
// replaying stale events for minutes.

#include <QObject>
#include <QString>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <set>

#include "Features/SystemEvents/BatteryEvent.h"

namespace kyrozand {

class LowPowerModeSource;
class MainScheduler;
class PowerSource;
class ScheduledWork;
class UserDefaults;

class BatteryMonitor final : public QObject {
    Q_OBJECT
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    static constexpr std::size_t kMaxPendingEvents = 16;
    static inline const QString kLowBatteryAlertsKey = QStringLiteral("systemEvents.lowBatteryAlerts");
    static inline const QString kBatteryLiveActivityKey = QStringLiteral("batteryLiveActivity");

    // The monitor of the running program, over UPower and the power-profiles daemon on
    // the system bus.
    [[nodiscard]] static BatteryMonitor& shared();

    BatteryMonitor(PowerSource& power, LowPowerModeSource& lowPower, UserDefaults& defaults,
                   MainScheduler& scheduler, Clock clock, QObject* parent = nullptr);
    ~BatteryMonitor() override;

    // Begins watching; a second call does nothing. Nothing is announced for the state
    // found at the start.
    void start();

    [[nodiscard]] int percentage() const { return percentage_; }
    [[nodiscard]] bool isCharging() const { return isCharging_; }
    [[nodiscard]] bool isPluggedIn() const { return isPluggedIn_; }
    [[nodiscard]] bool isCharged() const { return isCharged_; }
    [[nodiscard]] bool isLowPowerMode() const { return isLowPowerMode_; }
    [[nodiscard]] std::optional<int> timeRemainingMinutes() const { return timeRemainingMinutes_; }
    [[nodiscard]] bool hasBattery() const { return hasBattery_; }
    [[nodiscard]] const std::optional<BatteryEvent>& lastEvent() const { return lastEvent_; }
    [[nodiscard]] std::optional<std::chrono::steady_clock::time_point> lastEventDate() const {
        return lastEventDate_;
    }
    // What just happened, in words ("Charging", "Low Battery", …); empty before any event.
    [[nodiscard]] QString eventStatusText() const;
    [[nodiscard]] std::size_t pendingEventCount() const { return pending_.size(); }

    [[nodiscard]] static QString statusText(const std::optional<BatteryEvent>& event, bool isCharging);

Q_SIGNALS:
    // A published value was assigned.
    void changed();
    // An event left the queue; `lastEvent` already holds it.
    void eventEmitted(const kyrozand::BatteryEvent& event);

private:
    void refresh(bool emitEvents);
    void handleLowPowerModeChange();
    void enqueue(const BatteryEvent& event);
    void drainQueue();
    void emitNext();
    [[nodiscard]] bool batteryLiveActivity() const;
    [[nodiscard]] bool lowBatteryAlertsEnabled() const;

    PowerSource& power_;
    LowPowerModeSource& lowPower_;
    UserDefaults& defaults_;
    MainScheduler& scheduler_;
    Clock clock_;

    int percentage_ = 100;
    bool isCharging_ = false;
    bool isPluggedIn_ = true;
    bool isCharged_ = false;
    bool isLowPowerMode_ = false;
    std::optional<int> timeRemainingMinutes_;
    bool hasBattery_ = false;
    std::optional<BatteryEvent> lastEvent_;
    std::optional<std::chrono::steady_clock::time_point> lastEventDate_;

    bool started_ = false;
    std::optional<BatterySnapshot> previousSnapshot_;
    std::set<int> firedLowThresholds_;
    bool didAnnounceFull_ = false;
    std::deque<BatteryEvent> pending_;
    std::unique_ptr<ScheduledWork> drain_;
    std::optional<std::chrono::steady_clock::time_point> lastEmitDate_;
};

} // namespace kyrozand
