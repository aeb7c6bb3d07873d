#include <gtest/gtest.h>

#include <QApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QToolButton>

#include <cstdio>
#include <ctime>

#include "Features/Timers/TimerBannerService.h"
#include "Features/Timers/TimerManager.h"
#include "Features/Timers/TimerSoundPlayer.h"
#include "Features/Timers/TimersSettingsView.h"
#include "Shell/ShellTestSupport.h"
#include "Support/MainScheduler.h"
#include "Support/NotificationMock.h"
#include "Support/UserDefaults.h"
#include "Timers/TimerTestSupport.h"

namespace kyrozand::test {
namespace {

using Keys = TimerManager::Keys;
using kyrozand::testing::spin;
using kyrozand::testing::waitUntil;

const QString kCountdownName = QStringLiteral("kyrozand.timers.countdown");
const QString kPomodoroName = QStringLiteral("kyrozand.timers.pomodoro");

QString helperPath() {
    return QStringLiteral(KYROZAND_BUILD_DIR "/libexec/kyrozand/kyrozand-banner");
}

double wallNow() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

bool hasOwner(const QString& name) {
    return QDBusConnection::sessionBus().interface()->isServiceRegistered(name).value();
}

// These tests own bus names and run real helpers, so they run in a session of their
// own (ctest -R timers.banners); anywhere else they skip.
class TimerBannersBus : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (qEnvironmentVariableIsEmpty("KYROZAND_TIMERS_BANNERS_SESSION"))
            return;
        kyrozand::testing::useTemporaryUserFolders();
        mock = new NotificationMock;
    }
    static void TearDownTestSuite() {
        delete mock;
        mock = nullptr;
    }

    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("KYROZAND_TIMERS_BANNERS_SESSION"))
            GTEST_SKIP() << "runs in a session of its own (ctest -R timers.banners)";
        if (!qEnvironmentVariableIsEmpty("KYROZAND_BANNERS_CHILD") &&
            !QString::fromUtf8(::testing::UnitTest::GetInstance()->current_test_info()->name())
                 .startsWith(QLatin1String("Child")))
            GTEST_SKIP();
        if (qEnvironmentVariableIsEmpty("KYROZAND_BANNERS_CHILD") && !mock->running()) {
            ASSERT_TRUE(mock->start());
        }
        if (mock->running())
            mock->clear();
    }

    void TearDown() override {
        if (!qEnvironmentVariableIsEmpty("KYROZAND_BANNERS_CHILD"))
            return;
        // No helper of one test may post into the next.
        EXPECT_TRUE(waitUntil([] { return !hasOwner(kCountdownName) && !hasOwner(kPomodoroName); }))
            << "a banner's helper outlived its test";
    }

    // A manager on private defaults with the real clocks, timers and banners; a pomodoro
    // minute lasts `minute` seconds.
    TimerManager& makeManager(double minute = 60.0) {
        if (!defaults)
            defaults = std::make_unique<UserDefaults>(dir.filePath(QStringLiteral("defaults.json")));
        manager.reset();
        banners = std::make_unique<TimerBannerService>(QDBusConnection::sessionBus(), helperPath());
        TimerManager::Clocks clocks = TimerManager::Clocks::system();
        clocks.minute = minute;
        manager = std::make_unique<TimerManager>(*defaults, MainScheduler::system(), MainScheduler::coarse(),
                                                 clocks, &sound);
        manager->setBanners(banners.get());
        defaults->setText(Keys::completionSound, QStringLiteral("None"));
        return *manager;
    }

    // Every phase one (short) minute long, one after another.
    void oneMinutePhases() {
        for (const QString& key : {Keys::focusMinutes, Keys::shortBreakMinutes, Keys::longBreakMinutes})
            defaults->setInteger(key, 1);
        defaults->setBoolean(Keys::autoAdvance, true);
    }

    static inline NotificationMock* mock = nullptr;
    QTemporaryDir dir;
    RecordingSound sound;
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<TimerBannerService> banners;
    std::unique_ptr<TimerManager> manager;
};

