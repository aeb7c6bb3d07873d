/*
 * Runs the timers against real time, a real sound server and real child processes. The sound tests
 * play through TimerSoundPlayer while a recording of the sink's monitor runs, then judge the
 * recorded level as loud or silent. The restart test launches this same test binary twice, kills
 * the first child and compares what the second reports with bounds measured in the parent. The
 * last test drives the application delegate and the shared manager, so it depends on the user
 * folders that SetUp redirects.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "AppDelegate.h"
#include "DisplayShelfController.h"
#include "Features/Timers/TimerClosedWing.h"
#include "Features/Timers/TimerControlRow.h"
#include "Features/Timers/TimerDisplay.h"
#include "Features/Timers/TimerManager.h"
#include "Features/Timers/TimerSoundPlayer.h"
#include "Features/Timers/TimerSymbols.h"
#include "Features/Timers/TimersCircleButton.h"
#include "Features/Timers/TimersWidgetView.h"
#include "ShelfController.h"
#include "Shell/ShellTestSupport.h"
#include "Support/MainScheduler.h"
#include "Support/SinkMonitorRecording.h"
#include "Support/UserDefaults.h"

namespace kyrozand::test {
namespace {

using Keys = TimerManager::Keys;
using kyrozand::testing::waitUntil;

// Tests with real time, the real sound server and real processes run in a session of
// their own with PulseAudio (ctest -R timers.session); anywhere else they skip.
class TimersSession : public ::testing::Test {
protected:
    // A skip here keeps the test body from running, so outside the session nothing touches the
    // sound server or launches a process. The folder redirection must come before a body first
    // uses the shared settings.
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("KYROZAND_TIMERS_SESSION"))
            GTEST_SKIP() << "runs in a session of its own with a sound server (ctest -R timers.session)";
        // A child process keeps the folders its parent gave it.
        if (qEnvironmentVariableIsEmpty("KYROZAND_TIMERS_CHILD"))
            kyrozand::testing::useTemporaryUserFolders();
        TimerSymbols::install();
    }

    // Uses the application's own schedulers and system clocks, so tests built on this must wait
    // for events rather than advance time.
    std::unique_ptr<TimerManager> makeManager(UserDefaults& defaults, TimerSoundOutput* sound) {
        return std::make_unique<TimerManager>(defaults, MainScheduler::system(), MainScheduler::coarse(),
                                              TimerManager::Clocks::system(), sound);
    }
};

QString soundsFolder() {
    return QStringLiteral(KYROZAND_BUILD_DIR "/share/kyrozand/sounds");
}

using MonitorRecording = kyrozand::testing::SinkMonitorRecording;

// Follows one countdown from mouse clicks to the end: the settings are written at the start and
// zeroed at the finish, the wing pulses and then hides, and the sound is heard and released.
TEST_F(TimersSession, ACountdownStartedFromTheWidgetEndsWithItsSoundPulsesTheWingAndLeaves) {
    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath(QStringLiteral("defaults.json")));
    // Starting from zero lets two clicks on seconds up give exactly 2 s, which keeps the real wait
    // short.
    defaults.setNumber(Keys::configuredDuration, 0);
    defaults.setBoolean(Keys::autoOpenOnComplete, false);
    TimerSoundPlayer sound(soundsFolder());
    auto manager = makeManager(defaults, &sound);

    QWidget card;
    auto* layout = new QVBoxLayout(&card);
    auto* view = new TimersWidgetView(*manager, defaults, &card);
    layout->addWidget(view);
    auto* wing = new TimerClosedWing(*manager, &card);
    layout->addWidget(wing);
    card.resize(320, 420);
    card.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&card, kyrozand::testing::entryMsLeft()));
    auto* display = qobject_cast<TimerDisplay*>(view->display());
    auto* controls = qobject_cast<TimerControlRow*>(view->controls());
    const QPoint secondsUp = display->stepButtonRect(TimerDisplay::Unit::seconds, true).center().toPoint();
    QTest::mouseClick(display, Qt::LeftButton, {}, secondsUp);
    QTest::mouseClick(display, Qt::LeftButton, {}, secondsUp);
    ASSERT_EQ(manager->storedConfiguredDuration(), 2);

    // Must begin before the start click so that the whole sound falls inside the recording.
    MonitorRecording recording;
    QTest::mouseClick(controls->right(), Qt::LeftButton, {}, controls->right()->rect().center());
    ASSERT_EQ(manager->countdownPhase(), TimerManager::CountdownPhase::running);
    // The end is stored as a point in time when the countdown starts, which is what lets another
    // process pick it up later.
    EXPECT_GT(defaults.number(Keys::endDateEpoch).value_or(0), 0);
    EXPECT_FALSE(sound.isHoldingSound()) << "nothing plays before the end";

    ASSERT_TRUE(
        waitUntil([&] { return manager->countdownPhase() == TimerManager::CountdownPhase::finished; }));
    // Measures how long the finished state stays on the wing. It starts once the wait above has
    // noticed the finish, hence the 600 ms tolerance around the 3 s checked below.
    QElapsedTimer sinceEnd;
    sinceEnd.start();
    // The finish writes 0 to these keys instead of removing them; a missing key would fail this
    // comparison.
    for (const QString& key : {Keys::endDateEpoch, Keys::runningTotal, Keys::pausedRemaining})
        EXPECT_EQ(defaults.number(key), 0.0) << key.toStdString();
    EXPECT_TRUE(wing->isPulsing());
    EXPECT_FALSE(wing->isHidden());

    ASSERT_TRUE(waitUntil([&] { return wing->isHidden(); }));
    EXPECT_NEAR(sinceEnd.elapsed(), 3000, 600);
    EXPECT_FALSE(wing->isPulsing());
    // Released once it ended, so no idle stream stays open.
    EXPECT_TRUE(waitUntil([&] { return !sound.isHoldingSound(); }));
    // The same measure must stay below 50 in the silent test, so 2000 is clearly a played sound
    // and not noise on the monitor.
    EXPECT_GT(recording.stop(), 2000);
}

// One recording spans three cases that must stay silent: skipping a pomodoro phase, finishing a
// countdown with the sound set to None, and asking the player directly for a name with a path in
// it.
TEST_F(TimersSession, ASkipAndTheSoundNoneAreSilentAndAnUnknownNameNeverPlays) {
    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath(QStringLiteral("defaults.json")));
    defaults.setNumber(Keys::configuredDuration, 1);
    defaults.setText(Keys::completionSound, QStringLiteral("None"));
    defaults.setBoolean(Keys::autoOpenOnComplete, false);
    TimerSoundPlayer sound(soundsFolder());
    auto manager = makeManager(defaults, &sound);

    MonitorRecording recording;
    manager->startPomodoro();
    manager->skipPomodoroPhase();
    manager->startCountdown();
    ASSERT_TRUE(
        waitUntil([&] { return manager->countdownPhase() == TimerManager::CountdownPhase::finished; }));
    // Goes straight to the player, past the manager's own choice of sound. Names outside the known
    // set get no file, so parent-folder steps in a name lead nowhere.
    sound.play(QStringLiteral("../../../etc/Glass"));
    EXPECT_FALSE(sound.isHoldingSound());
    EXPECT_TRUE(sound.fileOf(QStringLiteral("../Glass")).isEmpty());
    EXPECT_LT(recording.stop(), 50);
}

TEST_F(TimersSession, EveryKnownSoundPlaysAndAnUnknownNameStopsThePlayingOne) {
    TimerSoundPlayer sound(soundsFolder());
    for (const QString& name : TimerSoundPlayer::knownSounds())
        EXPECT_TRUE(QFile::exists(sound.fileOf(name))) << name.toStdString();
    // Counts releases from here on. Basso is still held when the unknown name arrives, so its
    // release is the single one expected at that point.
    QSignalSpy released(&sound, &TimerSoundPlayer::released);
    MonitorRecording recording;
    sound.play(QStringLiteral("Basso"));
    EXPECT_TRUE(sound.isHoldingSound());
    sound.play(QStringLiteral("Whistle"));
    // Checked with no wait in between: an unknown name releases the playing sound inside the
    // play() call itself.
    EXPECT_FALSE(sound.isHoldingSound());
    EXPECT_EQ(released.count(), 1);
    // Shows that the player still works after being stopped by an unknown name, and lets the sound
    // run out by itself.
    sound.play(QStringLiteral("Ping"));
    ASSERT_TRUE(waitUntil([&] { return !sound.isHoldingSound(); }));
    EXPECT_GT(recording.stop(), 2000);
}

// The child side of the restart test: starts a 60 s countdown, or reports what it
// finds, through the real shared manager of a process of its own.
TEST_F(TimersSession, ChildProcess) {
    // The variable names the role: "start" begins a countdown and waits to be killed, and another
    // non-empty value prints a report. In an ordinary session run it is empty and the test skips.
    const QByteArray role = qgetenv("KYROZAND_TIMERS_CHILD");
    if (role.isEmpty())
        GTEST_SKIP() << "started by CountdownSurvivesAKillAndRestart";
    TimerManager& manager = TimerManager::shared();
    if (role == "start") {
        UserDefaults::shared().setNumber(Keys::configuredDuration, 60);
        manager.startCountdown();
        QCoreApplication::processEvents(); // the defaults are written at the end of the turn
        std::printf("started\n");
        // Standard output is a pipe here and would be buffered; without the flush the parent would
        // wait for "started" in vain.
        std::fflush(stdout);
        // Never returns, so the process ends by the parent's kill and no orderly shutdown gets a
        // chance to save the countdown.
        for (;;)
            kyrozand::testing::spin(1000);
    }
    // The parent parses this line with sscanf, so the two format strings must change together.
    std::printf("phase=%d remaining=%.3f total=%.3f\n", int(manager.countdownPhase()),
                manager.countdownRemaining(), manager.countdownTotal());
    std::fflush(stdout);
}

TEST_F(TimersSession, CountdownSurvivesAKillAndRestart) {
    // A child must not launch children of its own.
    if (!qEnvironmentVariableIsEmpty("KYROZAND_TIMERS_CHILD"))
        GTEST_SKIP();
    // Both children get their config and data folders from here, which is how the second finds
    // what the first stored. It has to outlive them both.
    QTemporaryDir home;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    // Starts this same binary filtered down to ChildProcess. The role is set anew on each call,
    // while the folders in the shared environment stay the same.
    const auto child = [&](const char* role, QProcess& process) {
        environment.insert(QStringLiteral("KYROZAND_TIMERS_CHILD"), QString::fromLatin1(role));
        process.setProcessEnvironment(environment);
        process.start(QCoreApplication::applicationFilePath(),
                      {QStringLiteral("--gtest_filter=TimersSession.ChildProcess")});
        return kyrozand::testing::startsWithinEntry(process);
    };
    // The countdown starts in the first child some time after this, and before its
    // "started" is read: its age when the second child reads it lies between the two
    // clocks' readings, however long the busy machine takes to start either child.
    QElapsedTimer beforeStart;
    beforeStart.start();
    QProcess first;
    ASSERT_TRUE(child("start", first));
    ASSERT_TRUE(waitUntil([&] { return first.readAllStandardOutput().contains("started"); }));
    QElapsedTimer sinceStart;
    sinceStart.start();
    // Lets real time pass before the kill, so a countdown that wrongly began again at 60 s would
    // fall outside the upper bound below.
    kyrozand::testing::spin(2000);
    ::kill(pid_t(first.processId()), SIGKILL);
    first.waitForFinished(3000);

    QProcess second;
    // Read before the second child starts, so the countdown is at least this old when it reports.
    // The upper bound is read after that child has ended. With readings of 2.1 s and 3.0 s, the
    // remaining time must lie between 56.99 and 57.91.
    const double atLeast = sinceStart.elapsed() / 1000.0;
    ASSERT_TRUE(child("report", second));
    ASSERT_TRUE(kyrozand::testing::finishesWithinEntry(second)) << "the second child did not end";
    const double atMost = beforeStart.elapsed() / 1000.0;
    const QString report = QString::fromUtf8(second.readAllStandardOutput());
    // The child's output also holds the test framework's own lines, so the report has to be found
    // within it.
    const qsizetype at = report.indexOf(QStringLiteral("phase="));
    ASSERT_GE(at, 0) << report.toStdString();
    int phase = -1;
    double remaining = 0, total = 0;
    ASSERT_EQ(std::sscanf(report.mid(at).toUtf8().constData(), "phase=%d remaining=%lf total=%lf", &phase,
                          &remaining, &total),
              3);
    EXPECT_EQ(phase, int(TimerManager::CountdownPhase::running));
    EXPECT_EQ(total, 60);
    // The report is written to the millisecond, from the wall clock, which may be slewed
    // against the steady one by a few parts in ten thousand.
    EXPECT_GE(remaining, 60 - atMost - 0.01);
    EXPECT_LE(remaining, 60 - atLeast + 0.01);
}

TEST_F(TimersSession, AFinishedCountdownOpensThePanelUnderThePointerOnAutomations) {
    // These go to the shared settings because the delegate and the shared manager use them. They
    // must be set before the countdown starts: 1 s keeps the wait short, and None keeps it silent.
    UserDefaults::shared().setNumber(Keys::configuredDuration, 1);
    UserDefaults::shared().setText(Keys::completionSound, QStringLiteral("None"));
    UserDefaults::shared().setBoolean(Keys::autoOpenOnComplete, true);
    AppDelegate delegate;
    delegate.applicationDidFinishLaunching();
    ShelfController& shelf = delegate.shelf();
    ASSERT_TRUE(waitUntil([&] { return !shelf.panels().empty(); }));
    // Rules out a panel that was already open, which would satisfy the wait below without the
    // countdown doing anything.
    for (const auto& [id, panel] : shelf.panels())
        ASSERT_FALSE(panel->isExpanded());
    TimerManager::shared().startCountdown();
    // One expanded panel on the Automations tab is enough to end the wait.
    EXPECT_TRUE(waitUntil([&] {
        for (const auto& [id, panel] : shelf.panels())
            if (panel->isExpanded() && panel->tab() == QStringLiteral("Automations"))
                return true;
        return false;
    }));
    delegate.applicationWillTerminate();
    // The shared manager outlives the delegate, which is local to this test, so no hook may stay
    // behind that could call into it.
    TimerManager::shared().onCountdownFinished = nullptr;
}

} // namespace
} // namespace kyrozand::test
