#pragma once

// What the battery monitor needs of the system: a reading of the internal battery with
// a signal when any power source changed, and the power-saving state with its own
// signal. UPower and the power-profiles daemon stand behind them in the program; tests
// stand in with plain objects.

#include <functional>

#include "Features/SystemEvents/BatteryEvent.h"

namespace kyrozand {

class PowerSource {
public:
    virtual ~PowerSource() = default;
    // Answers at once from what is known; the default snapshot when no battery is known.
    [[nodiscard]] virtual BatterySnapshot readSnapshot() const = 0;
    // Starts watching; `changed` then runs on the main thread, at most once per turn of
    // the event loop, after one or more power sources changed.
    virtual void watch(std::function<void()> changed) = 0;
};

class LowPowerModeSource {
public:
    virtual ~LowPowerModeSource() = default;
    [[nodiscard]] virtual bool isLowPowerModeEnabled() const = 0;
    // Starts watching. `firstAnswer` runs once when the state is first learnt (it is not
    // a change), `changed` after each later switch; both on the main thread.
    virtual void watch(std::function<void()> firstAnswer, std::function<void()> changed) = 0;
};

} // namespace kyrozand
