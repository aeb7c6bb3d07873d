// The media's one frame clock: it ticks at the shortest interval asked for, gives each
// view its frames no more often than it asked, and the views moving together redraw in
// the same tick.

#include <gtest/gtest.h>

#include <QObject>

#include "Features/Media/MediaFrameClock.h"
#include "Media/MediaTestSupport.h"

namespace kyrozand::test {
namespace {

TEST(MediaFrameClock, TicksAtTheShortestIntervalAndFramesMovingViewsTogether) {
    MediaFrameClock& clock = MediaFrameClock::shared();
    QObject title, bars;
    std::vector<int> titleFrames, barFrames;
    int tick = 0;
    clock.subscribe(&bars, 50, [&] { barFrames.push_back(tick); });
    EXPECT_EQ(clock.interval(), 50);
    // The title asks first on each tick: its frames count the ticks.
    clock.unsubscribe(&bars);
    clock.subscribe(&title, 34, [&] { titleFrames.push_back(++tick); });
    clock.subscribe(&bars, 50, [&] { barFrames.push_back(tick); });
    EXPECT_EQ(clock.interval(), 34);
    spin(700);
    clock.unsubscribe(&title);
    EXPECT_EQ(clock.interval(), 50) << "the bars alone keep their own pace";
    clock.unsubscribe(&bars);
    EXPECT_EQ(clock.interval(), 0);
    EXPECT_FALSE(clock.isSubscribed(&bars));

    ASSERT_GE(titleFrames.size(), 5u);
    ASSERT_GE(barFrames.size(), 3u);
    // Fewer bar frames than ticks (34 ms apart is less than the 50 ms asked)...
    EXPECT_LT(barFrames.size(), titleFrames.size());
    // ...and every bar frame lands on a tick the title drew as well.
    for (int frame : barFrames)
        EXPECT_NE(std::find(titleFrames.begin(), titleFrames.end(), frame), titleFrames.end());
}

} // namespace
} // namespace kyrozand::test
