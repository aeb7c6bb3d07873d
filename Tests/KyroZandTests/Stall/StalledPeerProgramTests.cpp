// The real program beside peers that stop answering, one test per kind of peer: a
// socket that takes connections and never answers (a hung sound server), a real peer
// stopped in the middle of its work (a stopped sound server, a stopped system bus or
// accessibility bus), a bus that authenticates and never answers, one that answers
// every message late, and bus names that never reply or stop replying (the services of
// both buses, the system tray's watcher, the accessibility bus's launcher and registry).
// In each, the program's own work on its main thread goes on while the peer still stalls
// (its panel shows and opens with its key, what waits is said, a logout's SIGTERM runs
// the orderly stop), and the program ends normally.

#include <QDBusConnection>
#include <QDBusMessage>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <ctime>

#include "KyroZandApp.h"
#include "Stall/StallKit.h"

namespace kyrozand::testing {
namespace {

constexpr QByteArrayView kSystemBusWaits =
    "KyroZand: the system bus did not answer; power, Bluetooth and sleep events wait for it";

class StalledPeers : public ::testing::Test {
protected:
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("KYROZAND_STALL_SESSION"))
            GTEST_SKIP() << "runs in a session of its own (ctest -R stall)";
        ASSERT_TRUE(home.isValid());
        environment = programEnvironment(home);
    }

    void writeDefaults(const QJsonObject& defaults) {
        QDir().mkpath(home.filePath(QStringLiteral("config/KyroZand")));
        QFile file(home.filePath(QStringLiteral("config/KyroZand/defaults.json")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QJsonDocument(defaults).toJson(QJsonDocument::Compact));
    }

    // A countdown that was running when the program last quit and ends `seconds` from
    // now, with its sound: the program restores it at start and plays the sound at
    // its end, so a sound comes while no one touches the program.
    void countdownEndingIn(int seconds) {
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        const double end = double(now.tv_sec) + double(now.tv_nsec) / 1e9 + seconds;
        writeDefaults(QJsonObject{{QStringLiteral("timers.endDateEpoch"), end},
                                  {QStringLiteral("timers.runningTotal"), double(seconds)},
                                  {QStringLiteral("timers.completionSound"), QStringLiteral("Glass")},
                                  {QStringLiteral("timers.autoOpenOnComplete"), false}});
    }

    void start() {
        program.setProcessEnvironment(environment);
        program.start(programPath(), {});
        ASSERT_TRUE(program.waitForStarted());
        ASSERT_TRUE(
            waitUntil([&] { return (panel = panelWindowOf(program.processId())) != 0; }, kStallDeadlineMs))
            << "the panel never showed";
    }

    // Waits for a line of the program's log.
    bool logged(const QByteArray& text) {
        return waitUntil(
            [&] {
                log += program.readAllStandardError();
                return log.contains(text);
            },
            kStallDeadlineMs);
    }

    // Ctrl+Alt+N opens the panel: its main thread answers. A press that came before the
    // key was taken is made again.
    void opensWithItsKey() {
        for (int press = 0; press < 10 && windowHeight(panel) <= 100; ++press) {
            run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("ctrl+alt+n")});
            if (waitUntil([&] { return windowHeight(panel) > 100; }, 5000))
                break;
        }
        ASSERT_GT(windowHeight(panel), 100) << "Ctrl+Alt+N opened no panel";
    }

    // A logout: SIGTERM ends the program normally, whatever its peers do.
    void endsOnSigterm() {
        ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
        ASSERT_TRUE(program.waitForFinished(kStallDeadlineMs));
        log += program.readAllStandardError();
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), 0) << log.toStdString();
        EXPECT_TRUE(log.contains("KyroZand: quitting on SIGTERM"));
    }

    // A screen reader on the accessibility bus that `busEnvironment` names finds the
    // program among the desktop's applications.
    void screenReadersReachIt(const QProcessEnvironment& busEnvironment) {
        QProcess reader;
        reader.setProcessEnvironment(busEnvironment);
        reader.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        reader.start(QStringLiteral(KYROZAND_STALL_KIT "/accessible-program"),
                     {QString::number(program.processId()), QString::number(deadline(kStallDeadlineMs))});
        ASSERT_TRUE(reader.waitForFinished(2 * deadline(kStallDeadlineMs)));
        ASSERT_EQ(reader.exitCode(), 0) << reader.readAllStandardOutput().toStdString();
    }

    QTemporaryDir home;
    QProcessEnvironment environment;
    QProcess program;
    xcb_window_t panel = 0;
    QByteArray log;
};

