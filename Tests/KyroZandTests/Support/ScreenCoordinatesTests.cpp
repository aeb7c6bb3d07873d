#include <QGuiApplication>
#include <QScreen>

#include <gtest/gtest.h>

#include "Support/ScreenCoordinates.h"
#include "ZandCore/NotchGeometry.h"
#include "ZandCore/ShelfGeometry.h"

using namespace kyrozand;

TEST(ScreenCoordinates, TopEdgesMeetAcrossTheTwoSystems) {
    const QRect primary(0, 0, 1512, 982);
    // A closed panel touching the top of the primary screen sits at Qt's y = 0.
    EXPECT_EQ(ScreenCoordinates::toQt(zand::Rect{593.5, 937, 325, 45}, primary), QRectF(593.5, 0, 325, 45));
    EXPECT_EQ(ScreenCoordinates::fromQt(QRectF(593.5, 0, 325, 45), primary),
              (zand::Rect{593.5, 937, 325, 45}));
    EXPECT_EQ(ScreenCoordinates::toQt(zand::Point{0, 982}, primary), QPointF(0, 0));
    EXPECT_EQ(ScreenCoordinates::fromQt(QPointF(10, 982), primary), (zand::Point{10, 0}));

    // A second screen to the right and lower in Qt's desktop, with the primary not at 0.
    const QRect shifted(100, 50, 1512, 982);
    const QRectF second(1612, 200, 1920, 1080);
    const zand::Rect mac = ScreenCoordinates::fromQt(second, shifted);
    EXPECT_EQ(mac, (zand::Rect{1512, -248, 1920, 1080}));
    EXPECT_EQ(ScreenCoordinates::toQt(mac, shifted), second);
    const QPointF p(2000.25, 300.5);
    EXPECT_EQ(ScreenCoordinates::toQt(ScreenCoordinates::fromQt(p, shifted), shifted), p);
}

TEST(ScreenCoordinates, ARealScreenTakesTheNoNotchBranch) {
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    const zand::ScreenFacts facts = ScreenCoordinates::screenFacts(*screen);
    EXPECT_EQ(facts.safeAreaTop, 0);
    EXPECT_EQ(facts.frame.size(),
              (zand::Size{double(screen->geometry().width()), double(screen->geometry().height())}));
    const zand::NotchGeometry g = zand::NotchGeometry::forScreen(facts);
    EXPECT_FALSE(g.hasNotch);
    EXPECT_EQ(g.notchWidth, 196);
    EXPECT_GE(g.notchHeight, 24);
    EXPECT_LE(g.notchHeight, 38);

    // The closed panel lands at the top centre of the screen in Qt's coordinates.
    const auto layout = zand::ShelfGeometry::layout(
        {.screen = facts.frame, .safeTop = 0, .notchWidth = g.notchWidth, .wingWidth = 40});
    const QRectF qt = ScreenCoordinates::toQt(layout.frame, QGuiApplication::primaryScreen()->geometry());
    EXPECT_EQ(qt.top(), screen->geometry().top());
    EXPECT_DOUBLE_EQ(qt.center().x(), screen->geometry().left() + screen->geometry().width() / 2.0);
}
