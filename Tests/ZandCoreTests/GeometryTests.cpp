/*
 * Checks the arithmetic that places the notch, the shelf and the module stage, using made-up
 * screens and no display. Screen facts or layout requests go in, and the resulting frames and
 * sizes are compared with worked-out numbers. The tests do not depend on each other's order.
 * Coordinates have their origin at the bottom left, so a panel hanging from the top edge has y
 * equal to the screen's top minus its height.
 */
#include <gtest/gtest.h>

#include "ZandCore/ModuleStageGeometry.h"
#include "ZandCore/NotchGeometry.h"
#include "ZandCore/ShelfGeometry.h"

using namespace zand;

namespace {

const Rect kLaptop{0, 0, 1512, 982};

// The visible frame stops `band` points below the top, as under a menu bar. A negative band makes
// it reach above the screen. The inset and side areas keep their defaults.
ScreenFacts noNotchScreen(double band) {
    ScreenFacts s;
    s.frame = Rect{0, 0, 1920, 1080};
    s.visibleFrame = Rect{0, 0, 1920, 1080 - band};
    return s;
}

} // namespace

TEST(NotchGeometry, MeasuresTheHousingFromTheAuxiliaryAreas) {
    ScreenFacts s;
    s.frame = kLaptop;
    s.visibleFrame = Rect{0, 0, 1512, 945};
    s.safeAreaTop = 37;
    s.auxiliaryTopLeftArea = Rect{0, 945, 663, 37};
    s.auxiliaryTopRightArea = Rect{849, 945, 664, 37};
    const NotchGeometry g = NotchGeometry::forScreen(s);
    // The width is the screen's less both side areas: 1512 - 663 - 664 = 185. The gap between
    // their facing edges would give 849 - 663 = 186, so this value tells the two ways of measuring
    // apart.
    EXPECT_EQ(g.notchWidth, 185);
    EXPECT_EQ(g.notchHeight, 37);
    EXPECT_TRUE(g.hasNotch);
    EXPECT_EQ(g.frame, kLaptop);

    // A housing whose side areas are not reported is taken as 200 wide.
    for (int missing = 0; missing < 2; ++missing) {
        // A fresh copy in each pass, so exactly one of the two areas is missing.
        ScreenFacts partial = s;
        (missing == 0 ? partial.auxiliaryTopLeftArea : partial.auxiliaryTopRightArea).reset();
        const NotchGeometry p = NotchGeometry::forScreen(partial);
        EXPECT_EQ(p.notchWidth, 200);
        EXPECT_EQ(p.notchHeight, 37);
        EXPECT_TRUE(p.hasNotch);
    }
}

TEST(NotchGeometry, WithoutAHousingTheMenuBandIsHeldBetween24And38) {
    const struct {
        double band;
        double height;
    } cases[] = {{25, 25}, {0, 24}, {50, 38}, {38, 38}, {24, 24}, {-10, 24}};
    for (const auto& c : cases) {
        const NotchGeometry g = NotchGeometry::forScreen(noNotchScreen(c.band));
        EXPECT_FALSE(g.hasNotch) << c.band;
        EXPECT_EQ(g.notchWidth, 196) << c.band;
        EXPECT_EQ(g.notchHeight, c.height) << c.band;
    }
    // A negative inset is no housing either.
    ScreenFacts s = noNotchScreen(30);
    s.safeAreaTop = -5;
    EXPECT_FALSE(NotchGeometry::forScreen(s).hasNotch);
}

// Closed, the width is the notch plus two wings, 185 + 2 * 70 = 325, centred at 756 - 162.5 =
// 593.5, and the height is 37 + 8 = 45. Open, the top inset is added to the requested height, 400
// + 37 = 437, so y is 982 - 437 = 545. In the last row 20 - 24 is negative, so the height stays at
// 1 and the content inset is held to that as well.
TEST(ShelfGeometry, LayoutTable) {
    const struct {
        const char* name;
        ShelfGeometry::LayoutRequest request;
        ShelfLayout expected;
    } cases[] = {
        {"closed around a housing",
         {.screen = kLaptop, .safeTop = 37, .notchWidth = 185, .expanded = false, .wingWidth = 70},
         {{593.5, 937, 325, 45}, 0}},
        {"open below the housing and menu bar",
         {.screen = kLaptop,
          .safeTop = 37,
          .notchWidth = 185,
          .expanded = true,
          .openWidth = 760,
          .openHeight = 400,
          .wingWidth = 70,
          .visibleFrame = Rect{0, 0, 1512, 945},
          .menuBarHeight = 24},
         {{376, 545, 760, 437}, 37}},
        {"closed width floor of 210",
         {.screen = kLaptop, .safeTop = 37, .notchWidth = 180, .wingWidth = 10},
         {{651, 937, 210, 45}, 0}},
        {"closed without a housing is 28 high",
         {.screen = kLaptop, .safeTop = 0, .notchWidth = 196, .wingWidth = 40},
         {{618, 954, 276, 28}, 0}},
        {"closed with a negative inset counts it as 0",
         {.screen = kLaptop, .safeTop = -6, .notchWidth = 196, .wingWidth = 40},
         {{618, 954, 276, 28}, 0}},
        {"open too high is cut to the screen minus 24",
         {.screen = Rect{0, 0, 1000, 300},
          .safeTop = 37,
          .expanded = true,
          .openWidth = 700,
          .openHeight = 400,
          .menuBarHeight = 24},
         {{150, 24, 700, 276}, 37}},
        {"open with no visible frame uses the screen frame",
         {.screen = kLaptop,
          .safeTop = 0,
          .expanded = true,
          .openWidth = 760,
          .openHeight = 400,
          .menuBarHeight = 24},
         {{376, 558, 760, 424}, 24}},
        {"open wider than the screen is cut to the screen minus 24",
         {.screen = Rect{100, 200, 800, 700}, .expanded = true, .openWidth = 3840, .openHeight = 300},
         {{112, 600, 776, 300}, 0}},
        {"closed on a screen narrower than 234 drops below 210",
         {.screen = Rect{0, 0, 200, 100}, .safeTop = 0, .notchWidth = 196, .wingWidth = 40},
         {{12, 72, 176, 28}, 0}},
        {"a band taller than the screen caps the inset and the content inset",
         {.screen = Rect{0, 0, 400, 20},
          .expanded = true,
          .openWidth = 300,
          .openHeight = 10,
          .menuBarHeight = 50},
         {{50, 19, 300, 1}, 1}},
    };
    for (const auto& c : cases) {
        const ShelfLayout got = ShelfGeometry::layout(c.request);
        EXPECT_EQ(got, c.expected) << c.name << ": got (" << got.frame.x << ", " << got.frame.y << ", "
                                   << got.frame.width << ", " << got.frame.height << ") inset "
                                   << got.contentTopInset;
    }
}

