/*
 * Drives the timer widgets with mouse clicks on hand-driven time and checks them in three ways:
 * through the manager's state, through pixels in grabbed images and through the text given to
 * screen readers. A test stores its settings, calls make() and then, for the card, show(), which
 * places the view in a black window of fixed size. Pixel checks map a point from the widget into
 * that window and compare colours with a tolerance, so a change of layout or ring size moves the
 * points they sample.
 */
#include <gtest/gtest.h>

#include <functional>

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QTest>
#include <QVBoxLayout>

#include "Features/Timers/PomodoroDisplay.h"
#include "Features/Timers/StopwatchDisplay.h"
#include "Features/Timers/StopwatchLaps.h"
#include "Features/Timers/TimerClosedWing.h"
#include "Features/Timers/TimerControlRow.h"
#include "Features/Timers/TimerDisplay.h"
#include "Features/Timers/TimerSymbols.h"
#include "Features/Timers/TimersCircleButton.h"
#include "Features/Timers/TimersFormatting.h"
#include "Features/Timers/TimersWidgetView.h"
#include "Timers/TimerTestSupport.h"

#include "Shell/ShellTestSupport.h"
namespace kyrozand::test {
namespace {

using Keys = TimerManager::Keys;

// The card on the panel's dark background, as the tools tab shows it.
class TimersViewTest : public ::testing::Test, public TimerFixture {
protected:
    void SetUp() override { TimerSymbols::install(); }

    // Needs make() first, because it dereferences the manager. The host widget owns the view, and
    // the view member is just a borrowed pointer to it.
    TimersWidgetView& show() {
        host = std::make_unique<QWidget>();
        host->setAttribute(Qt::WA_StyledBackground);
        host->setStyleSheet(QStringLiteral("background: black"));
        auto* layout = new QVBoxLayout(host.get());
        layout->setContentsMargins(0, 0, 0, 0);
        view = new TimersWidgetView(*manager, *defaults, host.get());
        layout->addWidget(view);
        host->resize(320, 380);
        host->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(host.get(), kyrozand::testing::entryMsLeft()));
        return *view;
    }

    // Lets pending updates and layout run before grabbing, then converts to a fixed pixel format
    // for the colour checks. The picture is also saved in the build folder under the given name,
    // where a person can look at it.
    QImage shot(QWidget& widget, const QString& name) {
        QApplication::processEvents();
        QImage image = widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
        image.save(
            QDir(QStringLiteral(KYROZAND_BUILD_DIR)).filePath(QStringLiteral("timers-%1.png").arg(name)));
        return image;
    }

    void click(QWidget* widget, QPoint at) { QTest::mouseClick(widget, Qt::LeftButton, {}, at); }