constexpr QByteArrayView kDropped = "KyroZand: a sound was dropped";

TEST_F(StalledPeers, ASoundServerThatNeverAnswersHoldsNoWindowAndNoQuit) {
    auto peer = StallPeer::socket(home.filePath(QStringLiteral("pulse-native")));
    ASSERT_TRUE(peer->ready());
    environment.insert(QStringLiteral("PULSE_SERVER"),
                       QStringLiteral("unix:") + home.filePath(QStringLiteral("pulse-native")));
    countdownEndingIn(15);
    start();
    ASSERT_TRUE(peer->waitForLine(QStringLiteral("connection"))) << "the program never reached the server";

    // The countdown's end asks for its sound; the server keeps the connection and never
    // answers, so the sound is dropped after its short wait and said so once.
    ASSERT_TRUE(logged(kDropped.toByteArray()));
    endsOnSigterm();
    EXPECT_EQ(log.count(kDropped.toByteArray()), 1);
}

TEST_F(StalledPeers, AStoppedSoundServerHoldsNoWindowAndNoQuit) {
    OwnSoundServer server(home.filePath(QStringLiteral("pulse")));
    ASSERT_TRUE(server.started());
    environment.insert(QStringLiteral("PULSE_SERVER"), server.server());
    countdownEndingIn(15);
    start();
    // The program's own connection is up before the server stops.
    const auto connected = [&] {
        QProcess clients;
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.insert(QStringLiteral("PULSE_SERVER"), server.server());
        clients.setProcessEnvironment(e);
        clients.start(QStringLiteral("pactl"), {QStringLiteral("list"), QStringLiteral("clients")});
        clients.waitForFinished(5000);
        return clients.readAllStandardOutput().contains("application.name = \"KyroZand\"");
    };
    ASSERT_TRUE(waitUntil(connected, kStallDeadlineMs));
    server.stop();

    ASSERT_TRUE(logged(kDropped.toByteArray()));
    endsOnSigterm();
}

TEST_F(StalledPeers, BusServicesThatNeverReplyHoldNoWindowAndNoQuit) {
    PrivateBus systemBus(home.path(), QStringLiteral("system-bus"));
    PrivateBus sessionBus(home.path(), QStringLiteral("session-bus"));
    ASSERT_TRUE(systemBus.running() && sessionBus.running());
    auto system =
        StallPeer::bus(systemBus.address(),
                       {QStringLiteral("org.freedesktop.UPower"), QStringLiteral("org.bluez"),
                        QStringLiteral("org.freedesktop.login1"), QStringLiteral("net.hadess.PowerProfiles"),
                        QStringLiteral("org.freedesktop.UPower.PowerProfiles")});
    auto session = StallPeer::bus(
        sessionBus.address(),
        {QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("org.freedesktop.portal.Desktop"),
         QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("org.kde.kdeconnect"),
         QStringLiteral("org.gnome.evolution.dataserver.Sources5"),
         QStringLiteral("org.gnome.evolution.dataserver.Calendar8")});
    ASSERT_TRUE(system->ready());
    ASSERT_TRUE(session->ready());
    environment.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), systemBus.address());
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), sessionBus.address());
    start();

    // At start the program asks the power services and the calendar service, and
    // waits for answers that never come.
    ASSERT_TRUE(system->waitForLine(QStringLiteral("call org.freedesktop.UPower ")));
    ASSERT_TRUE(system->waitForLine(QStringLiteral("call org.freedesktop.UPower.PowerProfiles ")));
    ASSERT_TRUE(session->waitForLine(QStringLiteral(" /org/gnome/evolution/dataserver/SourceManager")));
    endsOnSigterm();
}

