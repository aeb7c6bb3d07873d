// The battery and Bluetooth wings drawn, and the "System" settings pane.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPushButton>

#include "Features/SystemEvents/BatteryGlyph.h"
#include "Features/SystemEvents/BatteryMonitor.h"
#include "Features/SystemEvents/BatteryWingView.h"
#include "Features/SystemEvents/BluetoothEventWingView.h"
#include "Features/SystemEvents/BluetoothMonitor.h"
#include "Features/SystemEvents/SystemEventsColors.h"
#include "Features/SystemEvents/SystemEventsSettingsView.h"
#include "Features/SystemEvents/SystemEventsSymbols.h"
#include "Shell/ShellTestSupport.h"
#include "SystemEvents/SystemEventsTestSupport.h"

namespace kyrozand::test {
namespace {

using namespace std::chrono_literals;

// Image pixels per point. Positions in points are multiplied by it before sampling, and counted
// pixels are divided by it to get points again.
constexpr double kScale = 10;

// The glyph drawn ten times larger on black.
QImage drawGlyph(const BatteryGlyph& glyph) {
    // Rounded up with two pixels to spare, so a 28.5 by 12.5 glyph gets a 287 by 127 image and its
    // right and bottom edges are not cut.
    QImage image(qCeil(glyph.size().width() * kScale) + 2, qCeil(glyph.size().height() * kScale) + 2,
                 QImage::Format_ARGB32);
    // A new QImage holds uninitialised memory, so it must be filled before painting, or stray
    // pixels could be counted as fill.
    image.fill(Qt::black);
    QPainter p(&image);
    p.scale(kScale, kScale);
    glyph.paint(p, QPointF(0, 0));
    return image;
}

// Compares channel by channel and ignores alpha. The tolerance absorbs rounding and blending, so
// callers can compare drawn pixels with a nominal colour.
bool near(QColor a, QColor b, int tolerance = 12) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

// Pixels of `tint` along the body's middle row, in points.
double filledWidth(const QImage& image, QColor tint) {
    // Half of 12.5 points is 62.5 pixels, which qRound takes to row 63.
    const int y = qRound(12.5 * kScale / 2);
    int count = 0;
    for (int x = 0; x < image.width(); ++x)
        if (near(image.pixelColor(x, y), tint))
            ++count;
    // Matching pixels are counted wherever they lie in the row: 58 of them give 5.8 points.
    return count / kScale;
}

TEST(BatteryGlyphDrawing, FillFollowsTheLevelWithASliverWhenEmpty) {
    // A full fill is 20 points, so 0.29 gives 5.8. Levels outside 0 to 1 are clamped, and an empty
    // battery still shows 2.5 points.
    const struct {
        double level;
        double width;
    } cases[] = {{0.0, 2.5}, {0.29, 5.8}, {1.0, 20}, {1.3, 20}, {-0.2, 2.5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.level);
        BatteryGlyph glyph;
        glyph.level = c.level;
        glyph.tint = SystemEventsColors::green();
        EXPECT_NEAR(glyph.fillWidth(), c.width, 1e-9);
        // The computed width must be exact, but the drawn one may be off by 0.25 points, that is
        // 2.5 pixels, because edge pixels blend with the background.
        EXPECT_NEAR(filledWidth(drawGlyph(glyph), glyph.tint), c.width, 0.25);
    }
    BatteryGlyph glyph;
    EXPECT_EQ(glyph.size(), QSizeF(28.5, 12.5));
    glyph.level = 0.29;
    EXPECT_EQ(glyph.accessibilityLabel(), QStringLiteral("Battery 29 percent"));
    glyph.charging = true;
    EXPECT_EQ(glyph.accessibilityLabel(), QStringLiteral("Battery 29 percent, charging"));
}

class BatteryWingTest : public ::testing::Test {
protected:
    // The symbols are installed before a test body builds its first wing.
    BatteryWingTest() { SystemEventsSymbols::install(); }

