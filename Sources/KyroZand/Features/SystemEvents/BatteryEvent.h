#pragma once

#include <QMetaType>
#include <QString>

#include <optional>

namespace kyrozand {

// One thing that just happened to the power source, as the closed panel tells it.
struct BatteryEvent {
    enum class Kind { pluggedIn, unplugged, lowBattery, lowPowerModeChanged, chargedFull };

    Kind kind = Kind::chargedFull;
    int percentage = 0;   // pluggedIn, unplugged, lowBattery: the level that made the event
    bool enabled = false; // lowPowerModeChanged: the new state

    [[nodiscard]] static BatteryEvent pluggedIn(int percentage) {
        return {Kind::pluggedIn, percentage, false};
    }
    [[nodiscard]] static BatteryEvent unplugged(int percentage) {
        return {Kind::unplugged, percentage, false};
    }
    [[nodiscard]] static BatteryEvent lowBattery(int percentage) {
        return {Kind::lowBattery, percentage, false};
    }
    [[nodiscard]] static BatteryEvent lowPowerModeChanged(bool enabled) {
        return {Kind::lowPowerModeChanged, 0, enabled};
    }
    [[nodiscard]] static BatteryEvent chargedFull() { return {Kind::chargedFull, 0, false}; }

    // Equal when the kind and that kind's payload are equal.
    friend bool operator==(const BatteryEvent& a, const BatteryEvent& b) {
        if (a.kind != b.kind)
            return false;
        switch (a.kind) {
        case Kind::pluggedIn:
        case Kind::unplugged:
        case Kind::lowBattery:
            return a.percentage == b.percentage;
        case Kind::lowPowerModeChanged:
            return a.enabled == b.enabled;
        case Kind::chargedFull:
            return true;
        }
        return false;
    }
};

// One reading of the internal battery.
struct BatterySnapshot {
    bool hasBattery = false;
    int percentage = 100;
    bool isCharging = false;
    bool isPluggedIn = true;
    bool isCharged = false;
    std::optional<int> timeToFullMinutes;
    std::optional<int> timeToEmptyMinutes;

    friend bool operator==(const BatterySnapshot&, const BatterySnapshot&) = default;
};

} // namespace kyrozand

Q_DECLARE_METATYPE(kyrozand::BatteryEvent)
