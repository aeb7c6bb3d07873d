/*
 * Checks a gate that accepts a key at most once per second and drops old keys when many have
 * gathered. Time comes from a clock moved by hand or from a time point passed to accept(), so
 * limits are met exactly without sleeping; the last test alone uses the default clock.
 */
#include <gtest/gtest.h>

#include "zand/PluginPresentationGate.h"

using namespace zand;
using namespace std::chrono_literals;

namespace {

// A monotonic clock that the test moves by hand.
struct ManualClock {
    PluginPresentationGate::TimePoint now{std::chrono::hours(1000)};
    // The function holds a pointer to this object, so the clock must outlive the gate and stay
    // where it is.
    PluginPresentationGate::Clock function() {
        return [this] { return now; };
    }
};

} // namespace

TEST(PluginPresentationGate, OncePerSecondPerKey) {
    ManualClock clock;
    PluginPresentationGate gate(clock.function());
    EXPECT_TRUE(gate.accept("a.b"));
    clock.now += 500ms;
    // A refused call does not restart the wait. If it did, the next call for this key, 500 ms
    // later, would be refused too.
    EXPECT_FALSE(gate.accept("a.b"));
    EXPECT_TRUE(gate.accept("c.d")); // keys do not affect one another
    clock.now += 500ms;              // exactly 1.0 s after the accepted call
    EXPECT_TRUE(gate.accept("a.b"));
    clock.now += 999999us;
    EXPECT_FALSE(gate.accept("a.b"));
    clock.now += 1us;
    EXPECT_TRUE(gate.accept("a.b"));
}

TEST(PluginPresentationGate, TimeBeforeTheRecordedOneWaitsAFullSecondPastIt) {
    PluginPresentationGate gate;
    const PluginPresentationGate::TimePoint t{100s};
    EXPECT_TRUE(gate.accept("k", t));
    // The earlier time is refused and not recorded. Had it replaced t, the next call would come
    // 10.999 s later and pass.
    EXPECT_FALSE(gate.accept("k", t - 10s));
    EXPECT_FALSE(gate.accept("k", t + 999ms));
    EXPECT_TRUE(gate.accept("k", t + 1s));
}

TEST(PluginPresentationGate, PruningKeepsTheLastMinute) {
    const PluginPresentationGate::TimePoint t{1000s};
    PluginPresentationGate gate;
    // 63 old keys plus edge and recent make 65. Nothing is pruned yet, because the old ones are
    // only 1.1 s older than the newest.
    for (int i = 0; i < 63; ++i)
        gate.accept("old" + std::to_string(i), t - 61s);
    gate.accept("edge", t - 60s);
    gate.accept("recent", t - 59900ms);
    ASSERT_EQ(gate.latest().size(), 65u);
    // Accepting a 66th key prunes: exactly 60.0 s old goes, 59.9 s old stays.
    EXPECT_TRUE(gate.accept("new", t));
    EXPECT_EQ(gate.latest().size(), 2u);
    EXPECT_TRUE(gate.latest().contains("recent"));
    EXPECT_TRUE(gate.latest().contains("new"));

    PluginPresentationGate old;
    // 64 keys are enough: the 65th brings the count above 64 and clears those older than a minute.
    for (int i = 0; i < 64; ++i)
        old.accept("old" + std::to_string(i), t - 61s);
    EXPECT_TRUE(old.accept("new", t));
    EXPECT_EQ(old.latest().size(), 1u);

    PluginPresentationGate busy;
    // All 65 keys lie within 64 ms, so none is old enough to go. Passing 64 starts a pruning but
    // does not cap the count.
    for (int i = 0; i < 65; ++i)
        EXPECT_TRUE(busy.accept("k" + std::to_string(i), t + std::chrono::milliseconds(i)));
    EXPECT_EQ(busy.latest().size(), 65u);
}

TEST(PluginPresentationGate, DefaultClockIsMonotonic) {
    PluginPresentationGate gate;
    EXPECT_TRUE(gate.accept("k"));
    EXPECT_FALSE(gate.accept("k"));
}
