/*
 * Lets at most lines_ takes per window write and counts the rest, which expire() hands over once
 * when the window ends.
 */
#include "zand/LogBudget.h"

namespace zand {

std::uint64_t LogBudget::expire(Clock::time_point now) {
    if (!start_ || now < *start_ + window)
        return 0;
    start_.reset();
    written_ = 0;
    const std::uint64_t count = leftOut_;
    leftOut_ = 0;
    return count;
}

LogBudget::Take LogBudget::take(Clock::time_point now) {
    Take take;
    take.leftOut = expire(now);
    // A window starts at the first take after expiry, not at fixed intervals.
    if (!start_)
        start_ = now;
    if (written_ < lines_) {
        ++written_;
        take.write = true;
    } else {
        ++leftOut_;
    }
    return take;
}

std::optional<LogBudget::Clock::time_point> LogBudget::due() const {
    if (!start_ || leftOut_ == 0)
        return std::nullopt;
    return *start_ + window;
}

} // namespace zand