// The three bands are the screen's top less the visible frame's top, the safe area and the menu
// bar: 982 - 945 = 37 beats 32 and 24. When all are negative, as with 982 - 1000 = -18, the result
// is 0.
TEST(ShelfGeometry, ExpandedTopInsetTakesTheLargestBandCappedAtTheScreen) {
    EXPECT_EQ(ShelfGeometry::expandedTopInset(kLaptop, Rect{0, 0, 1512, 945}, 32, 24), 37);
    EXPECT_EQ(ShelfGeometry::expandedTopInset(kLaptop, kLaptop, 32, 24), 32);
    EXPECT_EQ(ShelfGeometry::expandedTopInset(kLaptop, kLaptop, 0, 24), 24);
    EXPECT_EQ(ShelfGeometry::expandedTopInset(kLaptop, Rect{0, 0, 1512, 1000}, -3, -1), 0);
    EXPECT_EQ(ShelfGeometry::expandedTopInset(Rect{0, 0, 100, 10}, Rect{0, 0, 100, 10}, 37, 0), 10);
}

TEST(ShelfGeometry, HoverStaysWithin2PointsOfTheClosedFrame) {
    const Rect closed{593.5, 937, 325, 45};
    const Rect open{376, 545, 760, 437};
    const Rect farAway{0, 0, 10, 10};
    // A true first argument keeps the shelf open even with the pointer far from both frames.
    EXPECT_TRUE(ShelfGeometry::keepsHoverOpen(true, {5000, 5000}, farAway, closed));
    EXPECT_TRUE(ShelfGeometry::keepsHoverOpen(false, {700, 600}, open, closed));
    // Left of the closed frame: 1 point out is still hovering, 3 points out is not.
    EXPECT_TRUE(ShelfGeometry::keepsHoverOpen(false, {592.5, 950}, farAway, closed));
    EXPECT_FALSE(ShelfGeometry::keepsHoverOpen(false, {590.5, 950}, farAway, closed));
    // Maximum edges are outside: the grown frame ends at x = 920.5 and y = 984.
    EXPECT_TRUE(ShelfGeometry::keepsHoverOpen(false, {920.4, 950}, farAway, closed));
    EXPECT_FALSE(ShelfGeometry::keepsHoverOpen(false, {920.5, 950}, farAway, closed));
    EXPECT_FALSE(ShelfGeometry::keepsHoverOpen(false, {700, 984}, farAway, closed));
    // The minimum corner is inside: 593.5 - 2 = 591.5 and 937 - 2 = 935.
    EXPECT_TRUE(ShelfGeometry::keepsHoverOpen(false, {591.5, 935}, farAway, closed));
    // The open frame also excludes its maximum edge, 376 + 760 = 1136, and is not grown by 2
    // points.
    EXPECT_FALSE(ShelfGeometry::keepsHoverOpen(false, {1136, 600}, open, Rect{}));
}

// In all but the last row the panel is the stage plus 72 points across and 100 down. Width 900
// leaves 828, whose 16:9 height is 465.75, giving 565.75. The panel may use the screen less 24:
// 700 - 24 = 676 leaves 576 for the stage, hence 1024 + 72 = 1096 wide.
TEST(ModuleStageGeometry, KeepsTheStageAt16By9) {
    const struct {
        Size screen;
        double safeTop;
        double preferredWidth;
        Size expected;
    } cases[] = {
        {{1512, 982}, 32, 760, {900, 565.75}},
        {{1512, 982}, 37, 2000, {1488, 896.5}},
        // Height-limited: the panel gets narrower than preferred.
        {{3000, 700}, 0, 2400, {72 + 576 * 16.0 / 9.0, 676}},
        // A negative inset counts as 0.
        {{1512, 982}, -10, 760, {900, 565.75}},
        // A screen narrower than 900 wins over the floor.
        {{800, 982}, 0, 760, {776, 496}},
        // Degenerate screens keep at least one point of everything.
        {{10, 10}, 0, 760, {1, 1}},
    };
    for (const auto& c : cases) {
        const Size got = ModuleStageGeometry::size(c.screen, c.safeTop, c.preferredWidth);
        // Equal within a few units in the last place, as 16 / 9 has no exact binary value.
        EXPECT_DOUBLE_EQ(got.width, c.expected.width) << c.screen.width << "x" << c.screen.height;
        EXPECT_DOUBLE_EQ(got.height, c.expected.height) << c.screen.width << "x" << c.screen.height;
    }
}
