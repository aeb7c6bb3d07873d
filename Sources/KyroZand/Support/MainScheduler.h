#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace kyrozand {

// A piece of work waiting on the main thread. Destroying it cancels the work; the work
// never runs after that, and it is safe to destroy it from inside the work itself.
class ScheduledWork {
public:
    virtual ~ScheduledWork() = default;
};

// Runs work later on the main thread. The panels take their waits (the hover delay,
// the collapse check) from here so tests can drive time themselves.
class MainScheduler {
public:
    virtual ~MainScheduler() = default;
    [[nodiscard]] virtual std::unique_ptr<ScheduledWork> after(std::chrono::milliseconds delay,
                                                               std::function<void()> work) = 0;

    // Real time, through the Qt event loop.
    [[nodiscard]] static MainScheduler& system();
    // Real time for waits that may come a little late (up to 5 % of the wait), so the
    // system can group wake-ups: for repeating ticks, never for an end that must be met.
    [[nodiscard]] static MainScheduler& coarse();
};

} // namespace kyrozand