// A system bus that completes the login's handshake and never answers a message, the
// bus's Hello included. Qt's own login (which waits 25 s on Qt's bus thread, and every
// bus call of the main thread behind it) is never begun against it: the program's own
// look at the bus gets no answer, and the bus's users wait.
TEST_F(StalledPeers, ASystemBusThatNeverAnswersTheLoginHoldsNoWindowAndNoQuit) {
    const QString path = home.filePath(QStringLiteral("half-bus"));
    auto bus = StallPeer::halfBus(path);
    ASSERT_TRUE(bus->ready());
    environment.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), QStringLiteral("unix:path=") + path);
    start();
    ASSERT_TRUE(bus->waitForLine(QStringLiteral("message"))) << "the program never greeted the bus";
    ASSERT_TRUE(logged(kSystemBusWaits.toByteArray()));
    opensWithItsKey();
    endsOnSigterm();
    EXPECT_EQ(log.count(kSystemBusWaits.toByteArray()), 1);
    // Qt's login asks to pass descriptors; the program's own look does not.
    EXPECT_EQ(bus->count(QStringLiteral("> NEGOTIATE_UNIX_FD")), 0);
}

// One method call to the bus daemon, as a monitor of the bus prints it.
struct DaemonCall {
    QString sender;
    QString member;
    QString argument; // the first text argument
};

QList<DaemonCall> daemonCalls(const QString& monitored) {
    QList<DaemonCall> calls;
    static const QRegularExpression header(QStringLiteral(
        "^method call .* sender=(\\S+) -> destination=org\\.freedesktop\\.DBus .* member=(\\w+)"));
    static const QRegularExpression text(QStringLiteral("^\\s+string \"(.*)\"$"));
    for (const QString& line : monitored.split(QLatin1Char('\n'))) {
        if (const auto call = header.match(line); call.hasMatch())
            calls.append({call.captured(1), call.captured(2), {}});
        else if (const auto argument = text.match(line);
                 argument.hasMatch() && !calls.isEmpty() && calls.back().argument.isEmpty())
            calls.back().argument = argument.captured(1);
        else if (!line.startsWith(QLatin1Char(' ')))
            calls.append(DaemonCall{}); // another message: the next argument is not the call's
    }
    return calls;
}

// A real system-bus daemon that stops once the program uses it: every call on it is
// asynchronous, and no subscription of the program's waits for it. (Qt looks a service's
// owner up synchronously the first time a signal of it is followed: the program does that
// for every service it follows right after its login, so its users' subscriptions, made
// later on the main thread, never do.)
TEST_F(StalledPeers, ASystemBusStoppedInUseHoldsNoWindowAndNoQuit) {
    PrivateBus systemBus(home.path(), QStringLiteral("system-bus"));
    ASSERT_TRUE(systemBus.running());
    QProcess monitor;
    monitor.start(QStringLiteral("dbus-monitor"), {QStringLiteral("--address"), systemBus.address()});
    ASSERT_TRUE(waitUntil([&] { return monitor.canReadLine(); }, kStallDeadlineMs))
        << "the monitor never began";
    auto power = StallPeer::bus(systemBus.address(), {QStringLiteral("org.freedesktop.UPower")});
    ASSERT_TRUE(power->ready());
    environment.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), systemBus.address());
    start();
    ASSERT_TRUE(power->waitForLine(QStringLiteral("call org.freedesktop.UPower ")));
    // The battery monitor subscribes before its first call: once the monitor has shown that
    // call, it has shown every subscription before it.
    QByteArray monitored;
    ASSERT_TRUE(waitUntil(
        [&] {
            monitored += monitor.readAllStandardOutput();
            return monitored.contains("destination=org.freedesktop.UPower ");
        },
        kStallDeadlineMs));
    const QList<DaemonCall> calls = daemonCalls(QString::fromUtf8(monitored));
    const auto subscription = std::find_if(calls.begin(), calls.end(), [](const DaemonCall& call) {
        return call.member == QStringLiteral("AddMatch") &&
               call.argument.contains(QStringLiteral("sender='org.freedesktop.UPower'")) &&
               call.argument.contains(QStringLiteral("member='PropertiesChanged'"));
    });
    ASSERT_NE(subscription, calls.end()) << "the battery monitor never subscribed";
    for (auto later = subscription; later != calls.end(); ++later)
        EXPECT_FALSE(later->sender == subscription->sender && later->member == QStringLiteral("GetNameOwner"))
            << "a subscription looked up the owner of " << later->argument.toStdString();

    systemBus.stop();
    opensWithItsKey();
    endsOnSigterm();
    monitor.kill();
    monitor.waitForFinished(5000);
}