    // Belongs to the derived class, so it and the view inside it go before the fixture's manager
    // and settings.
    std::unique_ptr<QWidget> host;
    TimersWidgetView* view = nullptr;
};

// How far a colour is from another, channel by channel.
int distance(QRgb a, QColor b) {
    // The sum runs from 0 for equal colours to 765 for black against white; the limits used below
    // are on that scale.
    return std::abs(qRed(a) - b.red()) + std::abs(qGreen(a) - b.green()) + std::abs(qBlue(a) - b.blue());
}

// Rounds the point and maps it to the child's window. The result fits an image of the host because
// the host is that window.
QPoint inView(QWidget* child, QPointF at) {
    return child->mapTo(child->window(), at.toPoint());
}

TEST_F(TimersViewTest, ModeSwitchStoresTheModeAndAStrangeStoredTextShowsTheCountdownUntilAClick) {
    defaults->setText(Keys::selectedMode, QStringLiteral("bogus"));
    make();
    TimersWidgetView& v = show();
    // Unknown text falls back to the countdown for display and is left in the settings until a
    // mode is clicked.
    EXPECT_EQ(v.mode(), TimersMode::timer);
    EXPECT_NE(qobject_cast<TimerDisplay*>(v.display()), nullptr);
    EXPECT_EQ(defaults->text(Keys::selectedMode), QStringLiteral("bogus"));

    click(&v, v.modeButtonRect(TimersMode::stopwatch).center());
    EXPECT_EQ(defaults->text(Keys::selectedMode), QStringLiteral("stopwatch"));
    // The type of the last row and of the display reveals which mode is built; the lap list must
    // be gone again in pomodoro mode.
    EXPECT_NE(qobject_cast<StopwatchLaps*>(v.lastRow()), nullptr);
    click(&v, v.modeButtonRect(TimersMode::pomodoro).center());
    EXPECT_NE(qobject_cast<PomodoroDisplay*>(v.display()), nullptr);
    EXPECT_EQ(qobject_cast<StopwatchLaps*>(v.lastRow()), nullptr);
    EXPECT_GE(v.width(), 260);
    EXPECT_LE(v.width(), 360);
}

TEST_F(TimersViewTest, CountdownEditorWritesOnlyOnAClickAndStartsFromTheButton) {
    defaults->setNumber(Keys::configuredDuration, 1e300);
    TimerManager& m = make();
    TimersWidgetView& v = show();
    auto* display = qobject_cast<TimerDisplay*>(v.display());
    auto* controls = qobject_cast<TimerControlRow*>(v.controls());
    ASSERT_TRUE(display && controls);
    // Drawing the editor is one of the moments when a clamped value could slip back into the
    // settings, so it is painted before the stored number is checked.
    shot(*host, QStringLiteral("editor-foreign"));
    EXPECT_EQ(defaults->number(Keys::configuredDuration), 1e300) << "shown clamped, not written";
    EXPECT_EQ(m.storedConfiguredDuration(), 86399) << "read as the editor shows it";

    // The first chip is one minute, which gives the step checks below a small known start.
    click(display, display->presetChipRect(0).center().toPoint());
    EXPECT_EQ(m.storedConfiguredDuration(), 60);
    // 00:01:00 → seconds wrap to 59 without borrowing → 00:01:59 → minutes down → 00:00:59.
    click(display, display->stepButtonRect(TimerDisplay::Unit::seconds, false).center().toPoint());
    EXPECT_EQ(m.storedConfiguredDuration(), 119);
    click(display, display->stepButtonRect(TimerDisplay::Unit::minutes, false).center().toPoint());
    EXPECT_EQ(m.storedConfiguredDuration(), 59);

    defaults->setNumber(Keys::configuredDuration, 0);
    QApplication::processEvents();
    // With zero configured there is nothing to count down, so the start button is off until a
    // click adds a second.
    EXPECT_FALSE(controls->right()->isEnabled());
    click(display, display->stepButtonRect(TimerDisplay::Unit::seconds, true).center().toPoint());
    EXPECT_TRUE(controls->right()->isEnabled());
    click(display, display->presetChipRect(1).center().toPoint()); // 5m, as with nothing stored
    const QImage editor = shot(*host, QStringLiteral("editor"));
    // The chosen chip is lit, its neighbour is not.
    const QPoint chosen = inView(display, display->presetChipRect(1).topLeft() + QPointF(6, 3));
    const QPoint other = inView(display, display->presetChipRect(2).topLeft() + QPointF(6, 3));
    // Compares brightness between the chips instead of fixed colours, which leaves room for a
    // change of shade.
    EXPECT_GT(qGray(editor.pixel(chosen)), qGray(editor.pixel(other)) + 15);

    click(controls->right(), controls->right()->rect().center());
    EXPECT_EQ(m.countdownPhase(), TimerManager::CountdownPhase::running);
    EXPECT_EQ(controls->right()->text(), QStringLiteral("Pause"));
    // The second chip set 300 s, so 75 s later 225 s remain, which is three quarters of the ring.
    advance(75);
    const QImage running = shot(*host, QStringLiteral("countdown"));
    // 3/4 left: the arc runs clockwise from 12 o'clock to 9 o'clock; the last quarter
    // (half past ten) is only the track.
    const QPointF centre = QRectF(display->rect()).center();
    const QRgb at3 = running.pixel(inView(display, centre + QPointF(58, 0)));
    // 41 across and 41 up is about 58 from the centre, the same radius as the sample at 3 o'clock.
    const QRgb at1030 = running.pixel(inView(display, centre + QPointF(-41, -41)));
    // The arc is told by strong red with much less blue, the track by being dark.
    EXPECT_GT(qRed(at3), 150);
    EXPECT_GT(qRed(at3), qBlue(at3) + 100);
    EXPECT_LT(qRed(at1030), 60);

    click(controls->left(), controls->left()->rect().center());
    EXPECT_EQ(m.countdownPhase(), TimerManager::CountdownPhase::idle);
}

TEST_F(TimersViewTest, StopwatchShowsLapsWithTheQuickestAndSlowestMarked) {
    defaults->setText(Keys::selectedMode, QStringLiteral("stopwatch"));
    TimerManager& m = make();
    TimersWidgetView& v = show();
    auto* laps = qobject_cast<StopwatchLaps*>(v.lastRow());
    ASSERT_NE(laps, nullptr);
    EXPECT_TRUE(laps->isEmptyState());
    m.startStopwatch();
    // The gaps are the lap lengths: 2 s is the quickest and 5 s the slowest, and 3 s in between
    // must stay unmarked.
    for (double gap : {2.0, 5.0, 3.0}) {
        advance(gap);
        m.recordLap();
    }
    // Leaves 1.25 s after the last lap, which fills the live row and shifts the recorded laps down
    // by one.
    advance(1.25);
    m.pauseStopwatch();
    EXPECT_EQ(StopwatchDisplay::parts(QStringLiteral("01:02.34")),
              std::make_pair(QStringLiteral("01:02"), QStringLiteral(".34")));
    const QImage image = shot(*host, QStringLiteral("stopwatch"));
    // Rows: live, lap 3 (3 s), lap 2 (5 s, slowest: red), lap 1 (2 s, quickest: green).
    const double row = laps->rowHeight();
    // Scans the row's middle line across the whole image for one pixel near the colour, so the
    // check does not depend on where the text sits.
    const auto rowHas = [&](int index, QColor colour) {
        const int y = inView(laps, QPointF(0, (index + 0.5) * row)).y();
        for (int x = 0; x < image.width(); ++x)
            if (distance(image.pixel(x, y), colour) < 90)
                return true;
        return false;
    };
    EXPECT_TRUE(rowHas(3, QColor(48, 209, 88)));
    EXPECT_TRUE(rowHas(2, QColor(255, 69, 58)));
    // Lap 3 is neither the quickest nor the slowest, so green here would mean that the marking
    // picked the wrong row.
    EXPECT_FALSE(rowHas(1, QColor(48, 209, 88)));
}

TEST_F(TimersViewTest, PomodoroRingTakesThePhaseColourAndDotsStayInTheRing) {
    defaults->setText(Keys::selectedMode, QStringLiteral("pomodoro"));
    // 2^31 does not fit a signed 32-bit integer. The widget is drawn with this stored value too,
    // so the limit on the dots is tested in use as well as by the direct calls.
    defaults->setInteger(Keys::sessionsPerCycle, qint64(1) << 31);
    TimerManager& m = make();
    TimersWidgetView& v = show();
    // The number of dots is held between 1 and 10, and a usual count such as 4 passes through
    // unchanged.
    EXPECT_EQ(PomodoroDisplay::dotCount(qint64(1) << 31), 10);
    EXPECT_EQ(PomodoroDisplay::dotCount(0), 1);
    EXPECT_EQ(PomodoroDisplay::dotCount(4), 4);
    m.startPomodoro();
    // Skipping the first focus phase leads to the short break. No time is advanced, so its ring is
    // still full in the image.
    m.skipPomodoroPhase();
    const QImage image = shot(*host, QStringLiteral("pomodoro"));
    const QPointF centre = QRectF(v.display()->rect()).center();
    // A short break: the full ring is green at 12 o'clock.
    EXPECT_LT(distance(image.pixel(inView(v.display(), centre + QPointF(0, -58))), QColor(48, 209, 88)), 90);
    auto* row = qobject_cast<TimerControlRow*>(v.controls());
    // Pause shows that the break is already running after the skip and does not wait for a press.
    EXPECT_EQ(row->middle()->text(), QStringLiteral("Pause"));
    EXPECT_TRUE(row->right()->isEnabled());
}

TEST_F(TimersViewTest, WingShowsTheCountdownOverThePomodoroAndPulsesOnlyOnAChangeToFinished) {
    defaults->setNumber(Keys::configuredDuration, 2);
    TimerManager& m = make();
    // A local window that hides the fixture's member of the same name; the wing is tested without
    // the card.
    QWidget host;
    host.setStyleSheet(QStringLiteral("background: black"));
    auto* wing = new TimerClosedWing(m, &host);
    host.resize(120, 32);
    host.show();
    EXPECT_EQ(wing->content(), TimerClosedWing::Content::nothing);
    EXPECT_TRUE(wing->isHidden());

    m.startPomodoro();
    // The pomodoro keeps running under the countdown for the rest of this test, and the wing
    // returns to it at the end.
    EXPECT_EQ(wing->content(), TimerClosedWing::Content::pomodoro);
    EXPECT_FALSE(wing->isHidden());
    m.startCountdown();
    EXPECT_EQ(wing->content(), TimerClosedWing::Content::countdown);
    // No layout manages the wing here, so it gets its own preferred width and the height of the
    // window.
    wing->resize(wing->sizeHint().width(), 32);
    advance(1);
    const QImage image = wing->grab().toImage();
    image.save(QDir(QStringLiteral(KYROZAND_BUILD_DIR)).filePath(QStringLiteral("timers-wing.png")));
    // Half left: orange from 12 o'clock clockwise to 6 o'clock of the 14 pt ring, so at
    // 3 o'clock and not at 9 o'clock.
    const QPointF ring(8 + 7, 16);
    // The ring is thin and its edges blend with the background, so the lit side gets a wide limit
    // of 120, and the unlit side must be over 200 away.
    EXPECT_LT(distance(image.pixel((ring + QPointF(7, 0)).toPoint()), QColor(255, 159, 10)), 120);
    EXPECT_GT(distance(image.pixel((ring + QPointF(-7, 0)).toPoint()), QColor(255, 159, 10)), 200);

    EXPECT_FALSE(wing->isPulsing());
    advance(1);
    EXPECT_EQ(m.countdownPhase(), TimerManager::CountdownPhase::finished);
    EXPECT_TRUE(wing->isPulsing());
    m.startCountdown(); // restarted: the pulse stops at once
    EXPECT_FALSE(wing->isPulsing());
    // The restart must also bring back full opacity, or the wing could stay half faded from the
    // interrupted pulse.
    EXPECT_EQ(wing->contentOpacity(), 1);
    // Runs the restarted 2 s countdown to its end, so the next wing is created in the finished
    // state.
    advance(2);
    // A wing made while the countdown is finished shows it still.
    TimerClosedWing late(m, &host);
    // This wing never saw the change to finished, so it must not pulse. It is declared after its
    // parent and therefore destroyed first, which takes it out of the parent's list of children.
    EXPECT_FALSE(late.isPulsing());
    // Three seconds after the finish the countdown leaves by itself, and the wing falls back to
    // the pomodoro underneath.
    advance(3);
    EXPECT_EQ(wing->content(), TimerClosedWing::Content::pomodoro);
    m.resetPomodoro();
    EXPECT_TRUE(wing->isHidden());
}

// What a screen reader reads where the ring shows the time left, open and closed: the
// shown words, each second as they change, paused and done; nothing while no countdown
// runs.
TEST_F(TimersViewTest, TheTimeLeftIsReadOutOnTheOpenRingAndTheClosedWing) {
    defaults->setNumber(Keys::configuredDuration, 90);
    TimerManager& m = make();
    TimersWidgetView& v = show();
    auto* display = qobject_cast<TimerDisplay*>(v.display());
    ASSERT_NE(display, nullptr);
    auto* wing = new TimerClosedWing(m, host.get());
    // Asks the accessibility interface for the role and name, as a screen reader would. A widget
    // without an interface gives a marker text, so the comparison fails readably instead of using
    // a null pointer.
    const auto read = [](QWidget* widget) -> std::pair<QAccessible::Role, QString> {
        QAccessibleInterface* node = QAccessible::queryAccessibleInterface(widget);
        if (node == nullptr)
            return {QAccessible::NoRole, QStringLiteral("<none>")};
        return {node->role(), node->text(QAccessible::Name)};
    };
    EXPECT_TRUE(display->readout()->isHidden()) << "a readout while the editor shows";
    EXPECT_TRUE(wing->isHidden());

    m.startCountdown();
    // 90 - 15 leaves the 75 s that the first step expects.
    advance(15);
    const QString total = TimersFormatting::spoken(90);
    // Holds an action and the names expected after it, one for the open card and one for the
    // closed wing.
    struct Step {
        const char* what;
        std::function<void()> act;
        QString open;
        QString closed;
    };
    // The steps build on one another and must run in this order: 75 s left, 74 after one more
    // second, held there by the pause, then done. The expected times come from the formatting
    // functions, so this test covers the wording around them and not the number format.
    const Step steps[] = {
        {"running", [] {}, TimersFormatting::countdown(75) + QStringLiteral(" left, ") + total,
         QStringLiteral("Timer ") + TimersFormatting::countdown(75)},
        {"a second on", [&] { advance(1); },
         TimersFormatting::countdown(74) + QStringLiteral(" left, ") + total,
         QStringLiteral("Timer ") + TimersFormatting::countdown(74)},
        {"paused", [&] { m.pauseCountdown(); },
         TimersFormatting::countdown(74) + QStringLiteral(" left, Paused"),
         QStringLiteral("Timer ") + TimersFormatting::countdown(74) + QStringLiteral(", paused")},
        {"done",
         [&] {
             m.resumeCountdown();
             // 74 s are left on resuming, so 75 passes the end by one second and still falls
             // within the three seconds that the finished state is shown.
             advance(75);
         },
         QStringLiteral("Done"),
         QStringLiteral("Timer ") + TimersFormatting::countdown(0) + QStringLiteral(", done")},
    };
    for (const Step& step : steps) {
        step.act();
        // Gives the widgets a turn of the event loop to refresh their names before they are read.
        QApplication::processEvents();
        EXPECT_TRUE(display->readout()->isVisibleTo(host.get())) << step.what;
        EXPECT_EQ(read(display->readout()), std::make_pair(QAccessible::StaticText, step.open)) << step.what;
        EXPECT_EQ(read(wing), std::make_pair(QAccessible::StaticText, step.closed)) << step.what;
    }
    // Cancelling the finished countdown brings the editor back, and the readout has to go with the
    // ring.
    m.cancelCountdown();
    QApplication::processEvents();
    EXPECT_TRUE(display->readout()->isHidden());
}

} // namespace
} // namespace kyrozand::test
