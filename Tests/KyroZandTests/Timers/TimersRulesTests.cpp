/*
 * Checks the timers' stateless rules: how seconds become text, how the countdown editor changes
 * one time field, and which titles, enabled states and actions the button rows get. The checks
 * call plain functions with fixed inputs, so they need no manager instance, clock or window. Most
 * are tables of cases run through one loop, and a new rule is usually one more row.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Features/Timers/CountdownEditor.h"
#include "Features/Timers/TimerButtonTables.h"
#include "Features/Timers/TimersFormatting.h"

namespace kyrozand::test {
namespace {

TEST(TimersFormattingTest, TextsRoundEachInTheirOwnWay) {
    struct Case {
        QString (*format)(double);
        double seconds;
        const char* text;
    };
    const double inf = std::numeric_limits<double>::infinity();
    // The 1e300 rows expect saturation at the largest signed 64-bit count, 9223372036854775807.
    // Taken as seconds that is 2562047788015215 h 30 min 7 s; taken as hundredths it ends in 9 min
    // 18.07 s. Infinities, negatives and not-a-number become zero instead. The stopwatch turns
    // 0.29 into .28 because 0.29 * 100 falls just below 29 in a double. Spoken text drops the
    // seconds once there are hours, so 3661 reads 1 hr 1 min.
    const Case cases[] = {
        {TimersFormatting::countdown, 0, "00:00"},
        {TimersFormatting::countdown, 0.2, "00:01"},
        {TimersFormatting::countdown, 59.01, "01:00"},
        {TimersFormatting::countdown, 3599.5, "1:00:00"},
        {TimersFormatting::countdown, 3600, "1:00:00"},
        {TimersFormatting::countdown, 86399, "23:59:59"},
        {TimersFormatting::countdown, 360000, "100:00:00"},
        {TimersFormatting::countdown, -5, "00:00"},
        {TimersFormatting::countdown, 1e300, "2562047788015215:30:07"},
        {TimersFormatting::countdown, inf, "00:00"},
        {TimersFormatting::countdown, std::nan(""), "00:00"},
        {TimersFormatting::spoken, 0, "0 sec"},
        {TimersFormatting::spoken, 0.4, "0 sec"},
        {TimersFormatting::spoken, 0.5, "1 sec"},
        {TimersFormatting::spoken, 45, "45 sec"},
        {TimersFormatting::spoken, 60, "1 min"},
        {TimersFormatting::spoken, 90, "1 min 30 sec"},
        {TimersFormatting::spoken, 300, "5 min"},
        {TimersFormatting::spoken, 3599.4, "59 min 59 sec"},
        {TimersFormatting::spoken, 3599.5, "1 hr"},
        {TimersFormatting::spoken, 3661, "1 hr 1 min"},
        {TimersFormatting::spoken, 5400, "1 hr 30 min"},
        {TimersFormatting::spoken, 7200, "2 hr"},
        {TimersFormatting::spoken, 86399, "23 hr 59 min"},
        {TimersFormatting::spoken, -3, "0 sec"},
        {TimersFormatting::spoken, 1e300, "2562047788015215 hr 30 min"},
        {TimersFormatting::spoken, -inf, "0 sec"},
        {TimersFormatting::stopwatch, 0, "00:00.00"},
        {TimersFormatting::stopwatch, 1.239, "00:01.23"},
        {TimersFormatting::stopwatch, 0.29, "00:00.28"},
        {TimersFormatting::stopwatch, 61.5, "01:01.50"},
        {TimersFormatting::stopwatch, 3599.999, "59:59.99"},
        {TimersFormatting::stopwatch, 3600, "1:00:00.00"},
        {TimersFormatting::stopwatch, -1, "00:00.00"},
        {TimersFormatting::stopwatch, 1e300, "25620477880152:09:18.07"},
        {TimersFormatting::stopwatch, std::nan(""), "00:00.00"},
    };
    // Comparing as std::string makes a failure print both texts readably, and the input follows to
    // identify the row.
    for (const Case& c : cases)
        EXPECT_EQ(c.format(c.seconds).toStdString(), c.text) << c.seconds;
}

// A step changes one field and carries nothing into its neighbours: 23:05:07 plus an hour is
// 00:05:07, and 00:59:00 plus a minute is 00:00:00.
TEST(CountdownEditorTest, FieldsWrapWithinTheirOwnRange) {
    struct Case {
        const char* name;
        double stored;
        double (*adjust)(double, int);
        int step;
        double result;
    };
    // Out-of-range input is brought into the editor's range before the step. 1e300 becomes
    // 23:59:59, and one second up wraps the seconds to 0, giving 23:59:00 or 86340. 90.5 becomes
    // 00:01:30 and then 91 s.
    const Case cases[] = {
        {"hours up at 23", 23 * 3600 + 5 * 60 + 7, CountdownEditor::adjustHours, +1, 5 * 60 + 7},
        {"hours down at 0", 30, CountdownEditor::adjustHours, -1, 23 * 3600 + 30},
        {"minutes down at 0", 3600 + 12, CountdownEditor::adjustMinutes, -1, 3600 + 59 * 60 + 12},
        {"minutes up at 59", 59 * 60, CountdownEditor::adjustMinutes, +1, 0},
        {"seconds up at 59", 60 + 59, CountdownEditor::adjustSeconds, +1, 60},
        {"seconds down at 0", 0, CountdownEditor::adjustSeconds, -1, 59},
        {"a fraction is dropped", 90.5, CountdownEditor::adjustSeconds, +1, 91},
        {"huge shows clamped", 1e300, CountdownEditor::adjustSeconds, +1, 86340},
        {"negative shows as zero", -40, CountdownEditor::adjustMinutes, +1, 60},
        {"not a number shows as zero", std::nan(""), CountdownEditor::adjustHours, +1, 3600},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.adjust(c.stored, c.step), c.result) << c.name;

    const CountdownEditor::Fields shown = CountdownEditor::fields(1e300);
    EXPECT_EQ(shown.hours, 23);
    EXPECT_EQ(shown.minutes, 59);
    EXPECT_EQ(shown.seconds, 59);
    // The first argument is in seconds and the second in minutes, and the match is exact: 5 * 60
    // is 300, so 301 selects no chip.
    EXPECT_TRUE(CountdownEditor::isPresetSelected(300, 5));
    EXPECT_FALSE(CountdownEditor::isPresetSelected(301, 5));
    EXPECT_EQ(CountdownEditor::preset(25), 1500);
}

TEST(TimerButtonTablesTest, RowsFollowTheState) {
    using namespace TimerButtonTables;
    using P = TimerManager::CountdownPhase;
    struct Case {
        P phase;
        double configured;
        QString left;
        bool leftEnabled;
        QString right;
        bool rightEnabled;
        Action rightAction;
    };
    // Idle with half a second configured keeps Start disabled, while 300 enables it. The finished
    // row's OK carries cancelCountdown, so dismissing a finished countdown and cancelling a live
    // one share an action.
    const Case cases[] = {
        {P::idle, 300, "Reset", false, "Start", true, Action::startCountdown},
        {P::idle, 0.5, "Reset", false, "Start", false, Action::startCountdown},
        {P::running, 300, "Cancel", true, "Pause", true, Action::pauseCountdown},
        {P::paused, 300, "Cancel", true, "Resume", true, Action::resumeCountdown},
        {P::finished, 300, "Reset", false, "OK", true, Action::cancelCountdown},
    };
    for (const Case& c : cases) {
        const Row row = countdown(c.phase, c.configured);
        EXPECT_EQ(row.left.title, c.left);
        EXPECT_EQ(row.left.enabled, c.leftEnabled) << c.left.toStdString();
        EXPECT_EQ(row.right.title, c.right);
        EXPECT_EQ(row.right.enabled, c.rightEnabled) << c.right.toStdString();
        EXPECT_EQ(row.right.action, c.rightAction);
    }

    // With the first argument false, the second tells a fresh stopwatch from a stopped one: 0
    // offers Start, 3 offers Resume and a reset on the left. While running, the left button
    // records laps instead.
    EXPECT_EQ(stopwatch(false, 0).left.enabled, false);
    EXPECT_EQ(stopwatch(false, 0).right.title, "Start");
    EXPECT_EQ(stopwatch(true, 3).left.action, Action::recordLap);
    EXPECT_EQ(stopwatch(true, 3).right.title, "Stop");
    EXPECT_EQ(stopwatch(false, 3).left.action, Action::resetStopwatch);
    EXPECT_EQ(stopwatch(false, 3).right.title, "Resume");

    using Q = TimerManager::PomodoroPhase;
    // The second argument chooses between Pause and Resume in the middle button. In idle the outer
    // two buttons are off, leaving Start.
    EXPECT_FALSE(pomodoro(Q::idle, false).left.enabled);
    EXPECT_FALSE(pomodoro(Q::idle, false).right.enabled);
    EXPECT_EQ(pomodoro(Q::idle, false).middle.title, "Start");
    EXPECT_EQ(pomodoro(Q::focus, false).middle.title, "Pause");
    EXPECT_EQ(pomodoro(Q::shortBreak, true).middle.title, "Resume");
    EXPECT_EQ(pomodoro(Q::longBreak, true).right.action, Action::skipPomodoroPhase);
}

} // namespace
} // namespace kyrozand::test
