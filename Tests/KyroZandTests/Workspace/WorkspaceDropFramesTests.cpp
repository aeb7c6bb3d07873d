/*
 * Checks where a dragged workspace item would land and what letting it go does to the layout. A
 * point and a map of named rectangles give the id of the zone under the point, or nothing; that
 * id, with the id of the dragged item, then changes the stage for one display. The two steps are
 * tested apart: the hit test on fixed rectangles, and the drop on a fresh stage with zone ids
 * written by hand.
 */
#include <gtest/gtest.h>

#include "Workspace/WorkspaceDropFrames.h"
#include "WorkspaceTestSupport.h"

using namespace kyrozand;
using namespace kyrozand::test;

namespace {

using Frames = WorkspaceDropFrames::Frames;

// The customize window: the rail list on the left, the editor's list on the right.
Frames customizeFrames() {
    // The "viewport:" entries clip the other zones and are not results themselves: (190, 20) lies
    // inside "viewport:rail" and still gives nothing. "empty" has a default QRectF without any
    // area, so no point can hit it.
    return Frames{
        {"viewport:rail", QRectF(0, 0, 200, 300)},
        {"viewport:tiles", QRectF(220, 0, 600, 500)},
        {"rail:builtin:home", QRectF(10, 10, 180, 40)},
        {"rail:builtin:media", QRectF(10, 290, 180, 40)}, // partly scrolled out
        {"tile:builtin:home", QRectF(230, 10, 150, 86)},
        {"add:builtin:calendar", QRectF(230, 300, 150, 86)},
        {"end", QRectF(230, 200, 580, 30)},
        {"remove", QRectF(230, 240, 580, 40)},
        {"empty", QRectF()},
    };
}

} // namespace

TEST(WorkspaceDropFramesTest, TheZoneUnderThePoint) {
    Frames frames = customizeFrames();
    // Overlaps, resolved by the first id in text order.
    frames["add:builtin:media"] = QRectF(230, 200, 100, 30);    // over "end"
    // "rail:" sorts before "tile:", so by text order alone this row would win at (240, 20). Only
    // the clip to "viewport:rail", which ends at x = 200, rules it out.
    frames["rail:builtin:calendar"] = QRectF(230, 10, 150, 40); // over a tile, but outside its viewport

    struct Case {
        QPointF point;
        std::optional<QString> expected;
    };
    const std::vector<Case> cases{
        {{20, 20}, QStringLiteral("rail:builtin:home")},
        {{10, 10}, QStringLiteral("rail:builtin:home")}, // top-left edge inside
        {{190, 20}, std::nullopt},                       // right edge outside
        {{20, 295}, QStringLiteral("rail:builtin:media")},
        {{20, 305}, std::nullopt},                         // below the rail's viewport
        {{240, 20}, QStringLiteral("tile:builtin:home")},  // the rail row there lies outside "viewport:rail"
        {{240, 210}, QStringLiteral("add:builtin:media")}, // "add:" sorts before "end"
        {{500, 210}, QStringLiteral("end")},
        {{500, 250}, QStringLiteral("remove")},
        {{240, 310}, QStringLiteral("add:builtin:calendar")},
        {{900, 10}, std::nullopt}, // outside every zone
        {{100, 400}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.point.x() << "," << c.point.y());
        // QRectF::contains counts a point on the right edge as inside, so the case at x = 190,
        // where the home row ends, needs a stricter test than that call.
        EXPECT_EQ(WorkspaceDropFrames::target(c.point, frames), c.expected);
    }
}

TEST(WorkspaceDropFramesTest, WithoutTheEditorOnlyRailRowsResolve) {
    Frames frames = customizeFrames();
    frames.erase("viewport:tiles");
    EXPECT_EQ(WorkspaceDropFrames::target({20, 20}, frames), QStringLiteral("rail:builtin:home"));
    // The frame of "end" is still in the map, but without "viewport:tiles" it cannot be hit.
    EXPECT_EQ(WorkspaceDropFrames::target({500, 210}, frames), std::nullopt);
    // The same holds for the rail: a row that contains the point does not resolve when
    // "viewport:rail" is missing.
    EXPECT_EQ(WorkspaceDropFrames::target({20, 20}, Frames{{"rail:builtin:home", QRectF(0, 0, 50, 50)}}),
              std::nullopt);
}

TEST(WorkspaceDropFramesTest, WhatEachDropDoesToTheLayout) {
    const QString K = QStringLiteral("builtin:home"), L = QStringLiteral("builtin:media"),
                  M = QStringLiteral("builtin:calendar"), N = QStringLiteral("builtin:automations");
    const QString flow = QStringLiteral("workflow:00000000-0000-4000-8000-000000000007");
    // The workflow is available without being pinned, so it shows up in the order only after a
    // drop adds it.
    const QStringList available{K, L, M, N, flow};

    struct Case {
        const char* name;
        QString item;
        std::optional<QString> target;
        QStringList shown;
    };
    // Starting from K, L, M shown (N hidden, the workflow not pinned).
    const std::vector<Case> cases{
        {"end", K, QStringLiteral("end"), {L, M, K}},
        {"empty placeholder", K, QStringLiteral("empty"), {L, M, K}},
        {"an add tile", K, QStringLiteral("add:builtin:automations"), {L, M, K}},
        {"before a tile", M, QStringLiteral("tile:builtin:home"), {M, K, L}},
        {"before a rail row", M, QStringLiteral("rail:builtin:media"), {K, M, L}},
        {"hidden item before a tile", N, QStringLiteral("tile:builtin:media"), {K, N, L, M}},
        {"hidden workflow at the end", flow, QStringLiteral("end"), {K, L, M, flow}},
        {"onto itself", K, QStringLiteral("tile:builtin:home"), {K, L, M}},
        {"before a hidden item", K, QStringLiteral("rail:builtin:automations"), {K, L, M}},
        {"remove", L, QStringLiteral("remove"), {K, M}},
        {"nowhere", L, std::nullopt, {K, L, M}},
    };
    // A drop before a shown item takes the dragged one out and puts it in front: M on the tile of
    // K turns K, L, M into M, K, L. "end", "empty" and "add:" zones append it, whatever item the
    // add zone names. The item itself, a hidden item or no target leaves the order as it was.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs its own stage, because a drop changes it.
        StageFixture fixture;
        fixture.stage.setVisible(N, kDisplay, false);
        WorkspaceDropFrames::drop(fixture.stage, c.item, c.target, kDisplay, available);
        // The order holds just the items shown on the display, so one comparison covers both
        // position and visibility, such as hidden N appearing where it was dropped.
        EXPECT_EQ(fixture.stage.ordered(available, kDisplay), c.shown);
        EXPECT_TRUE(fixture.stage.ordered(available, kOtherDisplay).contains(K)); // other displays untouched
    }
}

TEST(WorkspaceDropFramesTest, RemovingAWorkflowUnpinsIt) {
    StageFixture fixture;
    const QString flow = QStringLiteral("workflow:00000000-0000-4000-8000-000000000007");
    // Making a workflow visible pins it to the display, which is what the drop on "remove" has to
    // undo.
    fixture.stage.setVisible(flow, kDisplay, true);
    WorkspaceDropFrames::drop(fixture.stage, flow, QStringLiteral("remove"), kDisplay, {flow});
    EXPECT_TRUE(fixture.stage.pinnedWorkflows().value(kDisplay).isEmpty());
    // Unpinning is enough to hide a workflow; no entry may stay behind in the hidden list.
    EXPECT_TRUE(fixture.stage.hidden().value(kDisplay).isEmpty());
}