// Runs this test binary again as a separate program doing `role`.
QProcess* startChild(const QString& role, QProcessEnvironment environment, QObject* parent) {
    auto* process = new QProcess(parent);
    environment.insert(QStringLiteral("KYROZAND_BANNERS_CHILD"), role);
    process->setProcessEnvironment(environment);
    process->start(QCoreApplication::applicationFilePath(),
                   {QStringLiteral("--gtest_filter=TimerBannersBus.Child")});
    return process;
}

TEST_F(TimerBannersBus, Child) {
    const QString role = qEnvironmentVariable("KYROZAND_BANNERS_CHILD");
    if (role == QLatin1String("countdown")) {
        // Starts a countdown (2 s unless the test asks for longer) and quits as soon as
        // its banner's helper holds the name.
        TimerManager& timers = makeManager();
        bool given = false;
        const int seconds = qEnvironmentVariableIntValue("KYROZAND_BANNERS_SECONDS", &given);
        timers.setStoredConfiguredDuration(given ? seconds : 2);
        timers.startCountdown();
        const double end = *timers.countdownEndDate();
        std::printf("end=%.6f\n", end);
        std::fflush(stdout);
        // A countdown whose banner task found less than a second left gets no helper: by
        // its end, none will come.
        (void)waitUntil([end] { return hasOwner(kCountdownName) || wallNow() >= end; });
        if (!hasOwner(kCountdownName))
            std::printf("no helper\n");
        std::fflush(stdout);
    } else if (role == QLatin1String("row")) {
        TimerBannerService service(QDBusConnection::sessionBus(), helperPath());
        TimerManager& timers = makeManager();
        TimersSettingsView pane(timers, service);
        pane.show();
        // Told once the pane has found out; a busy machine only makes that late.
        (void)waitUntil([&] { return pane.notificationRow() != TimersSettingsView::Row::notDetermined; });
        std::printf("row=%d text=%s\n", int(pane.notificationRow()),
                    qPrintable(pane.notificationLabel()->text()));
        std::fflush(stdout);
    } else {
        GTEST_SKIP() << "started by the tests whose program quits before its banner";
    }
}

TEST_F(TimerBannersBus, ACountdownBannerComesAtItsEndAfterTheProgramQuit) {
    // The program must have quit before its countdown ends, with the banner's helper
    // started. A busy machine may take longer to start and end it than a 2 s countdown
    // lasts, or run the banner task when less than a second of it is left (no banner,
    // as for any countdown that short): that try's banner, if any, is let come and go,
    // and the countdown is tried again twice as long.
    int seconds = 2;
    double end = 0;
    for (;; seconds *= 2) {
        ASSERT_LE(seconds, 32) << "no countdown had its banner's helper started before its program quit";
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("KYROZAND_BANNERS_SECONDS"), QString::number(seconds));
        std::unique_ptr<QProcess> child(startChild(QStringLiteral("countdown"), environment, nullptr));
        ASSERT_TRUE(kyrozand::testing::finishesWithinEntry(*child)) << "the program did not quit";
        const QString out = QString::fromUtf8(child->readAllStandardOutput());
        const qsizetype at = out.indexOf(QStringLiteral("end="));
        ASSERT_GE(at, 0) << out.toStdString();
        end = out.mid(at + 4).section(QLatin1Char('\n'), 0, 0).toDouble();
        const bool helped = !out.contains(QStringLiteral("no helper"));
        if (helped && wallNow() < end - 0.3)
            break;
        ASSERT_TRUE(waitUntil([] { return !hasOwner(kCountdownName); }));
        mock->clear();
    }

    // The helper ends once it posted: then every banner there will be is in the log.
    ASSERT_TRUE(waitUntil([] {
        (void)mock->notifies();
        return !hasOwner(kCountdownName);
    })) << "the banner's helper never ended";
    ASSERT_EQ(mock->notifies().size(), 1);
    const Notify notify = mock->notifies().constFirst();
    // Never before its end; a busy machine may only make it late, and it belongs to
    // this end as long as it comes before a second countdown as long would have ended.
    EXPECT_GE(notify.seenAt, end - 0.2);
    EXPECT_LT(notify.seenAt, end + seconds);
    EXPECT_EQ(notify.arguments.value(0).toString(), QStringLiteral("KyroZand"));
    EXPECT_EQ(notify.arguments.value(1).toUInt(), 0u);
    // The program's icon, by its theme name or as the image file a build folder has.
    const QString icon = notify.arguments.value(2).toString();
    EXPECT_TRUE(icon == QStringLiteral("org.kyrozand.KyroZand") ||
                (icon.endsWith(QStringLiteral("/org.kyrozand.KyroZand.png")) && QFileInfo::exists(icon)))
        << icon.toStdString();
    EXPECT_EQ(notify.title(), QStringLiteral("Timer Done"));
    EXPECT_EQ(notify.body(), QStringLiteral("Your %1 sec timer finished.").arg(seconds));
    EXPECT_EQ(notify.arguments.value(7).toInt(), -1);
    QVariantMap hints;
    notify.arguments.value(6).value<QDBusArgument>() >> hints;
    EXPECT_EQ(hints.value(QStringLiteral("suppress-sound")).toBool(), true);
    EXPECT_EQ(hints.value(QStringLiteral("desktop-entry")).toString(),
              QStringLiteral("org.kyrozand.KyroZand"));
    spin(300);
    EXPECT_EQ(mock->notifies().size(), 1);
}