// A daemon that answers the program's login and then stops before it has answered the
// look-ups that follow it (here that connection is never answered again): the program
// waits for it, says so once, and holds nothing meanwhile.
TEST_F(StalledPeers, ASystemBusThatStopsRightAfterTheLoginHoldsNoWindowAndNoQuit) {
    PrivateBus systemBus(home.path(), QStringLiteral("system-bus"));
    ASSERT_TRUE(systemBus.running());
    const QString path = home.filePath(QStringLiteral("gate"));
    auto gate = StallPeer::gateAfterLogin(path, systemBus.address(), 1);
    ASSERT_TRUE(gate->ready());
    environment.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), QStringLiteral("unix:path=") + path);
    start();
    ASSERT_TRUE(gate->waitForLine(QStringLiteral("held after login")));
    ASSERT_TRUE(logged(kSystemBusWaits.toByteArray()));
    opensWithItsKey();
    endsOnSigterm();
    EXPECT_EQ(log.count(kSystemBusWaits.toByteArray()), 1);
}

// A daemon that answers every message a second late (a loaded machine at login) is
// used: the battery and Bluetooth monitors ask their services, and nothing is said to
// wait.
TEST_F(StalledPeers, ASystemBusThatAnswersEveryMessageLateIsUsed) {
    PrivateBus systemBus(home.path(), QStringLiteral("system-bus"));
    ASSERT_TRUE(systemBus.running());
    auto services = StallPeer::bus(systemBus.address(),
                                   {QStringLiteral("org.freedesktop.UPower"), QStringLiteral("org.bluez")});
    ASSERT_TRUE(services->ready());
    const QString path = home.filePath(QStringLiteral("slow-bus"));
    auto slow = StallPeer::slowBus(path, systemBus.address(), 1000);
    ASSERT_TRUE(slow->ready());
    writeDefaults(QJsonObject{{QStringLiteral("systemEvents.bluetoothLiveActivity"), true}});
    environment.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), QStringLiteral("unix:path=") + path);
    start();
    ASSERT_TRUE(services->waitForLine(QStringLiteral("call org.freedesktop.UPower ")));
    ASSERT_TRUE(services->waitForLine(QStringLiteral("call org.bluez ")));
    opensWithItsKey();
    endsOnSigterm();
    EXPECT_FALSE(log.contains(kSystemBusWaits.toByteArray())) << log.toStdString();
    // One connection: the program's own login, which Qt's connection goes through.
    EXPECT_EQ(slow->count(QStringLiteral("connection")), 1);
}

