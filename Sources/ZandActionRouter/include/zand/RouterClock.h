#pragma once

// The router never reads a clock itself: every caller hands it the current time.
// That time has two readings because they answer different questions. Dates that are
// stored or shown (when a run was created) are wall time; windows, deadlines and
// lifetimes are measured on the monotonic clock, so a wall clock that is set back
// cannot hold a participant in its rate window and one set forward cannot expire
// every run at once.

#include <chrono>
#include <functional>

#include "zand/Json.h"

namespace zand {

using MonotonicClock = std::chrono::steady_clock;
using MonotonicTime = MonotonicClock::time_point;

struct RouterTime {
    Date wall;
    MonotonicTime monotonic;
};

// `seconds` after `time`; callers pass finite, validated spans only.
[[nodiscard]] inline MonotonicTime monotonicAfter(MonotonicTime time, double seconds) {
    return time +
           std::chrono::duration_cast<MonotonicClock::duration>(std::chrono::duration<double>(seconds));
}

[[nodiscard]] inline double secondsBetween(MonotonicTime from, MonotonicTime to) {
    return std::chrono::duration<double>(to - from).count();
}

// Where the owner of the router takes its readings from; tests put a hand-moved clock
// in its place.
struct RouterClock {
    std::function<Date()> wall;
    std::function<MonotonicTime()> monotonic;

    [[nodiscard]] RouterTime now() const { return RouterTime{wall(), monotonic()}; }

    [[nodiscard]] static RouterClock system() {
        return RouterClock{[] { return Date::now(); }, [] { return MonotonicClock::now(); }};
    }
};

} // namespace zand
