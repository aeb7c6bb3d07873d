/*
 * Plays mouse drags on the right HUD wing and checks what reaches the device or the plugin and
 * what both wings then show. The right wing turns a pointer position into a level, and the left
 * one gives the matching word and symbol. On a routed output a drag ends in one command at
 * release; on the system output each move writes at once. Both wings share one peek and one
 * routing object, so an answer or a device report shows up in both.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QLocale>
#include <QTest>

#include "Features/Hud/HUDWingLeftView.h"
#include "Features/Hud/HUDWingRightView.h"
#include "Hud/HudTestSupport.h"

namespace kyrozand {
namespace {

using namespace std::chrono_literals;
using hudtest::endpoint;
using hudtest::FakeDevice;
using hudtest::HudRig;

// The wings on the fake output, with plugin "p" publishing "m" and every command kept.
struct WingRig : HudRig {
    zand::Uuid session = zand::Uuid::random();
    std::vector<zand::PluginVolumeCommand> sent;
    // Must stay above the wings: members are built in declaration order, and both wings take this
    // reference in their initialisers.
    VolumeTargetManager& routing = makeRouting();
    HUDWingLeftView left{peek, routing};
    HUDWingRightView right{peek, routing, hardware};

    WingRig() {
        registry.deliver = [this](const std::string&, const zand::Uuid&, const zand::PluginVolumeCommand& c) {
            sent.push_back(c);
        };
        registry.update({endpoint("m", unixNow)}, "p", session);
        outputs.device->elements[0].value = 0.5F;
        hardware.start();
        routing.start();
        peek.show(SneakPeekType::volume, 0.5F, HUDEventSource::external);
        // No layout runs here, so the size is set by hand; at() depends on it through
        // usableWidth().
        right.resize(96, 24);
    }
    // Maps a fraction of the bar to a pixel, with 12 as the middle of the 24 pixel height.
    // Fractions below 0 or above 1 are allowed and land outside the bar.
    QPoint at(double fraction) const {
        return {
            static_cast<int>(std::lround(HUDWingRightView::leadingPadding + fraction * right.usableWidth())),
            12};
    }
    void move(double fraction) {
        // A move changes no button, hence NoButton, but the left one is listed as held so that it
        // counts as a drag.
        QMouseEvent event(QEvent::MouseMove, at(fraction), right.mapToGlobal(at(fraction)), Qt::NoButton,
                          Qt::LeftButton, {});
        QApplication::sendEvent(&right, &event);
    }
};

TEST(HudWings, ARoutedOutputGetsOneCommandAtRelease) {
    WingRig rig;
    rig.routing.select(QStringLiteral("p:m"));
    rig.peek.show(SneakPeekType::volume, 0.5F, HUDEventSource::external);
    QTest::mousePress(&rig.right, Qt::LeftButton, {}, rig.at(0.1));
    rig.move(0.9);
    EXPECT_TRUE(rig.sent.empty());
    EXPECT_FLOAT_EQ(rig.peek.value(), 0.5F); // nothing moves during the drag
    // Releases at 0.75 after a move to 0.9: the position at release decides the level.
    QTest::mouseRelease(&rig.right, Qt::LeftButton, {}, rig.at(0.75));
    ASSERT_EQ(rig.sent.size(), 1u);
    EXPECT_EQ(rig.sent[0].operation.kind(), zand::PluginVolumeOperation::Case::setVolume);
    // at() rounds to whole pixels, so the level may differ from 0.75 by a fraction of one pixel's
    // share.
    EXPECT_NEAR(*rig.sent[0].operation.number(), 0.75, 1.0 / rig.right.usableWidth());
    EXPECT_FLOAT_EQ(rig.outputs.device->elements[0].value, 0.5F);
    EXPECT_EQ(rig.left.label(), QStringLiteral("Setting\u2026"));
    // The answer has to repeat the request ID and come from the same plugin and session, or the
    // registry would drop it.
    rig.registry.receive({rig.sent[0].requestID, "m", endpoint("m", rig.unixNow, 0.75), std::nullopt}, "p",
                         rig.session);
    EXPECT_EQ(rig.routing.status(), QStringLiteral("Confirmed by Monitor m"));
    EXPECT_EQ(rig.left.label(), QStringLiteral("Volume"));
    EXPECT_FLOAT_EQ(rig.peek.value(), 0.75F);
}

TEST(HudWings, TheSystemOutputFollowsThePointerWithinItsOwnDrag) {
    WingRig rig;
    QTest::mousePress(&rig.right, Qt::LeftButton, {}, rig.at(0.25));
    EXPECT_TRUE(rig.peek.isInteracting());
    // The bar is 7 high while dragged and goes back to 5 at release.
    EXPECT_EQ(rig.right.barRect().height(), 7);
    rig.move(-0.5); // past the start
    EXPECT_FLOAT_EQ(rig.outputs.device->elements[0].value, 0.0F);
    EXPECT_FLOAT_EQ(rig.peek.value(), 0.0F);
    EXPECT_EQ(rig.left.symbolName(), QStringLiteral("speaker.fill"));
    rig.move(2); // past the end
    EXPECT_FLOAT_EQ(rig.outputs.device->elements[0].value, 1.0F);
    EXPECT_EQ(rig.left.symbolName(), QStringLiteral("speaker.wave.3.fill"));

    // Another default output during the drag: the level stops following.
    auto other = std::make_shared<FakeDevice>();
    other->uidText = QStringLiteral("headphones");
    other->elements[0].value = 0.3F;
    rig.outputs.switchTo(other);
    // The drag belongs to the output it began on, so the headphones keep their 0.3 instead of
    // jumping to 0.6.
    rig.move(0.6);
    EXPECT_FLOAT_EQ(other->elements[0].value, 0.3F);
    // The release must still end the interaction although its level goes nowhere.
    QTest::mouseRelease(&rig.right, Qt::LeftButton, {}, rig.at(0.6));
    EXPECT_FALSE(rig.peek.isInteracting());
    EXPECT_EQ(rig.right.barRect().height(), 5);

    // The next drag works again.
    rig.peek.show(SneakPeekType::volume, 0.3F, HUDEventSource::external);
    QTest::mousePress(&rig.right, Qt::LeftButton, {}, rig.at(0.5));
    QTest::mouseRelease(&rig.right, Qt::LeftButton, {}, rig.at(0.5));
    EXPECT_NEAR(other->elements[0].value, 0.5F, 0.02F);
    // The peek stays for 1500 ms after the release: still there at 1499, gone one millisecond
    // later.
    rig.tick(1499ms);
    EXPECT_TRUE(rig.peek.visible());
    rig.tick(1ms);
    EXPECT_FALSE(rig.peek.visible());
}

TEST(HudWings, AMutedOutputDimsTheLevel) {
    WingRig rig;
    EXPECT_FALSE(rig.right.isDimmed());
    rig.outputs.device->mute = true;
    rig.outputs.report(rig.clock);
    rig.tick(0ms);
    EXPECT_TRUE(rig.right.isDimmed());
    EXPECT_EQ(rig.left.symbolName(), QStringLiteral("speaker.slash.fill"));
    EXPECT_EQ(rig.left.label(), QStringLiteral("Muted"));
    // The output is still muted, but dimming belongs to the volume display, so brightness is shown
    // at full strength.
    rig.peek.show(SneakPeekType::brightness, 0.2F, HUDEventSource::internalControl);
    EXPECT_FALSE(rig.right.isDimmed());
    EXPECT_EQ(rig.left.label(), QStringLiteral("Brightness"));
    // What the wings show is read: the word, and the bar as a slider with its level.
    EXPECT_EQ(QAccessible::queryAccessibleInterface(&rig.left)->text(QAccessible::Name),
              QStringLiteral("Brightness"));
    QAccessibleInterface* bar = QAccessible::queryAccessibleInterface(&rig.right);
    EXPECT_EQ(bar->role(), QAccessible::Slider);
    EXPECT_EQ(bar->text(QAccessible::Name), QStringLiteral("Brightness"));
    EXPECT_EQ(bar->text(QAccessible::Value), QLocale().toString(20) + QLocale().percent());
    // A wing without width reports a usable width of 1, so dividing by it cannot divide by zero.
    rig.right.resize(0, 24);
    EXPECT_EQ(rig.right.usableWidth(), 1.0);
}

} // namespace
} // namespace kyrozand