// An accessibility bus that never answers, in each way it can: the windows go on, the
// program says once that screen readers wait for it, and a logout ends the program.
TEST_F(StalledPeers, AnAccessibilityBusThatDoesNotAnswerHoldsNoWindowAndNoQuit) {
    PrivateBus stoppedBus(home.path(), QStringLiteral("stopped-a11y-bus"));
    PrivateBus registryBus(home.path(), QStringLiteral("a11y-bus"));
    ASSERT_TRUE(stoppedBus.running() && registryBus.running());
    stoppedBus.stop();
    auto silent = StallPeer::socket(home.filePath(QStringLiteral("silent-a11y")));
    ASSERT_TRUE(silent->ready());
    auto half = StallPeer::halfBus(home.filePath(QStringLiteral("half-a11y")));
    ASSERT_TRUE(half->ready());
    auto registry = StallPeer::bus(registryBus.address(), {QStringLiteral("org.a11y.atspi.Registry")});
    ASSERT_TRUE(registry->ready());
    const struct {
        const char* name;
        QString address;
    } cases[] = {
        {"a daemon stopped before the start", stoppedBus.address()},
        {"takes the connection, says nothing",
         QStringLiteral("unix:path=") + home.filePath(QStringLiteral("silent-a11y"))},
        {"logs in, never answers", QStringLiteral("unix:path=") + home.filePath(QStringLiteral("half-a11y"))},
        {"its registry never answers", registryBus.address()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        environment.insert(QStringLiteral("AT_SPI_BUS_ADDRESS"), c.address);
        log.clear();
        start();
        ASSERT_TRUE(logged("KyroZand: the accessibility bus does not answer"));
        opensWithItsKey();
        endsOnSigterm();
    }
    EXPECT_TRUE(registry->waitForLine(QStringLiteral("org.a11y.atspi.Registry.GetRegisteredEvents")));
}

// An accessibility bus that answers, and stops once screen readers reach the program:
// the windows go on, and a logout ends the program.
TEST_F(StalledPeers, AnAccessibilityBusStoppedInUseHoldsNoWindowAndNoQuit) {
    PrivateBus sessionBus(home.path(), QStringLiteral("session-bus"));
    PrivateBus a11yBus(home.path(), QStringLiteral("a11y-bus"));
    ASSERT_TRUE(sessionBus.running() && a11yBus.running());
    QProcessEnvironment busEnvironment = QProcessEnvironment::systemEnvironment();
    busEnvironment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), sessionBus.address());
    busEnvironment.insert(QStringLiteral("AT_SPI_BUS_ADDRESS"), a11yBus.address());
    QProcess registry;
    registry.setProcessEnvironment(busEnvironment);
    registry.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    registry.start(QStringLiteral("/usr/libexec/at-spi2-registryd"), QStringList());
    ASSERT_TRUE(registry.waitForStarted());
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), sessionBus.address());
    environment.insert(QStringLiteral("AT_SPI_BUS_ADDRESS"), a11yBus.address());
    start();
    ASSERT_NO_FATAL_FAILURE(screenReadersReachIt(busEnvironment));

    a11yBus.stop();
    opensWithItsKey();
    endsOnSigterm();
    a11yBus.resume();
    registry.terminate();
    registry.waitForFinished(5000);
}

// A system tray's watcher that answers the program's first questions and then stops:
// after its own two (the icon waits, said once), or after Qt's as well, in the middle of
// making the icon (the icon is given up on, said once). The windows go on either way.
TEST_F(StalledPeers, ATrayWatcherThatStopsInTheMiddleHoldsNoWindowAndNoQuit) {
    const struct {
        const char* name;
        int answers;
        QByteArray said;
    } cases[] = {
        {"after the program's questions", 2,
         "KyroZand: the system tray did not answer; the KyroZand icon waits for it"},
        {"while the icon is made", 4,
         "KyroZand: the system tray stopped answering; the KyroZand icon is not shown"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PrivateBus sessionBus(home.path(), QStringLiteral("session-bus-%1").arg(c.answers));
        ASSERT_TRUE(sessionBus.running());
        auto watcher = StallPeer::watcher(sessionBus.address(), c.answers);
        ASSERT_TRUE(watcher->ready());
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), sessionBus.address());
        log.clear();
        start();
        ASSERT_TRUE(watcher->waitForLine(QStringLiteral("held ")));
        ASSERT_TRUE(logged(c.said));
        opensWithItsKey();
        endsOnSigterm();
        EXPECT_EQ(log.count(c.said), 1);
    }
}