    // Changes the power state as the system would. Advancing by zero runs what is due now without
    // bringing later steps, such as a queued event, any closer.
    void show(const BatterySnapshot& s) {
        power.set(s);
        scheduler.advance(0ms);
    }
    // The fill's middle, in the wing's own pixels.
    QColor fillPixel(BatteryWingView& wing) {
        // Over the black of the closed panel.
        QImage image(wing.sizeHint(), QImage::Format_ARGB32);
        image.fill(Qt::black);
        // Only the children flag is passed, so the wing's window background is not painted over
        // the black.
        wing.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        const QPointF origin = wing.glyphOrigin();
        // One point in from 2.5, near the fill's left end: a 20 percent fill is only 4 points wide
        // and must still cover the sample, while the bolt in the middle of the body must not.
        return image.pixelColor(qRound(origin.x() + 2.5 + 1), qRound(origin.y() + 12.5 / 2));
    }

    PrivateDefaults settings;
    FakePowerSource power;
    FakeLowPowerSource lowPower;
    ClockedScheduler scheduler;
    // Declared last because it holds on to the fakes above: members are built in order and
    // destroyed in reverse, so the monitor goes first.
    BatteryMonitor monitor{power, lowPower, settings.defaults, scheduler, scheduler.clock()};
};

TEST_F(BatteryWingTest, FillColoursAtTheirEdges) {
    // Written straight into the fake, so the monitor finds this state when it starts. Later
    // changes go through show().
    power.snapshot = pluggedIn(50, false);
    monitor.start();
    BatteryWingView wing(BatteryWingView::Variant::event, monitor, settings.defaults);
    const QColor white90 = SystemEventsColors::white(0.9);
    // Each pair sits on both sides of an edge: on external power green begins at 95, on battery
    // red ends at 20. The last case shows that charging is green even at 40.
    const struct {
        BatterySnapshot snapshot;
        QColor colour;
    } cases[] = {
        {pluggedIn(95, false), SystemEventsColors::green()}, {pluggedIn(94, false), white90},
        {onBattery(20), SystemEventsColors::red()},          {onBattery(21), white90},
        {pluggedIn(40, true), SystemEventsColors::green()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.snapshot.percentage);
        show(c.snapshot);
        EXPECT_EQ(wing.glyph().tint, c.colour);
        // White at 90 % over the black of the wing.
        const QColor expected = c.colour.alphaF() < 1 ? QColor(230, 230, 230) : c.colour;
        // 90 percent of 255 is 229.5, hence the grey of 230 expected for the translucent white.
        EXPECT_TRUE(near(fillPixel(wing), expected)) << fillPixel(wing).name().toStdString();
    }
}

TEST_F(BatteryWingTest, LowPowerModeIsYellowEvenWhileChargingAndKeepsTheBolt) {
    power.snapshot = pluggedIn(60, true);
    monitor.start();
    // Switched on before the wing exists, so the wing has to take the mode from the monitor's
    // current state and not from a change signal.
    lowPower.set(true);
    BatteryWingView wing(BatteryWingView::Variant::event, monitor, settings.defaults);
    EXPECT_EQ(wing.glyph().tint, SystemEventsColors::yellow());
    EXPECT_TRUE(wing.glyph().charging);
    EXPECT_TRUE(near(fillPixel(wing), SystemEventsColors::yellow()));
    // The bolt: white in the body's centre, over the yellow.
    BatteryGlyph glyph = wing.glyph();
    const QImage image = drawGlyph(glyph);
    EXPECT_TRUE(near(image.pixelColor(qRound(12.5 * kScale), qRound(6.25 * kScale)), Qt::white, 40));
    glyph.charging = false;
    // The same pixel without the bolt. At 60 percent the fill is 12 points wide and reaches past
    // the centre, so yellow here proves that the white above came from the bolt.
    EXPECT_TRUE(near(drawGlyph(glyph).pixelColor(qRound(12.5 * kScale), qRound(6.25 * kScale)),
                     SystemEventsColors::yellow()));
}

TEST_F(BatteryWingTest, ANewLevelAndTheBoltEaseInOnScreen) {
    power.snapshot = onBattery(80);
    monitor.start();
    BatteryWingView wing(BatteryWingView::Variant::event, monitor, settings.defaults);
    // The easing is for a wing on screen. The colour tests never show theirs and read the new look
    // at once.
    wing.show();
    show(pluggedIn(40, true));
    // glyph() is the target and jumps to 0.4 immediately, while shownGlyph() is what is painted
    // and is still on its way down from 0.8.
    EXPECT_DOUBLE_EQ(wing.glyph().level, 0.4);
    EXPECT_GT(wing.shownGlyph().level, 0.4);
    EXPECT_LT(wing.shownGlyph().boltOpacity, 1);
    // The fake scheduler is not advanced here, so the easing runs on its own time. The exact
    // comparison requires it to land on the target, not just near it.
    EXPECT_TRUE(kyrozand::testing::waitUntil(
        [&] { return wing.shownGlyph().level == 0.4 && wing.shownGlyph().boltOpacity == 1; }));
}

TEST_F(BatteryWingTest, StatusTextColours) {
    using E = BatteryEvent;
    // The colour follows the kind of event, not its percentage: 3 percent is white, green or red
    // below depending on what happened.
    EXPECT_EQ(BatteryWingView::statusTextColor(std::nullopt), QColor(Qt::white));
    EXPECT_EQ(BatteryWingView::statusTextColor(E::unplugged(3)), QColor(Qt::white));
    EXPECT_EQ(BatteryWingView::statusTextColor(E::lowPowerModeChanged(false)), QColor(Qt::white));
    EXPECT_EQ(BatteryWingView::statusTextColor(E::lowPowerModeChanged(true)), SystemEventsColors::yellow());
    EXPECT_EQ(BatteryWingView::statusTextColor(E::pluggedIn(3)), SystemEventsColors::green());
    EXPECT_EQ(BatteryWingView::statusTextColor(E::chargedFull()), SystemEventsColors::green());
    EXPECT_EQ(BatteryWingView::statusTextColor(E::lowBattery(3)), SystemEventsColors::red());
}

TEST_F(BatteryWingTest, FormsAndSizes) {
    // Both wings are built before the monitor starts, when it knows of no battery, and have to
    // pick up the later changes themselves.
    BatteryWingView event(BatteryWingView::Variant::event, monitor, settings.defaults);
    BatteryWingView indicator(BatteryWingView::Variant::indicator, monitor, settings.defaults);
    // No battery: nothing, no room.
    EXPECT_EQ(event.sizeHint(), QSize(0, 0));
    EXPECT_TRUE(event.isHidden());
    // Starting on external power makes the next snapshot an unplugging as well as a low level,
    // which gives the two status texts checked below.
    power.snapshot = pluggedIn(15);
    monitor.start();
    show(onBattery(15));
    // The indicator: the glyph with 2 points on each side, 28 high.
    EXPECT_EQ(indicator.sizeHint(), QSize(qCeil(28.5 + 4), 28));
    // The wing already exists, so it has to resize itself when the setting changes. Without the
    // percentage it is 33 wide: 32.5 rounded up.
    settings.defaults.setBoolean(BatteryWingView::kShowPercentAlwaysKey, true);
    EXPECT_GT(indicator.width(), 33);
    // The event form grows with its status text instead of cutting it.
    const int withText = event.sizeHint().width();
    EXPECT_EQ(monitor.eventStatusText(), QStringLiteral("On Battery"));
    // The two events are shown in turn, not merged: the low battery text replaces the first one
    // after a second.
    scheduler.advance(1s);
    EXPECT_EQ(monitor.eventStatusText(), QStringLiteral("Low Battery"));
    // Only a difference is checked, because the exact text widths depend on the font.
    EXPECT_NE(event.sizeHint().width(), withText);
    EXPECT_GT(event.sizeHint().width(), 28.5 + 8 + 8 + 8);
    EXPECT_EQ(event.accessibleName(), QStringLiteral("Battery 15 percent"));
}

class BluetoothWingTest : public ::testing::Test {
protected:
    BluetoothWingTest() { SystemEventsSymbols::install(); }
    PrivateDefaults settings;
    FakeDeviceLayer layer;
    ClockedScheduler scheduler;
    BluetoothMonitor monitor{layer, settings.defaults, scheduler};
};

TEST_F(BluetoothWingTest, ALongOrOddNameStaysOneElidedLineWithinTheWidth) {
    // One name far too wide, one that looks like markup and one with a line feed.
    const QString names[] = {QString(300, QLatin1Char('W')), QStringLiteral("<b>Bold</b> Buds"),
                             QStringLiteral("Line\nBreak Headset")};
    for (const QString& name : names) {
        BluetoothEventWingView wing(BluetoothEvent{name, true, BluetoothDeviceKind::headphones, {}}, monitor);
        EXPECT_LE(wing.sizeHint().width(), 170 + 8);
        EXPECT_EQ(wing.sizeHint().height(), 28);
        EXPECT_FALSE(BluetoothEventWingView::oneLine(name).contains(QLatin1Char('\n')));
        EXPECT_TRUE(wing.accessibleName().startsWith(BluetoothEventWingView::oneLine(name)));
        wing.grab(); // draws without trouble
    }
    // Markup characters are kept as typed, so a device name is shown literally.
    EXPECT_EQ(BluetoothEventWingView::oneLine(QStringLiteral("<b>x</b>")), QStringLiteral("<b>x</b>"));
}

TEST_F(BluetoothWingTest, ShowsItsEventOrTheMonitorsLastOrNothing) {
    // With no event of its own, the wing follows the monitor's latest one.
    BluetoothEventWingView none(std::nullopt, monitor);
    EXPECT_EQ(none.sizeHint(), QSize(0, 0));
    EXPECT_TRUE(none.isHidden());
    layer.paired = std::vector{pairedDevice("g", "Thing", 1, 0)};
    monitor.start();
    // Connected after the start, so both changes count as events. The disconnection comes last and
    // is the one the wing must show.
    layer.connect("g");
    layer.disconnect("g");
    EXPECT_TRUE(none.isVisibleTo(nullptr) || !none.isHidden());
    // Must stop the test on failure, since the next lines dereference the result.
    ASSERT_TRUE(none.shownEvent());
    EXPECT_FALSE(none.shownEvent()->connected);
    EXPECT_EQ(none.shownEvent()->deviceKind, BluetoothDeviceKind::generic);
    EXPECT_EQ(BluetoothEventWingView::symbolName(BluetoothDeviceKind::generic),
              QStringLiteral("dot.radiowaves.left.and.right"));
    EXPECT_EQ(none.accessibleName(), QStringLiteral("Thing, Disconnected"));
}

class SystemPaneTest : public ::testing::Test {
protected:
    PrivateDefaults settings;
    FakeDeviceLayer layer;
    ClockedScheduler scheduler;
    // Not started here: each test decides whether the monitor already runs when the pane opens.
    BluetoothMonitor monitor{layer, settings.defaults, scheduler};
};

TEST_F(SystemPaneTest, FreshInstallDefaultsAndTheDimmedLowBatteryToggle) {
    SystemEventsSettingsView pane(monitor, settings.defaults);
    EXPECT_TRUE(pane.batteryLiveActivityToggle()->isChecked());
    EXPECT_FALSE(pane.showPercentAlwaysToggle()->isChecked());
    EXPECT_TRUE(pane.lowBatteryAlertsToggle()->isChecked());
    EXPECT_FALSE(pane.bluetoothLiveActivityToggle()->isChecked());
    // Showing a default must not store it: the toggle is on although the key is absent.
    EXPECT_FALSE(settings.defaults.contains(QStringLiteral("batteryLiveActivity")));

    pane.batteryLiveActivityToggle()->click();
    EXPECT_EQ(settings.defaults.boolean(QStringLiteral("batteryLiveActivity")), false);
    EXPECT_FALSE(pane.lowBatteryAlertsToggle()->isEnabled());
    // Dimming the dependent toggle leaves its own setting unwritten, so it comes back checked once
    // the main toggle is on again.
    EXPECT_FALSE(settings.defaults.contains(QStringLiteral("systemEvents.lowBatteryAlerts")));
    // The same key changed elsewhere shows here.
    settings.defaults.setBoolean(QStringLiteral("batteryLiveActivity"), true);
    EXPECT_TRUE(pane.batteryLiveActivityToggle()->isChecked());
    EXPECT_TRUE(pane.lowBatteryAlertsToggle()->isEnabled());
    EXPECT_TRUE(pane.lowBatteryAlertsToggle()->isChecked());
}

TEST_F(SystemPaneTest, LowBatteryAlertsOffSurvivesARestart) {
    const QString file = settings.defaults.filePath();
    {
        SystemEventsSettingsView pane(monitor, settings.defaults);
        pane.lowBatteryAlertsToggle()->click();
        // The settings must be on disk before a second UserDefaults reads the same file below.
        settings.defaults.flush();
    }
    UserDefaults restarted(file);
    EXPECT_EQ(restarted.boolean(QStringLiteral("systemEvents.lowBatteryAlerts")), false);
    SystemEventsSettingsView pane(monitor, restarted);
    EXPECT_FALSE(pane.lowBatteryAlertsToggle()->isChecked());
    // And the monitor of the next run follows it.
    FakePowerSource power;
    FakeLowPowerSource lowPower;
    BatteryMonitor battery(power, lowPower, restarted, scheduler, scheduler.clock());
    std::vector<BatteryEvent> got;
    QObject::connect(&battery, &BatteryMonitor::eventEmitted,
                     [&](const BatteryEvent& e) { got.push_back(e); });
    // Starts well above the low mark, so the drop to 5 percent would raise an alert if alerts were
    // on.
    power.snapshot = onBattery(30);
    battery.start();
    power.set(onBattery(5));
    // Far longer than the one second after which a queued low battery event appears, so an alert
    // that was merely delayed would be caught too.
    scheduler.advance(5s);
    EXPECT_TRUE(got.empty());
}

TEST_F(SystemPaneTest, OpeningWithBluetoothOffNeitherChecksNorStarts) {
    SystemEventsSettingsView pane(monitor, settings.defaults);
    pane.show();
    // The setting is off by default, and then merely opening the pane must not ask for Bluetooth
    // access.
    EXPECT_EQ(layer.accessQueries, 0);
    EXPECT_FALSE(monitor.started());
}

TEST_F(SystemPaneTest, OpeningWithBluetoothOnStartsARunningMonitorOverWithoutEvents) {
    settings.defaults.setBoolean(BluetoothMonitor::kLiveActivityKey, true);
    layer.paired =
        std::vector{pairedDevice("h", "Headset", 4, 6, true), pairedDevice("k", "Keyboard", 5, 0x10, true)};
    monitor.start();
    QStringList events;
    // Connected after the first start, so the list holds only what opening the pane causes.
    // Devices that were already connected must not be announced again.
    QObject::connect(&monitor, &BluetoothMonitor::eventEmitted,
                     [&](const BluetoothEvent& e) { events << e.deviceName; });
    SystemEventsSettingsView pane(monitor, settings.defaults);
    pane.show();
    EXPECT_EQ(layer.accessQueries, 3); // the first start, the re-check, the start over
    // One connect registration, although the monitor has started twice by now.
    EXPECT_EQ(layer.connectRegistrations, 1);
    EXPECT_TRUE(events.isEmpty());
    EXPECT_TRUE(pane.connectedRow()->isVisible());
    EXPECT_EQ(pane.connectedNames()->text(), QStringLiteral("Headset, Keyboard"));
    EXPECT_FALSE(pane.warningRow()->isVisible());
}

TEST_F(SystemPaneTest, DeniedAccessShowsTheWarningInsteadOfTheDevices) {
    settings.defaults.setBoolean(BluetoothMonitor::kLiveActivityKey, true);
    layer.paired = std::vector{pairedDevice("h", "Headset", 4, 6, true)};
    monitor.start();
    // Access is withdrawn while the monitor runs, so it is opening the pane that has to notice.
    layer.access = FakeDeviceLayer::Access::denied;
    SystemEventsSettingsView pane(monitor, settings.defaults);
    pane.show();
    EXPECT_TRUE(monitor.permissionDenied());
    EXPECT_TRUE(pane.warningRow()->isVisible());
    EXPECT_FALSE(pane.connectedRow()->isVisible());
    // The button is there only where the desktop has a settings page for it.
    EXPECT_EQ(pane.openPrivacySettingsButton()->isVisibleTo(&pane),
              BluetoothMonitor::canOpenBluetoothPrivacySettings());
}

} // namespace
} // namespace kyrozand::test