TEST_F(TimerBannersBus, AOneSecondCountdownAndAPauseRightAfterStartGetNoBanner) {
    TimerManager& timers = makeManager();
    timers.setStoredConfiguredDuration(1);
    timers.startCountdown();
    spin(300);
    EXPECT_EQ(banners->runningHelpers(), 0);
    EXPECT_EQ(banners->status(), TimerBannerService::Status::authorized);

    timers.setStoredConfiguredDuration(60);
    timers.cancelCountdown();
    timers.startCountdown();
    timers.pauseCountdown();
    spin(300);
    EXPECT_EQ(banners->runningHelpers(), 0);
    EXPECT_FALSE(hasOwner(kCountdownName));
    timers.cancelCountdown();
    spin(1000); // past the 1 s countdown's end
    EXPECT_EQ(mock->notifies().size(), 0);
}

// Countdowns whose banner must be scheduled: a banner task runs only while at least a
// second is left, and on a busy machine it may run a second or more after the start.
constexpr int kBannerCountdownSeconds = 4;

// Whether a banner helper for the end `due` (as the program passes it) is running now.
bool helperRunsFor(double due) {
    const QByteArray wanted = QByteArray::number(due, 'f', 6);
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        QFile file(QStringLiteral("/proc/%1/cmdline").arg(entry));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> arguments = file.readAll().split('\0');
        if (arguments.size() > 2 && arguments.at(0).endsWith("/kyrozand-banner") && arguments.at(2) == wanted)
            return true;
    }
    return false;
}

