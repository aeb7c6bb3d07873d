#include <gtest/gtest.h>

#include "Workspace/WorkspaceStageLayout.h"

using namespace kyrozand;

TEST(WorkspaceStageLayoutTest, StageKeepsSixteenByNineWithinTheRoomLeft) {
    struct Case {
        double W, H;
        double stageWidth;
    };
    const std::vector<Case> cases{
        {1000, 400, 370.0 * 16 / 9}, // height decides: (400 − 30) × 16/9
        {500, 400, 464},             // width decides: 500 − 24 − 12
        {1000, 31, 16.0 / 9},        // one point of height left
        {1000, 30, 16.0 / 9},        // too low for the status row
        {1000, 0, 16.0 / 9},
        {20, 400, 1}, // no width left
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.W << "×" << c.H);
        const auto layout = WorkspaceStageLayout::compute(QSizeF(c.W, c.H), QStringLiteral("left"));
        EXPECT_DOUBLE_EQ(layout.stage.width(), c.stageWidth);
        EXPECT_DOUBLE_EQ(layout.stage.height(), c.stageWidth / (16.0 / 9));
        EXPECT_LE(layout.stage.width(), std::max(c.W - 36, 1.0));
        if (c.H >= 31) {
            EXPECT_LE(layout.stage.height(), c.H - 30 + 1e-9);
        }
        EXPECT_DOUBLE_EQ(layout.strip.height(), layout.stage.height() + 30);
        EXPECT_DOUBLE_EQ(layout.status.height(), 30);
        EXPECT_DOUBLE_EQ(layout.status.top(), layout.stage.height());
    }
}

TEST(WorkspaceStageLayoutTest, OnlyExactlyRightPutsTheRailOnTheRight) {
    struct Case {
        QString side;
        bool right;
    };
    for (const auto& c : std::vector<Case>{{"right", true}, {"left", false}, {"Right", false}, {"", false}}) {
        SCOPED_TRACE(c.side.toStdString());
        const auto layout = WorkspaceStageLayout::compute(QSizeF(1000, 400), c.side);
        EXPECT_EQ(layout.railOnRight, c.right);
        if (c.right) {
            EXPECT_DOUBLE_EQ(layout.strip.right(), 1000);
            EXPECT_DOUBLE_EQ(layout.rail.right(), 1000);
            EXPECT_LT(layout.stageFrame.right(), layout.strip.left());
        } else {
            EXPECT_DOUBLE_EQ(layout.strip.left(), 0);
            EXPECT_DOUBLE_EQ(layout.rail.left(), 0);
            EXPECT_GE(layout.stageFrame.left(), layout.strip.right() + 12);
        }
        EXPECT_DOUBLE_EQ(layout.strip.width(), 24);
        EXPECT_DOUBLE_EQ(layout.rail.width(), 156);
        // The stage is centred in the column the strip leaves, the status row under it.
        const double column = 1000 - 36;
        const double columnLeft = c.right ? 0 : 36;
        EXPECT_DOUBLE_EQ(layout.stageFrame.left() - columnLeft, (column - layout.stage.width()) / 2);
        EXPECT_DOUBLE_EQ(layout.status.left(), layout.stageFrame.left() + 10);
        EXPECT_DOUBLE_EQ(layout.status.width(), layout.stage.width() - 20);
    }
}