// The system tray's watcher owns its name and never replies: the tray icon waits (Qt
// asks the watcher synchronously when the icon is made), the panel opens, and once a
// watcher that answers takes its place the icon shows in its tray.
TEST_F(StalledPeers, ATrayWatcherThatNeverRepliesHoldsNoWindowAndTheIconComesWithOneThatAnswers) {
    PrivateBus sessionBus(home.path(), QStringLiteral("session-bus"));
    ASSERT_TRUE(sessionBus.running());
    auto stalled = StallPeer::bus(sessionBus.address(), {QStringLiteral("org.kde.StatusNotifierWatcher")});
    ASSERT_TRUE(stalled->ready());
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), sessionBus.address());
    start();
    ASSERT_TRUE(logged("KyroZand: the system tray did not answer; the KyroZand icon waits for it"));
    opensWithItsKey();

    // The watcher that answers waits in line for the name, so the name passes straight to
    // it when the stalled one goes. Asked in between, the bus would say no watcher is
    // there, and that is the desktop's answer for the run: Qt's icon then uses the tray of
    // the older kind, as Qt does anywhere without a watcher.
    auto watcher = StallPeer::watcher(sessionBus.address());
    ASSERT_TRUE(watcher->waitForLine(QStringLiteral("in line")));
    stalled.reset();
    ASSERT_TRUE(watcher->ready());
    ASSERT_TRUE(watcher->waitForLine(QStringLiteral("registered ")))
        << "the icon never came to the tray:\n"
        << (log += program.readAllStandardError()).toStdString();
    ASSERT_TRUE(logged("KyroZand: the system tray answers"));
    endsOnSigterm();
}

// The accessibility bus's launcher owns its name and never replies. Qt's accessibility
// bridge would read the desktop's accessibility switches from it synchronously before
// the first window shows; the program asks it only for the bus's address,
// asynchronously.
TEST_F(StalledPeers, AnAccessibilityLauncherThatNeverRepliesHoldsNoWindowAndNoQuit) {
    PrivateBus sessionBus(home.path(), QStringLiteral("session-bus"));
    ASSERT_TRUE(sessionBus.running());
    auto launcher = StallPeer::bus(sessionBus.address(), {QStringLiteral("org.a11y.Bus")});
    ASSERT_TRUE(launcher->ready());
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), sessionBus.address());
    // As on a desktop, where nothing tells Qt to skip those switches.
    environment.remove(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"));
    start();
    ASSERT_TRUE(launcher->waitForLine(QStringLiteral("call org.a11y.Bus org.a11y.Bus.GetAddress")));
    opensWithItsKey();
    endsOnSigterm();
    EXPECT_EQ(launcher->count(QStringLiteral("org.freedesktop.DBus.Properties.Get")), 0);
}

// The other side of the same choice: where the accessibility bus answers, screen readers
// reach the program from its start, whatever the desktop's switches say.
TEST_F(StalledPeers, WhereTheAccessibilityBusAnswersScreenReadersReachTheProgram) {
    PrivateBus sessionBus(home.path(), QStringLiteral("session-bus"));
    ASSERT_TRUE(sessionBus.running());
    QProcessEnvironment busEnvironment = QProcessEnvironment::systemEnvironment();
    busEnvironment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), sessionBus.address());
    busEnvironment.remove(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"));
    QProcess launcher;
    launcher.setProcessEnvironment(busEnvironment);
    launcher.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    launcher.start(QStringLiteral("/usr/libexec/at-spi-bus-launcher"),
                   {QStringLiteral("--launch-immediately")});
    ASSERT_TRUE(launcher.waitForStarted());
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), sessionBus.address());
    environment.remove(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"));
    start();
    ASSERT_NO_FATAL_FAILURE(screenReadersReachIt(busEnvironment));
    endsOnSigterm();
    launcher.terminate();
    launcher.waitForFinished(5000);
}