TEST_F(TimerBannersBus, PauseAndResumeBeforeTheTaskRanGiveOneBannerForTheLatestEnd) {
    // The pause ends the first end's helper and the resume schedules a task for the
    // latest end, whose helper starts only once the bus has answered: no helper running
    // is no sign that the banners are done until that end has come. A busy machine may
    // run that task with less than a second left (no banner, as for any countdown that
    // short): that try is let end, and the countdown is tried again twice as long.
    TimerManager& timers = makeManager();
    double end = 0;
    int seconds = kBannerCountdownSeconds;
    for (;; seconds *= 2) {
        ASSERT_LE(seconds, 32) << "no countdown had its banner's helper started in time";
        timers.setStoredConfiguredDuration(seconds);
        timers.startCountdown();
        spin(50);
        timers.pauseCountdown();
        timers.resumeCountdown();
        end = *timers.countdownEndDate();
        bool helped = false;
        // No helper for this end can start once it has come; the helpers end once they
        // posted: then every banner there will be is in the log.
        ASSERT_TRUE(waitUntil([&] {
            helped = helped || helperRunsFor(end);
            (void)mock->notifies();
            return wallNow() >= end && banners->runningHelpers() == 0;
        })) << "the banner's helper never ended";
        if (helped || !mock->notifies().isEmpty())
            break;
        timers.cancelCountdown();
        mock->clear();
    }
    ASSERT_EQ(mock->notifies().size(), 1);
    // Never before the latest end; late only as a busy machine makes it, before a second
    // countdown as long would have ended.
    EXPECT_GE(mock->notifies().constFirst().seenAt, end - 0.2);
    EXPECT_LT(mock->notifies().constFirst().seenAt, end + seconds);
    spin(300);
    EXPECT_EQ(mock->notifies().size(), 1);
}

TEST_F(TimerBannersBus, AWithdrawalReachesAHelperThatIsStillStarting) {
    TimerManager& timers = makeManager();
    timers.setStoredConfiguredDuration(kBannerCountdownSeconds);
    timers.startCountdown();
    ASSERT_TRUE(waitUntil([&] { return banners->runningHelpers() == 1; }));
    timers.cancelCountdown(); // before it can hold its name
    EXPECT_TRUE(waitUntil([&] { return banners->runningHelpers() == 0; }));
    spin(kBannerCountdownSeconds * 1000 + 200); // past the countdown's end
    EXPECT_FALSE(hasOwner(kCountdownName));
    EXPECT_EQ(mock->notifies().size(), 0);
}

QString ownerCommandLine(const QString& name) {
    const uint pid = QDBusConnection::sessionBus().interface()->servicePid(name).value();
    QFile file(QStringLiteral("/proc/%1/cmdline").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).replace(QChar(0), QLatin1Char('|'));
}

TEST_F(TimerBannersBus, ResetAndSkipWithdrawAndASkippedFocusSchedulesTheBreaksBanner) {
    TimerManager& timers = makeManager();
    defaults->setBoolean(Keys::autoAdvance, true);
    timers.startPomodoro();
    ASSERT_TRUE(waitUntil([] { return hasOwner(kPomodoroName); }));
    EXPECT_TRUE(
        ownerCommandLine(kPomodoroName).contains(QStringLiteral("|Focus session done|Time for a break.|")));
    const QString focusOwner = QDBusConnection::sessionBus().interface()->serviceOwner(kPomodoroName).value();

    timers.skipPomodoroPhase();
    ASSERT_TRUE(waitUntil([&] {
        const QString owner = QDBusConnection::sessionBus().interface()->serviceOwner(kPomodoroName).value();
        return !owner.isEmpty() && owner != focusOwner;
    }));
    EXPECT_FALSE(hasOwner(focusOwner)); // the focus banner's helper left
    EXPECT_TRUE(ownerCommandLine(kPomodoroName).contains(QStringLiteral("|Break's over|Back to focus.|")));

    timers.resetPomodoro();
    EXPECT_TRUE(waitUntil([] { return !hasOwner(kPomodoroName); }));

    timers.setStoredConfiguredDuration(60);
    timers.startCountdown();
    ASSERT_TRUE(waitUntil([] { return hasOwner(kCountdownName); }));
    timers.cancelCountdown();
    EXPECT_TRUE(waitUntil([] { return !hasOwner(kCountdownName); }));
    EXPECT_EQ(mock->notifies().size(), 0);
}

// How long a short pomodoro minute lasts here. A phase's banner is scheduled only while at
// least a second of the phase is left, and on a busy machine the task that schedules it
// may run a second or more after the phase began.
constexpr double kShortMinute = 3.0;

