// The real program beside peers that stop answering, one test per kind of peer: a
// socket that takes connections and never answers (a hung sound server), a real peer
// stopped in the middle of its work (a stopped sound server), and bus names that never
// reply (the services of both buses). In each, the program's own work on its main
// thread goes on while the peer still stalls (the dropped sound is said, a logout's
// SIGTERM runs the orderly stop), and the program ends normally.

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <ctime>

#include "Stall/StallKit.h"

namespace kyrozand::testing {
namespace {

class StalledPeers : public ::testing::Test {
protected:
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("KYROZAND_STALL_SESSION"))
            GTEST_SKIP() << "runs in a session of its own (ctest -R stall)";
        ASSERT_TRUE(home.isValid());
        environment = programEnvironment(home);
    }

    // A countdown that was running when the program last quit and ends `seconds` from
    // now, with its sound: the program restores it at start and plays the sound at
    // its end, so a sound comes while no one touches the program.
    void countdownEndingIn(int seconds) {
        QDir().mkpath(home.filePath(QStringLiteral("config/KyroZand")));
        QFile file(home.filePath(QStringLiteral("config/KyroZand/defaults.json")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        const double end = double(now.tv_sec) + double(now.tv_nsec) / 1e9 + seconds;
        file.write(
            QJsonDocument(QJsonObject{{QStringLiteral("timers.endDateEpoch"), end},
                                      {QStringLiteral("timers.runningTotal"), double(seconds)},
                                      {QStringLiteral("timers.completionSound"), QStringLiteral("Glass")},
                                      {QStringLiteral("timers.autoOpenOnComplete"), false}})
                .toJson(QJsonDocument::Compact));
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

    // A logout: SIGTERM ends the program normally, whatever its peers do.
    void endsOnSigterm() {
        ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
        ASSERT_TRUE(program.waitForFinished(kStallDeadlineMs));
        log += program.readAllStandardError();
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), 0) << log.toStdString();
        EXPECT_TRUE(log.contains("KyroZand: quitting on SIGTERM"));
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
        ASSERT_TRUE(logged(kWaiting.toByteArray()));
    }

    static constexpr QByteArrayView kWaiting =
        "KyroZand: the system bus did not answer; power, Bluetooth and sleep events wait for it";
    PrivateBus systemBus{home.path(), QStringLiteral("system-bus")};
    std::unique_ptr<StallPeer> power;
};

TEST_F(StoppedSystemBus, HoldsNoWindowAndNoQuit) {
    endsOnSigterm();
    EXPECT_EQ(log.count(kWaiting.toByteArray()), 1);
    EXPECT_EQ(power->count(QStringLiteral("call ")), 0);
}

TEST_F(StoppedSystemBus, ItsUsersStartOnceItAnswers) {
    systemBus.resume();
    ASSERT_TRUE(logged("KyroZand: the system bus answers"));
    ASSERT_TRUE(power->waitForLine(QStringLiteral("call org.freedesktop.UPower ")));
    endsOnSigterm();
}

} // namespace
} // namespace kyrozand::testing