// A system-bus daemon stopped before the program starts: it takes the program's
// connection and never authenticates it. The panel shows and the program says once that
// the bus's users wait; a logout still ends it normally.
class StoppedSystemBus : public StalledPeers {
protected:
    void SetUp() override {
        StalledPeers::SetUp();
        if (IsSkipped())
            return;
        ASSERT_TRUE(systemBus.running());
        // Owned while the daemon still runs; a call to it shows the power monitor started.
        power = StallPeer::bus(systemBus.address(), {QStringLiteral("org.freedesktop.UPower")});
        ASSERT_TRUE(power->ready());
        systemBus.stop();
        environment.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), systemBus.address());
        start();
        ASSERT_TRUE(logged(kSystemBusWaits.toByteArray()));
    }

    PrivateBus systemBus{home.path(), QStringLiteral("system-bus")};
    std::unique_ptr<StallPeer> power;
};

TEST_F(StoppedSystemBus, HoldsNoWindowAndNoQuit) {
    endsOnSigterm();
    EXPECT_EQ(log.count(kSystemBusWaits.toByteArray()), 1);
    EXPECT_EQ(power->count(QStringLiteral("call ")), 0);
}

TEST_F(StoppedSystemBus, ItsUsersStartOnceItAnswers) {
    systemBus.resume();
    ASSERT_TRUE(logged("KyroZand: the system bus answers"));
    ASSERT_TRUE(power->waitForLine(QStringLiteral("call org.freedesktop.UPower ")));
    endsOnSigterm();
}

// A desktop's global menu whose registrar owns its name and never replies: the settings
// window's command menu stays in the window and is never offered to it (Qt registers a
// window with it synchronously when the window shows, and again when it goes).
TEST(StalledRegistrar, TheSettingsWindowsMenuIsNotOfferedToIt) {
    if (qEnvironmentVariableIsEmpty("KYROZAND_STALL_SESSION"))
        GTEST_SKIP() << "runs in a session of its own (ctest -R stall)";
    useTemporaryUserFolders();
    const QString bus = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
    auto registrar = StallPeer::bus(bus, {QStringLiteral("com.canonical.AppMenu.Registrar")});
    ASSERT_TRUE(registrar->ready());
    {
        KyroZandApp app;
        app.launch();
        QWidget* settings = app.openWindow(KyroZandApp::workbench);
        ASSERT_NE(settings, nullptr);
        ASSERT_TRUE(waitUntil([&] {
            return settings->windowHandle() != nullptr && settings->windowHandle()->isExposed();
        })) << "the settings window never showed";
        settings->close();
    }
    // A call of ours, after whatever Qt sent: once the registrar has it, it has the rest.
    QDBusConnection test = QDBusConnection::connectToBus(bus, QStringLiteral("stalled-registrar-test"));
    (void)test.send(QDBusMessage::createMethodCall(
        QStringLiteral("com.canonical.AppMenu.Registrar"), QStringLiteral("/com/canonical/AppMenu/Registrar"),
        QStringLiteral("org.example.Test"), QStringLiteral("Last")));
    ASSERT_TRUE(registrar->waitForLine(QStringLiteral("org.example.Test.Last")));
    EXPECT_EQ(registrar->count(QStringLiteral("call ")), 1) << registrar->lines().join('\n').toStdString();
    QDBusConnection::disconnectFromBus(QStringLiteral("stalled-registrar-test"));
}

} // namespace
} // namespace kyrozand::testing