// Each end posts while the next phase starts and withdraws: the end that happened keeps
// its banner, every time.
TEST_F(TimerBannersBus, TenShortPhasesInARowGiveTenBanners) {
    TimerManager& timers = makeManager(kShortMinute);
    oneMinutePhases();
    QList<double> ends;
    QStringList expected;
    QObject watch; // the connection ends with this test's locals
    QObject::connect(&timers, &TimerManager::changed, &watch, [&] {
        const std::optional<double> end = timers.pomodoroEndDate();
        if (!end || (!ends.isEmpty() && ends.constLast() == *end))
            return;
        ends << *end;
        expected << (timers.pomodoroPhase() == TimerManager::PomodoroPhase::focus
                         ? QStringLiteral("Focus session done")
                         : QStringLiteral("Break's over"));
    });
    timers.startPomodoro();
    // Ten phases ended once the eleventh has begun.
    // The log is read all along, so each banner's arrival is known closely.
    ASSERT_TRUE(waitUntil([&] {
        (void)mock->notifies();
        return ends.size() == 11;
    })) << ends.size();
    timers.resetPomodoro();
    // Each helper ends once it posted its banner or was withdrawn: when none runs, every
    // banner there will be is in the log.
    ASSERT_TRUE(waitUntil([&] {
        (void)mock->notifies();
        return banners->runningHelpers() == 0;
    })) << "a banner's helper never ended";
    EXPECT_EQ(mock->notifies().size(), 10);
    QStringList titles;
    for (const Notify& notify : mock->notifies())
        titles << notify.title();
    expected.removeLast();
    EXPECT_EQ(titles, expected);
    // Each banner belongs to its own phase's end: never before it, and before the next
    // phase would have ended. A busy machine may only make a banner late, so lateness
    // within the phase is not held against it.
    for (qsizetype i = 0; i < std::min<qsizetype>(10, mock->notifies().size()); ++i) {
        EXPECT_GE(mock->notifies().at(i).seenAt, ends.at(i) - 0.3) << i;
        EXPECT_LT(mock->notifies().at(i).seenAt, ends.at(i) + kShortMinute) << i;
    }
}

// Restarted just before its end, the program counts the phase as ended while closed:
// the banner of that end still comes, once.
TEST_F(TimerBannersBus, APhaseEndingAsTheProgramRestartsKeepsItsBanner) {
    makeManager(kShortMinute);
    oneMinutePhases();
    manager->startPomodoro();
    const double end = *manager->pomodoroEndDate();
    ASSERT_TRUE(waitUntil([] { return hasOwner(kPomodoroName); }));
    manager.reset();
    banners.reset();
    defaults->flush();
    ASSERT_TRUE(waitUntil([&] { return wallNow() >= end - 0.3; }));
    TimerManager& restarted = makeManager(kShortMinute);
    EXPECT_TRUE(restarted.pomodoroPaused());
    EXPECT_EQ(restarted.pomodoroPhase(), TimerManager::PomodoroPhase::shortBreak);
    // The helper ends once it posted: then every banner there will be is in the log.
    ASSERT_TRUE(waitUntil([] {
        (void)mock->notifies();
        return !hasOwner(kPomodoroName);
    })) << "the banner's helper never ended";
    ASSERT_EQ(mock->notifies().size(), 1);
    EXPECT_EQ(mock->notifies().constFirst().title(), QStringLiteral("Focus session done"));
    // Never before the end; late only as a busy machine makes it, within the next phase.
    EXPECT_GE(mock->notifies().constFirst().seenAt, end - 0.3);
    EXPECT_LT(mock->notifies().constFirst().seenAt, end + kShortMinute);
}

QProcess* startHelper(const QStringList& arguments) {
    auto* process = new QProcess;
    process->start(helperPath(), arguments);
    return process;
}

