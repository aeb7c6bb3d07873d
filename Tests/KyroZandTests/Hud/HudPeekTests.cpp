/*
 * Drives the peek by hand-moved time, so its hide can be pinned to the millisecond: visible after
 * 1499 ms, gone at 1500. The first tests each build a rig of their own and check how show, drag
 * and hide start, hold or cancel that delay. The symbol test is a plain table of inputs and
 * expected names. The last test works on the shared peek and wing providers instead, so it has to
 * put back the fields it disturbs.
 */
#include <gtest/gtest.h>

#include "Features/Hud/HUDWingLeftView.h"
#include "Features/Hud/HudFeature.h"
#include "Hud/HudTestSupport.h"
#include "Panel/WingProviders.h"

namespace kyrozand {
namespace {

using namespace std::chrono_literals;
using hudtest::HudRig;

TEST(HudPeek, EachShowKeepsThePeekForAnotherFullDelay) {
    HudRig rig;
    int appeared = 0;
    // Counts only the turns to visible; a hide reports false and adds nothing, so 1 means the peek
    // appeared once and stayed.
    QObject::connect(&rig.peek, &SneakPeekCoordinator::visibilityChanged,
                     [&](bool v) { appeared += v ? 1 : 0; });
    rig.peek.show(SneakPeekType::volume, 0.3F, HUDEventSource::external);
    rig.tick(1000ms);
    rig.peek.show(SneakPeekType::mute, 0.4F, HUDEventSource::internalControl);
    EXPECT_EQ(appeared, 1); // the second show only replaced type and value
    EXPECT_EQ(rig.peek.type(), SneakPeekType::mute);
    // This reaches 2499 ms after the first show, whose own hide was due at 1500, so the peek
    // survives only if the second show restarted the delay.
    rig.tick(1499ms);
    EXPECT_TRUE(rig.peek.visible());
    rig.tick(1ms);
    EXPECT_FALSE(rig.peek.visible());
}

TEST(HudPeek, LevelsAreClamped) {
    HudRig rig;
    // NaN has to come out as 0: it compares unequal even to itself, so a NaN let through would
    // fail the check below.
    const std::pair<float, float> cases[] = {{1.4F, 1.0F}, {-0.3F, 0.0F}, {0.25F, 0.25F}, {NAN, 0.0F}};
    for (auto [given, shown] : cases) {
        rig.peek.show(SneakPeekType::volume, given, HUDEventSource::external);
        EXPECT_EQ(rig.peek.value(), shown) << given;
    }
}

TEST(HudPeek, ADragHoldsThePeekAndReleaseHidesItLater) {
    HudRig rig;
    rig.peek.show(SneakPeekType::volume, 0.5F, HUDEventSource::external);
    rig.peek.setInteracting(true);
    // Forty times the normal delay, so a hide that was still pending would surely have run.
    rig.tick(60s);
    EXPECT_TRUE(rig.peek.visible());
    // A show normally starts the hide delay; during a drag it must not, or the peek would vanish
    // under the pointer.
    rig.peek.show(SneakPeekType::volume, 0.6F, HUDEventSource::internalControl); // a drag's own change
    rig.tick(60s);
    EXPECT_TRUE(rig.peek.visible());
    rig.peek.setInteracting(false);
    rig.tick(1499ms);
    EXPECT_TRUE(rig.peek.visible());
    rig.tick(1ms);
    EXPECT_FALSE(rig.peek.visible());
}

TEST(HudPeek, HideCancelsThePendingHide) {
    HudRig rig;
    rig.peek.show(SneakPeekType::volume, 0.5F, HUDEventSource::external);
    rig.tick(1000ms);
    rig.peek.hide();
    EXPECT_FALSE(rig.peek.visible());
    // The second show comes at 1200 ms. The checks fall at 2200, past the first show's 1500, and
    // at 2700, which is 1200 plus the full delay. A leftover first hide would close the peek
    // early.
    rig.tick(200ms);
    rig.peek.show(SneakPeekType::volume, 0.5F, HUDEventSource::external);
    rig.tick(1000ms); // past the first show's hide
    EXPECT_TRUE(rig.peek.visible());
    rig.tick(500ms);
    EXPECT_FALSE(rig.peek.visible());
}

TEST(HudPeek, ExternalChangesShowByDefault) {
    HudRig rig;
    EXPECT_TRUE(rig.peek.showsExternalChanges());
    // The same coordinator answers differently straight after the write, so the setting takes
    // effect without building a new one.
    rig.defaults.setBoolean(QString::fromLatin1(SneakPeekCoordinator::showOnExternalChangeKey), false);
    EXPECT_FALSE(rig.peek.showsExternalChanges());
}

TEST(HudWingSymbols, FollowKindLevelAndMute) {
    struct Case {
        SneakPeekType type;
        float level;
        bool muted;
        const char* symbol;
    };
    // Rows sit on both sides of the steps: brightness changes between 0.34 and 0.35, volume gets
    // its first wave at 0.01, its second by 0.34 and its third by 0.67. Mute wins over any volume
    // level, yet the brightness row with muted set still gets its sun.
    const Case cases[] = {
        {SneakPeekType::brightness, 0.34F, false, "sun.min.fill"},
        {SneakPeekType::brightness, 0.35F, true, "sun.max.fill"},
        {SneakPeekType::volume, 0.9F, true, "speaker.slash.fill"},
        {SneakPeekType::mute, 0.9F, true, "speaker.slash.fill"},
        {SneakPeekType::volume, 0.005F, false, "speaker.fill"},
        {SneakPeekType::volume, 0.01F, false, "speaker.wave.1.fill"},
        {SneakPeekType::volume, 0.2F, false, "speaker.wave.1.fill"},
        {SneakPeekType::volume, 0.34F, false, "speaker.wave.2.fill"},
        {SneakPeekType::volume, 0.5F, false, "speaker.wave.2.fill"},
        {SneakPeekType::volume, 0.67F, false, "speaker.wave.3.fill"},
        {SneakPeekType::mute, 0.5F, false, "speaker.wave.2.fill"}, // an unmute shows the level
    };
    for (const Case& c : cases)
        EXPECT_EQ(hudSymbolName(c.type, c.level, c.muted), QString::fromLatin1(c.symbol)) << c.level;
}

TEST(HudWings, ReplaceTheOtherWingsWhileThePeekShows) {
    WingProviders& wings = WingProviders::shared();
    // These objects outlive the test, so the fields are saved here and restored at the end. The
    // checks in between are EXPECTs, which carry on after a failure and so still reach the
    // restore.
    const auto saved = std::make_tuple(wings.peekVisible, wings.hudLeft, wings.hudRight);
    HudFeature::install();
    int changes = 0;
    const auto connection = QObject::connect(&wings, &WingProviders::changed, [&] { ++changes; });
    SneakPeekCoordinator& peek = SneakPeekCoordinator::shared();
    peek.show(SneakPeekType::volume, 0.5F, HUDEventSource::external);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(ClosedWingRules::left(wings.sources()).content, LeftWingContent::hudPeek);
    EXPECT_EQ(ClosedWingRules::right(wings.sources()).content, RightWingContent::hudPeek);
    EXPECT_TRUE(wings.hudLeft && wings.hudRight);
    peek.show(SneakPeekType::volume, 0.6F, HUDEventSource::external);
    EXPECT_EQ(changes, 1); // still showing: the wings stay and redraw themselves
    peek.hide();
    EXPECT_EQ(changes, 2);
    EXPECT_NE(ClosedWingRules::left(wings.sources()).content, LeftWingContent::hudPeek);
    // The lambda refers to the local counter, so it must be disconnected before that goes out of
    // scope.
    QObject::disconnect(connection);
    std::tie(wings.peekVisible, wings.hudLeft, wings.hudRight) = saved;
}

} // namespace
} // namespace kyrozand
