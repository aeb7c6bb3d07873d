#include <gtest/gtest.h>

#include "zand/LogBudget.h"

namespace zand {
namespace {

using namespace std::chrono_literals;
using Clock = LogBudget::Clock;

// A flood keeps its first lines, then the rest of its minute is one count, given once:
// by the next line after the minute, or by the timer when none comes.
TEST(LogBudget, AFloodKeepsItsFirstLinesThenACountPerMinute) {
    const Clock::time_point t0{};
    LogBudget budget(3);
    std::size_t written = 0;
    for (int i = 0; i < 1000; ++i) {
        const auto take = budget.take(t0 + std::chrono::milliseconds(i));
        written += take.write ? 1 : 0;
        EXPECT_EQ(take.leftOut, 0u);
    }
    EXPECT_EQ(written, 3u);
    EXPECT_EQ(budget.due(), t0 + 60s);
    EXPECT_EQ(budget.expire(t0 + 59s), 0u) << "the minute is still open";

    // The next line after the minute brings the count, and a new minute starts with it.
    const auto next = budget.take(t0 + 61s);
    EXPECT_TRUE(next.write);
    EXPECT_EQ(next.leftOut, 997u);
    EXPECT_EQ(budget.due(), std::nullopt) << "nothing left out of the new minute yet";
    EXPECT_TRUE(budget.take(t0 + 62s).write);
    EXPECT_TRUE(budget.take(t0 + 63s).write);
    EXPECT_FALSE(budget.take(t0 + 64s).write);
    EXPECT_FALSE(budget.take(t0 + 65s).write);

    // Without another line, the timer takes the count once the minute is over.
    EXPECT_EQ(budget.due(), t0 + 121s);
    EXPECT_EQ(budget.expire(t0 + 121s), 2u);
    EXPECT_EQ(budget.expire(t0 + 200s), 0u);
    EXPECT_EQ(budget.due(), std::nullopt);
}

TEST(LogBudget, QuietSourcesLoseNothing) {
    const Clock::time_point t0{};
    LogBudget budget(3);
    for (int minute = 0; minute < 5; ++minute)
        for (int i = 0; i < 3; ++i) {
            const auto take = budget.take(t0 + std::chrono::minutes(minute) + std::chrono::seconds(i));
            EXPECT_TRUE(take.write);
            EXPECT_EQ(take.leftOut, 0u);
        }
    EXPECT_EQ(budget.due(), std::nullopt);
}

} // namespace
} // namespace zand