TEST_F(TimerBannersBus, TheNewestRequestWinsWhicheverHelperStartsFirst) {
    // All four helpers must have started before the instant they are given. A busy
    // machine may start them slower than 1.5 s allows: that try is let end, and the
    // instant is put twice as far ahead.
    for (double lead = 1.5;; lead *= 2) {
        ASSERT_LE(lead, 24) << "the helpers never started before their instant";
        const double due = wallNow() + lead;
        const QString at = QString::number(due, 'f', 6);
        // Older first on one identifier, newer first on the other.
        std::unique_ptr<QProcess> olderA(
            startHelper({QStringLiteral("kyrozand.timers.testa"), at, QStringLiteral("A"),
                         QStringLiteral("old"), QStringLiteral("5")}));
        std::unique_ptr<QProcess> newerB(
            startHelper({QStringLiteral("kyrozand.timers.testb"), at, QStringLiteral("B"),
                         QStringLiteral("new"), QStringLiteral("9")}));
        ASSERT_TRUE(waitUntil([] {
            return hasOwner(QStringLiteral("kyrozand.timers.testa")) &&
                   hasOwner(QStringLiteral("kyrozand.timers.testb"));
        }));
        std::unique_ptr<QProcess> newerA(
            startHelper({QStringLiteral("kyrozand.timers.testa"), at, QStringLiteral("A"),
                         QStringLiteral("new"), QStringLiteral("9")}));
        std::unique_ptr<QProcess> olderB(
            startHelper({QStringLiteral("kyrozand.timers.testb"), at, QStringLiteral("B"),
                         QStringLiteral("old"), QStringLiteral("5")}));
        // The older ones give up at once, long before the instant.
        EXPECT_TRUE(kyrozand::testing::finishesWithinEntry(*olderA));
        EXPECT_TRUE(kyrozand::testing::finishesWithinEntry(*olderB));
        if (wallNow() >= due) {
            for (QProcess* helper : {olderA.get(), newerB.get(), newerA.get(), olderB.get()})
                ASSERT_TRUE(kyrozand::testing::finishesWithinEntry(*helper));
            mock->clear();
            continue;
        }
        // Both banners come; a wrong third would come with them.
        ASSERT_EQ(mock->waitFor(2), 2);
        EXPECT_TRUE(kyrozand::testing::finishesWithinEntry(*newerA));
        EXPECT_TRUE(kyrozand::testing::finishesWithinEntry(*newerB));
        QStringList bodies;
        for (const Notify& notify : mock->notifies())
            bodies << notify.title() + QLatin1Char(' ') + notify.body();
        bodies.sort();
        EXPECT_EQ(bodies, (QStringList{QStringLiteral("A new"), QStringLiteral("B new")}));
        return;
    }
}

TEST_F(TimerBannersBus, TheHelperRefusesBadArgumentsWithALineAndNoBanner) {
    const QString soon = QString::number(wallNow() + 0.2, 'f', 3);
    const QList<QStringList> cases = {
        {QStringLiteral("kyrozand.timers.countdown"), soon, QStringLiteral("t"), QStringLiteral("b")},
        {QStringLiteral("kyrozand.timers.countdown"), QStringLiteral("nan"), QStringLiteral("t"),
         QStringLiteral("b"), QStringLiteral("1")},
        {QStringLiteral("kyrozand.timers.countdown"), QStringLiteral("inf"), QStringLiteral("t"),
         QStringLiteral("b"), QStringLiteral("1")},
        {QStringLiteral("kyrozand.timers.countdown"), QStringLiteral("1e300"), QStringLiteral("t"),
         QStringLiteral("b"), QStringLiteral("1")},
        {QStringLiteral("kyrozand.timers.countdown"), QStringLiteral("-5"), QStringLiteral("t"),
         QStringLiteral("b"), QStringLiteral("1")},
        {QStringLiteral("org.freedesktop.Notifications"), soon, QStringLiteral("t"), QStringLiteral("b"),
         QStringLiteral("1")},
        // The whole argument is the identifier: nothing may follow it, a line feed neither.
        {QStringLiteral("kyrozand.timers.countdown\n"), soon, QStringLiteral("t"), QStringLiteral("b"),
         QStringLiteral("1")},
        {QStringLiteral("kyrozand.timers.countdown\nx"), soon, QStringLiteral("t"), QStringLiteral("b"),
         QStringLiteral("1")},
        {QStringLiteral("xkyrozand.timers.countdown"), soon, QStringLiteral("t"), QStringLiteral("b"),
         QStringLiteral("1")},
    };
    for (const QStringList& arguments : cases) {
        SCOPED_TRACE(arguments.join(QLatin1Char(' ')).toStdString());
        std::unique_ptr<QProcess> helper(startHelper(arguments));
        ASSERT_TRUE(kyrozand::testing::finishesWithinEntry(*helper));
        EXPECT_NE(helper->exitCode(), 0);
        EXPECT_FALSE(helper->readAllStandardError().trimmed().isEmpty());
    }
    spin(300);
    EXPECT_EQ(mock->notifies().size(), 0);
}

