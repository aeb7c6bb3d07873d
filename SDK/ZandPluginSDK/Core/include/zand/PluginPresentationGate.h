#pragma once

// Accepts a key at most once per second: the host asks it, with the sending plugin's
// id, each time a plugin asks to be presented, and carries out only accepted requests.
//
// Time comes from a monotonic clock. A wall clock that is set back would otherwise
// leave every recorded time in the future and refuse a plugin's presentations until
// the wall clock caught up again.

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <unordered_map>

namespace zand {

class PluginPresentationGate {
public:
    using TimePoint = std::chrono::steady_clock::time_point;
    using Clock = std::function<TimePoint()>;

    static constexpr std::chrono::milliseconds minimumSpacing{1000};
    // Pruning starts when more keys than this are recorded...
    static constexpr std::size_t pruneAbove = 64;
    // ...and keeps the keys accepted less than this long ago.
    static constexpr std::chrono::seconds retention{60};

    explicit PluginPresentationGate(Clock clock = [] { return std::chrono::steady_clock::now(); })
        : clock_(std::move(clock)) {}

    // True when `key` is accepted now; a refused call leaves the gate unchanged.
    bool accept(const std::string& key) { return accept(key, clock_()); }
    bool accept(const std::string& key, TimePoint now);

    // When each key was last accepted.
    [[nodiscard]] const std::unordered_map<std::string, TimePoint>& latest() const { return latest_; }

private:
    Clock clock_;
    std::unordered_map<std::string, TimePoint> latest_;
};

} // namespace zand
