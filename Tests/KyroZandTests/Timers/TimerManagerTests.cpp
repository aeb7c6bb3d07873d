/*
 * Drives a TimerManager through its countdown, pomodoro and stopwatch on simulated time, and
 * checks the public state together with the settings keys written for a restart. A test usually
 * writes settings first, then calls make(), because stored state is restored at creation, and then
 * alternates manager calls with advance(). The fixture holds the shared state: the settings, a
 * scheduler, a recorder of played sounds, a hook counter and a wall clock that wallShift moves
 * apart from elapsed time. Tables of cases build their own fixture where creation itself is under
 * test, so that nothing carries over between rows.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Features/Timers/TimersFormatting.h"
#include "Support/LoginItem.h"
#include "Support/SettingsStore.h"
#include "Timers/TimerTestSupport.h"

namespace kyrozand::test {
namespace {

using Phase = TimerManager::CountdownPhase;
using Pomodoro = TimerManager::PomodoroPhase;
using Keys = TimerManager::Keys;

// The fixture comes in as a second base, so test bodies use defaults, advance(), sound and wall()
// as their own members.
class CountdownTest : public ::testing::Test, public TimerFixture {};

TEST_F(CountdownTest, StartsOnlyFromAtLeastOneSecondAndOnlyFromIdleOrFinished) {
    struct Case {
        double configured;
        bool starts;
    };
    // The limit is exactly one second: 0.999 stays idle while 1 runs. A negative length is refused
    // in the same way as one that is too short.
    for (const Case& c :
         {Case{0.5, false}, Case{0.999, false}, Case{1, true}, Case{-3, false}, Case{300, true}}) {
        // Each case needs a fresh fixture, since a countdown left running by one case would turn
        // the next start into a no-op.
        TimerFixture f;
        f.defaults->setNumber(Keys::configuredDuration, c.configured);
        TimerManager& m = f.make();
        m.startCountdown();
        EXPECT_EQ(m.countdownPhase() == Phase::running, c.starts) << c.configured;
        EXPECT_EQ(m.isTicking(), c.starts) << c.configured;
    }

    // This manager belongs to the test's own fixture, where no duration was stored, so it runs the
    // default 300 seconds. That is why 290 remain after the 10 seconds below.
    TimerManager& m = make();
    m.startCountdown();
    const double end = *m.countdownEndDate();
    advance(10);
    m.startCountdown(); // running: nothing
    EXPECT_EQ(*m.countdownEndDate(), end);
    m.pauseCountdown();
    m.startCountdown(); // paused: nothing
    EXPECT_EQ(m.countdownPhase(), Phase::paused);
    EXPECT_DOUBLE_EQ(m.countdownRemaining(), 290);
}

TEST_F(CountdownTest, RestartKeysFollowEveryTransition) {
    defaults->setNumber(Keys::configuredDuration, 60);
    TimerManager& m = make();
    m.startCountdown();
    // While running, the end instant is stored rather than the time left, so a later start can
    // work out the remainder from the wall clock.
    EXPECT_DOUBLE_EQ(number(Keys::endDateEpoch), wall() + 60);
    EXPECT_DOUBLE_EQ(number(Keys::runningTotal), 60);
    EXPECT_DOUBLE_EQ(number(Keys::pausedRemaining), 0);

    advance(20);
    m.pauseCountdown();
    // Pausing swaps the two forms: the end goes to 0 and the remainder, 60 - 20 = 40, takes its
    // place. The total stays 60, because progress is still measured against the full length.
    EXPECT_DOUBLE_EQ(number(Keys::endDateEpoch), 0);
    EXPECT_DOUBLE_EQ(number(Keys::pausedRemaining), 40);
    EXPECT_DOUBLE_EQ(number(Keys::runningTotal), 60);
    EXPECT_FALSE(m.isTicking());

    advance(100); // paused time does not count
    m.resumeCountdown();
    // The new end is counted from the moment of resuming, with the 40 seconds that were held. The
    // 100 paused seconds therefore push the end back instead of using it up.
    EXPECT_DOUBLE_EQ(number(Keys::endDateEpoch), wall() + 40);
    EXPECT_DOUBLE_EQ(number(Keys::pausedRemaining), 0);
    EXPECT_DOUBLE_EQ(m.countdownTotal(), 60);

    m.cancelCountdown();
    EXPECT_EQ(m.countdownPhase(), Phase::idle);
    EXPECT_EQ(m.countdownTotal(), 0);
    // All three keys must be back at 0 after a cancel, or the next creation of a manager would
    // find a countdown to restore.
    for (const QString& key : {Keys::endDateEpoch, Keys::runningTotal, Keys::pausedRemaining})
        EXPECT_DOUBLE_EQ(number(key), 0) << key.toStdString();
    EXPECT_FALSE(m.isTicking());
    EXPECT_TRUE(sound.played.isEmpty());
}

TEST_F(CountdownTest, CompletesAtItsEndWithSoundAndHookThenReturnsToIdle) {
    defaults->setNumber(Keys::configuredDuration, 2);
    TimerManager& m = make();
    m.startCountdown();
    advance(1.0);
    EXPECT_NEAR(m.countdownRemaining(), 1.0, 1e-9);
    EXPECT_NEAR(m.countdownProgress(), 0.5, 1e-9);
    advance(1.0);
    EXPECT_EQ(m.countdownPhase(), Phase::finished);
    EXPECT_EQ(m.countdownRemaining(), 0);
    // The total outlives completion and is cleared only with the return to idle, so the finished
    // state still knows its length.
    EXPECT_EQ(m.countdownTotal(), 2);
    EXPECT_EQ(m.countdownProgress(), 0);
    EXPECT_EQ(sound.played, QStringList{QStringLiteral("Glass")});
    EXPECT_EQ(hookCalls, 1);
    // The stored end is cleared at completion, not at the later return to idle, so a restart in
    // between has no end left to restore.
    EXPECT_DOUBLE_EQ(number(Keys::endDateEpoch), 0);
    EXPECT_FALSE(m.isTicking());

    // The two steps bracket the delay: still finished 2.9 seconds after completion, idle by 3.1.
    advance(2.9);
    EXPECT_EQ(m.countdownPhase(), Phase::finished);
    advance(0.2);
    EXPECT_EQ(m.countdownPhase(), Phase::idle);
    EXPECT_EQ(m.countdownTotal(), 0);
}

TEST_F(CountdownTest, RestartFromFinishedIsNotUndoneByTheReturnToIdle) {
    defaults->setNumber(Keys::configuredDuration, 1);
    defaults->setBoolean(Keys::autoOpenOnComplete, false);
    defaults->setText(Keys::completionSound, QStringLiteral("None"));
    TimerManager& m = make();
    m.startCountdown();
    advance(1.5);
    ASSERT_EQ(m.countdownPhase(), Phase::finished);
    EXPECT_EQ(hookCalls, 0);
    // The manager hands the name "None" to the player like any other; it does not filter it out
    // itself.
    EXPECT_EQ(sound.played, QStringList{QStringLiteral("None")});
    defaults->setNumber(Keys::configuredDuration, 10);
    m.startCountdown();
    // Five seconds reach beyond the moment when the earlier finish would have gone back to idle,
    // about three seconds after it. If that pending return survived the restart, it would wipe the
    // new 10 second countdown here.
    advance(5);
    EXPECT_EQ(m.countdownPhase(), Phase::running);
    m.cancelCountdown();
    m.startCountdown();
    advance(10);
    // Cancelling a finished countdown goes to idle at once, without waiting out the delay.
    m.cancelCountdown(); // from finished
    EXPECT_EQ(m.countdownPhase(), Phase::idle);
    EXPECT_EQ(m.countdownRemaining(), 0);
    EXPECT_EQ(m.countdownTotal(), 0);
}

TEST_F(CountdownTest, ATurnedBackWallClockCannotCompleteEarlyAndAnEndPassedInASuspendCompletesOnTheTick) {
    defaults->setNumber(Keys::configuredDuration, 60);
    TimerManager& m = make();
    m.startCountdown();
    wallShift = -30; // clock set back: the end instant stays where it was
    // The full 60 seconds have elapsed, but the wall clock has moved only 30 towards the stored
    // end, so 30 remain. The scheduled completion has to check the wall clock when it fires
    // instead of trusting that its time has come.
    advance(60);
    EXPECT_EQ(m.countdownPhase(), Phase::running);
    wallShift = 0;
    // With the shift removed the wall clock stands at the end instant, and the next half second is
    // enough for the tick to notice it.
    advance(0.5);
    EXPECT_EQ(m.countdownPhase(), Phase::finished);

    // A suspend moves the wall clock past the end without the timers firing.
    m.cancelCountdown();
    m.startCountdown();
    wallShift = 120;
    // Only half a second passes for the scheduler, so the completion set for 60 seconds is not yet
    // due. The tick alone has to see that the wall clock is past the end.
    advance(0.5);
    EXPECT_EQ(m.countdownPhase(), Phase::finished);
}

// A duration left in the settings by something other than the editor (the settings
// store brings it into range at start; this is a write after that) starts no longer a
// countdown than the editor shows for it.
TEST_F(CountdownTest, AStoredDurationOutsideTheEditorsRangeReadsAsItsNearerEnd) {
    const struct {
        double stored;
        // The upper end is 86399 seconds, or 23:59:59, so a full day of 86400 is already cut by
        // one. Values within the range keep their fraction, as 90.5 shows, and negative ones read
        // as 0.
        double read;
    } cases[] = {{1e308, 86399}, {86400, 86399}, {86399, 86399}, {90.5, 90.5}, {-1, 0}, {-1e308, 0}};
    // The manager exists before any of these values is written, so the limits must be applied on
    // reading, not just once at creation.
    TimerManager& m = make();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        defaults->setNumber(Keys::configuredDuration, c.stored);
        EXPECT_EQ(m.storedConfiguredDuration(), c.read);
        m.startCountdown();
        // A negative stored value reads as 0, which is below the one second minimum, so the start
        // does nothing and both totals stay 0.
        EXPECT_EQ(m.countdownPhase(), c.read >= 1 ? Phase::running : Phase::idle);
        EXPECT_EQ(m.countdownTotal(), c.read >= 1 ? c.read : 0);
        EXPECT_EQ(number(Keys::runningTotal), c.read >= 1 ? c.read : 0);
        m.cancelCountdown();
    }
}

// A settings file whose countdown and pomodoro numbers are far out of range, as at a
// start of the program: the settings store brings them into range before the manager
// restores them, so the countdown runs at most 23:59:59 and the phase at most 90 minutes.
TEST_F(CountdownTest, AHandEditedRestartStateRestoresWithinTheLongestCountdownAndPhase) {
    defaults->setNumber(Keys::configuredDuration, 1e308);
    defaults->setNumber(Keys::endDateEpoch, 1e308);
    defaults->setNumber(Keys::runningTotal, 1e308);
    defaults->setText(Keys::pomodoroPhase, QStringLiteral("focus"));
    // With no end and a remainder above 0, the pomodoro is restored as a held phase, not a running
    // one.
    defaults->setNumber(Keys::pomodoroEndEpoch, 0);
    defaults->setNumber(Keys::pomodoroPausedRemaining, 1e308);
    defaults->setNumber(Keys::pomodoroTotal, -1e308);
    defaults->setNumber(Keys::pomodoroCompletedFocus, 1e20);
    LoginItem loginItem{dir.path() + QStringLiteral("/kyrozand.desktop"),
                        QStringLiteral("/usr/bin/KyroZand")};
    // The store must be constructed before make(): its constructor corrects the numbers, and the
    // manager reads them when it is created.
    SettingsStore settings(*defaults, loginItem, [this] { return wall(); });
    // Six numbers are out of range but only three names appear, because the keys of one restart
    // state are reported together.
    EXPECT_EQ(
        defaults->problem(),
        QStringLiteral("Some settings in %1 were out of range and were set to the nearest allowed value: "
                       "Timer duration, Timer in progress, Pomodoro in progress.")
            .arg(defaults->filePath()));

    TimerManager& m = make();
    EXPECT_EQ(m.countdownPhase(), Phase::running);
    // Exact equality holds because the simulated clock stands still between the store's correction
    // and the manager's restore: the end was set to 86399 seconds from the same instant.
    EXPECT_EQ(m.countdownRemaining(), 86399);
    EXPECT_EQ(m.countdownTotal(), 86399);
    EXPECT_EQ(TimersFormatting::countdown(m.countdownRemaining(wall())), QStringLiteral("23:59:59"));
    EXPECT_EQ(m.pomodoroPhase(), Pomodoro::focus);
    EXPECT_TRUE(m.pomodoroPaused());
    EXPECT_EQ(m.pomodoroRemaining(), 90 * 60);
    EXPECT_EQ(TimersFormatting::countdown(m.pomodoroRemaining()), QStringLiteral("1:30:00"));
    EXPECT_EQ(m.pomodoroCompletedFocus(), 8);

    // It ends when its bounded length has passed.
    advance(86399);
    EXPECT_EQ(m.countdownPhase(), Phase::finished);
    m.cancelCountdown();
    m.startCountdown();
    EXPECT_EQ(m.countdownTotal(), 86399);
}

TEST_F(CountdownTest, AStoredValueOfTheWrongTypeReadsAsTheDefault) {
    // Nothing is converted between types. The text "600" is not read as a number, and 1.5 is not
    // rounded to a whole count of minutes; each getter falls back to its default.
    defaults->setText(Keys::configuredDuration, QStringLiteral("600"));
    defaults->setText(Keys::autoOpenOnComplete, QStringLiteral("yes"));
    defaults->setNumber(Keys::focusMinutes, 1.5);
    defaults->setBoolean(Keys::completionSound, true);
    TimerManager& m = make();
    EXPECT_EQ(m.storedConfiguredDuration(), 300);
    EXPECT_TRUE(m.autoOpenOnComplete());
    EXPECT_EQ(m.pomodoroFocusMinutes(), 25);
    EXPECT_EQ(m.completionSoundName(), QStringLiteral("Glass"));
}

TEST_F(CountdownTest, RestoresStoredStateAtCreation) {
    struct Case {
        const char* name;
        // Seconds from the fixture's current wall time. The threshold for resuming lies between
        // 0.4 and 0.6 seconds, and a total smaller than the remainder is raised to it: 10 with 40
        // left becomes 40.
        double endAhead; // 0 = none
        double runningTotal;
        double pausedRemaining;
        Phase phase;
        double remaining;
        double total;
    };
    const Case cases[] = {
        {"end 0.6 s ahead resumes", 0.6, 100, 0, Phase::running, 0.6, 100},
        {"end 0.4 s ahead clears", 0.4, 100, 0, Phase::idle, 0, 0},
        {"end passed clears", -50, 100, 0, Phase::idle, 0, 0},
        {"no total: the time left", 30, 0, 0, Phase::running, 30, 30},
        {"paused", 0, 100, 40, Phase::paused, 40, 100},
        {"paused, total smaller", 0, 10, 40, Phase::paused, 40, 40},
        {"nothing", 0, 0, 0, Phase::idle, 0, 0},
    };
    for (const Case& c : cases) {
        TimerFixture f;
        if (c.endAhead != 0)
            f.defaults->setNumber(Keys::endDateEpoch, f.wall() + c.endAhead);
        f.defaults->setNumber(Keys::runningTotal, c.runningTotal);
        f.defaults->setNumber(Keys::pausedRemaining, c.pausedRemaining);
        TimerManager& m = f.make();
        EXPECT_EQ(m.countdownPhase(), c.phase) << c.name;
        // A tolerance is needed because adding an offset to an epoch number and subtracting it
        // again can lose the lowest digits.
        EXPECT_NEAR(m.countdownRemaining(), c.remaining, 1e-6) << c.name;
        EXPECT_NEAR(m.countdownTotal(), c.total, 1e-6) << c.name;
        if (c.phase == Phase::idle && c.endAhead != 0) {
            EXPECT_DOUBLE_EQ(f.number(Keys::endDateEpoch), 0) << c.name;
        }
        // One second is enough to end only the row with 0.6 seconds left, which then calls the
        // hook and plays its sound once. The row with 30 seconds keeps running, and the paused and
        // idle rows do nothing.
        f.advance(1);
        // A countdown that ended while closed is silent.
        EXPECT_EQ(f.hookCalls, c.phase == Phase::running && c.endAhead < 1 ? 1 : 0) << c.name;
        EXPECT_EQ(f.sound.played.size(), f.hookCalls) << c.name;
    }
}

class PomodoroTest : public ::testing::Test, public TimerFixture {};

TEST_F(PomodoroTest, DefaultCycleUnderSkips) {
    TimerManager& m = make();
    m.startPomodoro();
    EXPECT_EQ(m.pomodoroPhase(), Pomodoro::focus);
    EXPECT_EQ(m.pomodoroTotal(), 25 * 60);
    struct Step {
        Pomodoro phase;
        qint64 counter;
    };
    // The counter rises when a focus phase is left, not when one starts. At 4, the default cycle
    // length, the long break comes instead of a short one, and leaving that break sets the counter
    // to 0.
    const Step expected[] = {{Pomodoro::shortBreak, 1}, {Pomodoro::focus, 1},      {Pomodoro::shortBreak, 2},
                             {Pomodoro::focus, 2},      {Pomodoro::shortBreak, 3}, {Pomodoro::focus, 3},
                             {Pomodoro::longBreak, 4},  {Pomodoro::focus, 0}};
    for (const Step& step : expected) {
        m.skipPomodoroPhase();
        EXPECT_EQ(m.pomodoroPhase(), step.phase);
        EXPECT_EQ(m.pomodoroCompletedFocus(), step.counter);
        EXPECT_FALSE(m.pomodoroPaused());
        EXPECT_EQ(defaults->text(Keys::pomodoroPhase), TimerManager::rawPhase(step.phase));
        EXPECT_EQ(defaults->integer(Keys::pomodoroCompletedFocus), step.counter);
    }
    EXPECT_EQ(m.pomodoroTotal(), 25 * 60);
    EXPECT_TRUE(sound.played.isEmpty()) << "a skip is silent";
}

TEST_F(PomodoroTest, ShorterCycleWhileTheCounterIsPastItResetsAfterTheBreak) {
    TimerManager& m = make();
    m.startPomodoro();
    // Five skips pass through break, focus, break, focus, break, leaving the third short break
    // with a counter of 3.
    for (int i = 0; i < 5; ++i)
        m.skipPomodoroPhase();
    ASSERT_EQ(m.pomodoroPhase(), Pomodoro::shortBreak);
    ASSERT_EQ(m.pomodoroCompletedFocus(), 3);
    defaults->setInteger(Keys::sessionsPerCycle, 2);
    // The cycle length is read again at the skip. As 3 is already past the new length of 2, the
    // counter starts over even though the break being left is a short one.
    m.skipPomodoroPhase();
    EXPECT_EQ(m.pomodoroPhase(), Pomodoro::focus);
    EXPECT_EQ(m.pomodoroCompletedFocus(), 0);
}

TEST_F(PomodoroTest, NaturalEndPlaysTheSoundAndWithoutAutoAdvanceHoldsTheNextPhase) {
    defaults->setInteger(Keys::focusMinutes, 1);
    defaults->setInteger(Keys::shortBreakMinutes, 2);
    defaults->setBoolean(Keys::autoAdvance, false);
    defaults->setText(Keys::completionSound, QStringLiteral("Hero"));
    TimerManager& m = make();
    m.startPomodoro();
    advance(59.9);
    EXPECT_EQ(m.pomodoroPhase(), Pomodoro::focus);
    advance(0.1);
    EXPECT_EQ(m.pomodoroPhase(), Pomodoro::shortBreak);
    EXPECT_TRUE(m.pomodoroPaused());
    // The held phase has its full length, 2 minutes or 120 seconds, because its time starts only
    // when it is resumed.
    EXPECT_EQ(m.pomodoroRemaining(), 120);
    EXPECT_EQ(sound.played, QStringList{QStringLiteral("Hero")});
    EXPECT_FALSE(m.isTicking());
    EXPECT_DOUBLE_EQ(number(Keys::pomodoroPausedRemaining), 120);
    EXPECT_EQ(hookCalls, 0) << "the hook belongs to the countdown";
    m.startPomodoro(); // resumes the held phase
    EXPECT_TRUE(m.isPomodoroRunning());
    // The end of this break brings focus, which shows that the start above continued the held
    // break rather than beginning a new focus phase.
    advance(120);
    EXPECT_EQ(m.pomodoroPhase(), Pomodoro::focus);
    EXPECT_EQ(sound.played.size(), 2);
}

TEST_F(PomodoroTest, OutOfRangeSettingsGiveOneMinutePhasesAndACycleOfOne) {
    defaults->setInteger(Keys::focusMinutes, 0);
    defaults->setInteger(Keys::shortBreakMinutes, -5);
    defaults->setInteger(Keys::longBreakMinutes, std::numeric_limits<qint64>::max());
    defaults->setInteger(Keys::sessionsPerCycle, 0);
    TimerManager& m = make();
    // Lengths below one minute count as one minute, so both 0 and -5 give 60 seconds.
    EXPECT_EQ(m.pomodoroDuration(Pomodoro::focus), 60);
    EXPECT_EQ(m.pomodoroDuration(Pomodoro::shortBreak), 60);
    // The manager sets no upper limit of its own. The minutes must become a double before they are
    // multiplied by 60, since the same product in qint64 would overflow.
    EXPECT_DOUBLE_EQ(m.pomodoroDuration(Pomodoro::longBreak),
                     double(std::numeric_limits<qint64>::max()) * 60);
    m.startPomodoro();
    m.skipPomodoroPhase();
    EXPECT_EQ(m.pomodoroPhase(), Pomodoro::longBreak) << "a cycle of 0 counts as 1";
}

TEST_F(PomodoroTest, PauseResumeAndResetKeepTheRestartStateCurrent) {
    TimerManager& m = make();
    m.startPomodoro();
    advance(100);
    m.pausePomodoro();
    EXPECT_DOUBLE_EQ(number(Keys::pomodoroEndEpoch), 0);
    // A focus phase lasts 1500 seconds by default, and 100 have passed.
    EXPECT_DOUBLE_EQ(number(Keys::pomodoroPausedRemaining), 1400);
    EXPECT_FALSE(m.isTicking());
    m.skipPomodoroPhase(); // held focus skipped: the break runs at once
    EXPECT_EQ(m.pomodoroPhase(), Pomodoro::shortBreak);
    EXPECT_TRUE(m.isPomodoroRunning());
    EXPECT_EQ(m.pomodoroCompletedFocus(), 1);
    m.resetPomodoro();
    // A reset stores the word "idle" instead of emptying the key.
    EXPECT_EQ(defaults->text(Keys::pomodoroPhase), QStringLiteral("idle"));
    for (const QString& key : {Keys::pomodoroEndEpoch, Keys::pomodoroPausedRemaining, Keys::pomodoroTotal})
        EXPECT_DOUBLE_EQ(number(key), 0);
    EXPECT_EQ(defaults->integer(Keys::pomodoroCompletedFocus), 0);
    EXPECT_FALSE(m.isTicking());
}

TEST_F(PomodoroTest, RestoresStoredStateAdvancingAtMostOnePhase) {
    struct Case {
        const char* name;
        QString phase;
        double endAhead; // 0 = none
        double pausedRemaining;
        qint64 counter;
        Pomodoro expectedPhase;
        bool paused;
        double remaining;
        qint64 expectedCounter;
    };
    // A phase that ended while the program was closed moves on by one phase only, however long ago
    // that was. The focus that ended three days ago raises the counter from 3 to 4 and gives a
    // long break held at its full 900 seconds.
    const Case cases[] = {
        {"running focus", "focus", 100, 0, 2, Pomodoro::focus, false, 100, 2},
        {"focus 0.6 s ahead resumes", "focus", 0.6, 0, 2, Pomodoro::focus, false, 0.6, 2},
        {"focus ended: break held", "focus", 0.4, 0, 2, Pomodoro::shortBreak, true, 300, 3},
        {"fourth focus ended long ago", "focus", -86400 * 3, 0, 3, Pomodoro::longBreak, true, 900, 4},
        {"held break", "shortBreak", 0, 42, 1, Pomodoro::shortBreak, true, 42, 1},
        {"neither end nor remainder", "longBreak", 0, 0, 4, Pomodoro::idle, false, 0, 0},
    };
    for (const Case& c : cases) {
        TimerFixture f;
        f.defaults->setText(Keys::pomodoroPhase, c.phase);
        // A row without an end must store a plain 0, which means no end; adding the wall time
        // would store an end at the present moment.
        f.defaults->setNumber(Keys::pomodoroEndEpoch, c.endAhead != 0 ? f.wall() + c.endAhead : 0);
        f.defaults->setNumber(Keys::pomodoroPausedRemaining, c.pausedRemaining);
        f.defaults->setNumber(Keys::pomodoroTotal, 1500);
        f.defaults->setInteger(Keys::pomodoroCompletedFocus, c.counter);
        TimerManager& m = f.make();
        EXPECT_EQ(m.pomodoroPhase(), c.expectedPhase) << c.name;
        EXPECT_EQ(m.pomodoroPaused(), c.paused) << c.name;
        EXPECT_NEAR(m.pomodoroRemaining(), c.remaining, 1e-6) << c.name;
        EXPECT_EQ(m.pomodoroCompletedFocus(), c.expectedCounter) << c.name;
        EXPECT_TRUE(f.sound.played.isEmpty()) << c.name;
        // The phase reached by the restore is written back, so the key no longer names the focus
        // that has ended. A known phase with neither end nor remainder is overwritten with idle.
        EXPECT_EQ(f.defaults->text(Keys::pomodoroPhase), TimerManager::rawPhase(c.expectedPhase)) << c.name;
    }
}

TEST_F(PomodoroTest, AStoredTextThatIsNoPhaseRestoresNothingAndLeavesTheKeys) {
    // Phase names are matched by case, so "Focus" is not the known "focus". Unlike a known phase
    // that cannot be resumed, unknown text is left in place along with its other keys.
    defaults->setText(Keys::pomodoroPhase, QStringLiteral("Focus"));
    defaults->setNumber(Keys::pomodoroEndEpoch, wall() + 100);
    defaults->setInteger(Keys::pomodoroCompletedFocus, 2);
    TimerManager& m = make();
    EXPECT_EQ(m.pomodoroPhase(), Pomodoro::idle);
    EXPECT_EQ(defaults->text(Keys::pomodoroPhase), QStringLiteral("Focus"));
    EXPECT_DOUBLE_EQ(number(Keys::pomodoroEndEpoch), wall() + 100);
    EXPECT_EQ(defaults->integer(Keys::pomodoroCompletedFocus), 2);
    EXPECT_FALSE(m.isTicking());
}

class StopwatchTest : public ::testing::Test, public TimerFixture {};

TEST_F(StopwatchTest, LapsCountAcrossAStop) {
    TimerManager& m = make();
    m.recordLap(); // stopped: nothing
    EXPECT_TRUE(m.laps().isEmpty());
    m.startStopwatch();
    advance(3);
    m.recordLap();
    advance(2);
    m.pauseStopwatch();
    EXPECT_DOUBLE_EQ(m.stopwatchElapsed(), 5);
    EXPECT_FALSE(m.isTicking());
    advance(100); // stopped time does not count
    m.startStopwatch();
    advance(4);
    m.recordLap();
    ASSERT_EQ(m.laps().size(), 2);
    // The newest lap comes first, so index 1 of the list holds lap number 1.
    EXPECT_EQ(m.laps()[1].index, 1);
    EXPECT_DOUBLE_EQ(m.laps()[1].total, 3);
    EXPECT_DOUBLE_EQ(m.laps()[1].delta, 3);
    EXPECT_EQ(m.laps()[0].index, 2);
    EXPECT_DOUBLE_EQ(m.laps()[0].total, 9);
    // The delta runs from the previous lap across the stop: 2 seconds before it and 4 after,
    // making 6, while the total is 9.
    EXPECT_DOUBLE_EQ(m.laps()[0].delta, 6);
    EXPECT_NE(m.laps()[0].id, m.laps()[1].id);

    m.resetStopwatch(); // while running
    EXPECT_FALSE(m.stopwatchRunning());
    EXPECT_TRUE(m.laps().isEmpty());
    EXPECT_EQ(m.stopwatchElapsed(), 0);
    EXPECT_FALSE(m.isTicking());
}

TEST_F(StopwatchTest, AWallClockChangeNeitherShortensNorLengthensIt) {
    TimerManager& m = make();
    m.startStopwatch();
    advance(10);
    wallShift = -3600;
    advance(5);
    // Elapsed time does not come from the wall clock, which by now reads 3585 seconds before the
    // start.
    EXPECT_DOUBLE_EQ(m.stopwatchElapsed(), 15);
    wallShift = 7200;
    advance(0.5);
    EXPECT_DOUBLE_EQ(m.stopwatchElapsed(), 15.5);
}

TEST_F(StopwatchTest, OneTickServesEverythingAndExistsOnlyWhileSomethingRuns) {
    defaults->setNumber(Keys::configuredDuration, 30);
    TimerManager& m = make();
    EXPECT_FALSE(m.isTicking());
    EXPECT_EQ(scheduler.pending(), 0);
    m.startStopwatch();
    m.startCountdown();
    m.startPomodoro();
    EXPECT_TRUE(m.isTicking());
    // The tick, the countdown's end and the phase's end.
    EXPECT_EQ(scheduler.pending(), 3);
    m.pauseStopwatch();
    m.cancelCountdown();
    // The pomodoro is the last thing running and keeps the shared tick alive by itself.
    EXPECT_TRUE(m.isTicking());
    m.pausePomodoro();
    EXPECT_FALSE(m.isTicking());
    // Pausing and cancelling must also withdraw the scheduled ends. Stopping just the tick would
    // leave entries pending here.
    EXPECT_EQ(scheduler.pending(), 0);
}

} // namespace
} // namespace kyrozand::test
