#pragma once

// How much one source of lines that the program does not write itself (plugin pages,
// plugin processes) may put in the program's log: the first lines of each minute as
// they come, then only a count of the rest, once that minute is over. A page in a loop
// then costs the log a few lines a minute rather than thousands a second.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace zand {

class LogBudget {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::size_t defaultLines = 20;
    static constexpr std::chrono::seconds window{60};

    explicit LogBudget(std::size_t lines = defaultLines) : lines_(lines) {}

    struct Take {
        bool write = false;      // the line that came now goes into the log
        std::uint64_t leftOut = 0; // lines of a minute that ended, to be counted first
    };
    // A line comes at `now`.
    [[nodiscard]] Take take(Clock::time_point now);

    // Lines left out in a minute that has ended by `now` (0 when none or still open);
    // each count is given once.
    [[nodiscard]] std::uint64_t expire(Clock::time_point now);

    // When the open minute ends, while it has lines left out (for a timer).
    [[nodiscard]] std::optional<Clock::time_point> due() const;

private:
    std::size_t lines_;
    std::optional<Clock::time_point> start_;
    std::size_t written_ = 0;
    std::uint64_t leftOut_ = 0;
};

} // namespace zand