TEST_F(TimerBannersBus, ThePaneShowsTheTrueStatusWithAndWithoutAServiceAndWithoutABus) {
    TimerManager& timers = makeManager();
    {
        TimersSettingsView pane(timers, *banners);
        EXPECT_EQ(pane.notificationRow(), TimersSettingsView::Row::notDetermined);
        EXPECT_TRUE(pane.enableButton()->isVisibleTo(&pane));
        pane.show(); // coming on screen refreshes
        ASSERT_TRUE(waitUntil([&] { return pane.notificationRow() == TimersSettingsView::Row::authorized; }));
        EXPECT_EQ(pane.notificationLabel()->text(),
                  QStringLiteral("A banner is posted when a timer finishes — even if KyroZand was quit."));
        EXPECT_FALSE(pane.enableButton()->isVisibleTo(&pane));
        EXPECT_FALSE(pane.openSettingsButton()->isVisibleTo(&pane));
    }
    mock->stop();
    {
        TimersSettingsView pane(timers, *banners);
        pane.show();
        ASSERT_TRUE(waitUntil([&] { return pane.notificationRow() == TimersSettingsView::Row::denied; }));
        EXPECT_EQ(pane.notificationLabel()->text(), QStringLiteral("No notification service is running."));
        EXPECT_FALSE(pane.enableButton()->isVisibleTo(&pane));
    }
    bool allowed = true;
    bool answered = false;
    banners->ensureNotificationAuthorization([&](bool answer) {
        allowed = answer;
        answered = true;
    });
    ASSERT_TRUE(waitUntil([&] { return answered; }));
    EXPECT_FALSE(allowed);

    QProcessEnvironment nowhere = QProcessEnvironment::systemEnvironment();
    nowhere.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent/bus"));
    std::unique_ptr<QProcess> child(startChild(QStringLiteral("row"), nowhere, nullptr));
    ASSERT_TRUE(kyrozand::testing::finishesWithinEntry(*child));
    EXPECT_TRUE(
        QString::fromUtf8(child->readAllStandardOutput())
            .contains(QStringLiteral("row=0 text=Notifications require the bundled KyroZand build.")));
}

TEST_F(TimerBannersBus, AServiceThatNeverAnswersTimesOutAndThePaneStaysResponsive) {
    mock->stop();
    // Holds the service's name and never reads a message.
    QProcess stuck;
    stuck.start(QStringLiteral("/usr/bin/python3"),
                {QStringLiteral("-c"), QStringLiteral("import dbus, sys, time\n"
                                                      "bus = dbus.SessionBus()\n"
                                                      "bus.request_name('org.freedesktop.Notifications')\n"
                                                      "print('held', flush=True)\n"
                                                      "time.sleep(30)\n")});
    ASSERT_TRUE(waitUntil([&] { return hasOwner(notificationMock::kNotifications); }));
    std::unique_ptr<QProcess> helper(
        startHelper({QStringLiteral("kyrozand.timers.countdown"), QString::number(wallNow() + 0.1, 'f', 3),
                     QStringLiteral("t"), QStringLiteral("b"), QStringLiteral("1")}));
    TimerManager& timers = makeManager();
    TimersSettingsView pane(timers, *banners);
    pane.show();
    EXPECT_TRUE(waitUntil([&] { return pane.notificationRow() == TimersSettingsView::Row::authorized; }));
    ASSERT_TRUE(kyrozand::testing::finishesWithinEntry(*helper));
    EXPECT_EQ(helper->exitCode(), 1);
    EXPECT_TRUE(helper->readAllStandardError().contains("could not be posted"));
    stuck.kill();
    stuck.waitForFinished(3000);
}

TEST_F(TimerBannersBus, OpenSystemSettingsStartsTheDesktopsNotificationSettings) {
    mock->stop(); // denied: the row offers the desktop's settings
    QTemporaryDir stubs;
    const auto stub = [&](const QString& name) {
        QFile file(stubs.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$@\" > '%1.argv'\n")
                       .arg(stubs.filePath(name))
                       .toUtf8());
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    };
    stub(QStringLiteral("gnome-control-center"));
    stub(QStringLiteral("systemsettings"));
    const QByteArray path = qgetenv("PATH");
    const QByteArray desktop = qgetenv("XDG_CURRENT_DESKTOP");
    qputenv("PATH", stubs.path().toUtf8() + ":" + path);
    TimerManager& timers = makeManager();
    struct Case {
        const char* desktop;
        QString program;
        QString argv;
    };
    const Case cases[] = {
        {"ubuntu:GNOME", QStringLiteral("gnome-control-center"), QStringLiteral("notifications\n")},
        {"KDE", QStringLiteral("systemsettings"), QStringLiteral("kcm_notifications\n")},
        {"XFCE", QString(), QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.desktop);
        qputenv("XDG_CURRENT_DESKTOP", c.desktop);
        TimersSettingsView pane(timers, *banners);
        pane.show();
        ASSERT_TRUE(waitUntil([&] { return pane.notificationRow() == TimersSettingsView::Row::denied; }));
        EXPECT_EQ(pane.openSettingsButton()->isVisibleTo(&pane), !c.program.isEmpty());
        if (c.program.isEmpty())
            continue;
        pane.openSettingsButton()->click();
        QFile argv(stubs.filePath(c.program + QStringLiteral(".argv")));
        EXPECT_TRUE(waitUntil([&] { return argv.exists() && argv.size() > 0; }));
        ASSERT_TRUE(argv.open(QIODevice::ReadOnly));
        EXPECT_EQ(QString::fromUtf8(argv.readAll()), c.argv);
    }
    qputenv("PATH", path);
    qputenv("XDG_CURRENT_DESKTOP", desktop);
}

TEST_F(TimerBannersBus, TwoQuickPreviewsNeverPlayTogether) {
    TimerSoundPlayer player(QStringLiteral(KYROZAND_BUILD_DIR "/share/kyrozand/sounds"));
    defaults = std::make_unique<UserDefaults>(dir.filePath(QStringLiteral("defaults.json")));
    banners = std::make_unique<TimerBannerService>(QDBusConnection::sessionBus(), helperPath());
    TimerManager timers(*defaults, MainScheduler::system(), MainScheduler::coarse(),
                        TimerManager::Clocks::system(), &player);
    defaults->setText(Keys::completionSound, QStringLiteral("Submarine"));
    TimersSettingsView pane(timers, *banners);
    QSignalSpy released(&player, &TimerSoundPlayer::released);
    pane.previewButton()->click();
    ASSERT_TRUE(waitUntil([&] { return player.isHoldingSound(); }));
    pane.previewButton()->click();
    // The first is stopped and let go before the second plays.
    EXPECT_TRUE(waitUntil([&] { return released.count() == 1; }));
    EXPECT_TRUE(player.isHoldingSound());
}

} // namespace
} // namespace kyrozand::test
