// Against a real sound server with the null sinks "Speakers" (default) and
// "Headphones", in a test session of its own (elsewhere these skip).

#include <gtest/gtest.h>

#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <cmath>

#include "Features/Hud/HUDWingRightView.h"
#include "Features/Hud/PulseAudioOutput.h"
#include "Hud/HudTestSupport.h"
#include "Support/PulseAudioClient.h"

#include "Shell/ShellTestSupport.h"
namespace kyrozand {
namespace {

using namespace std::chrono_literals;
using testing::run;
using testing::spin;
using testing::waitUntil;

// Each test asks this before it builds anything, because the rigs change sink volumes and the
// default sink; outside the session a developer's own sound setup is left alone.
bool inPulseSession() {
    return qEnvironmentVariableIsSet("KYROZAND_HUD_SESSION");
}

// Returns void because ASSERT needs that. A failed ASSERT leaves only this helper, and the calling
// test runs on with the failure recorded. The code starts at -1, so a run that never sets it
// counts as failed.
void pactl(const QStringList& arguments) {
    int code = -1;
    run(QStringLiteral("pactl"), arguments, &code);
    ASSERT_EQ(code, 0) << arguments.join(u' ').toStdString();
}

// The sink's loudest channel as the server reports it, 0...1.
double sinkLevel(const QString& sink) {
    const QString text = run(QStringLiteral("pactl"), {QStringLiteral("get-sink-volume"), sink});
    // Picks the raw number out of text such as "front-left: 32768 / 50%". 65536 is full level, so
    // 32768 gives 0.5, finer than the printed whole percent. With no match the result stays -1,
    // which no real level equals.
    static const QRegularExpression channel(QStringLiteral(":\\s*(\\d+)\\s*/"));
    double loudest = -1;
    for (auto it = channel.globalMatch(text); it.hasNext();)
        loudest = std::max(loudest, it.next().captured(1).toDouble() / 65536.0);
    return loudest;
}

// Members are built in this order and each takes references to earlier ones, so moving one can
// hand out an object not yet built. The client runs on the real event loop since the server
// answers in its own time, while the peek and routing wait for the manual scheduler.
struct PulseRig {
    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath(QStringLiteral("defaults.json"))};
    testing::ManualScheduler scheduler; // the peek's hide and the routing's refresh
    PulseAudioClient client{MainScheduler::system()};
    PulseAudioOutput outputs{client};
    SneakPeekCoordinator peek{scheduler, defaults};
    HUDVolumeManager hardware{outputs, peek};
    PluginVolumeRegistry registry{scheduler};
    VolumeTargetManager routing{hardware, registry, peek, defaults, scheduler};

    PulseRig() {
        // The server outlives each test and keeps what the last one set, so both sinks and the
        // default are put back before anything starts listening.
        for (const char* sink : {"Speakers", "Headphones"}) {
            pactl({QStringLiteral("set-sink-volume"), QString::fromLatin1(sink), QStringLiteral("50%")});
            pactl({QStringLiteral("set-sink-mute"), QString::fromLatin1(sink), QStringLiteral("0")});
        }
        pactl({QStringLiteral("set-default-sink"), QStringLiteral("Speakers")});
        hardware.start();
        routing.start();
        // Binding depends on answers from the server, so the rig is ready only once the sink's
        // name has arrived.
        EXPECT_TRUE(waitUntil([&] { return hardware.outputUID() == QStringLiteral("Speakers"); }));
        EXPECT_NEAR(hardware.volume(), 0.5, 0.001);
    }
    QString label() {
        // Moving by zero runs work that is already due, such as the routing's refresh, without
        // bringing the peek's hide any closer.
        scheduler.advance(0ms);
        return routing.hudLabel();
    }
};

TEST(HudPulseSession, ChangesMadeElsewhereShowThePeek) {
    if (!inPulseSession())
        GTEST_SKIP() << "needs the HUD's sound-server session";
    PulseRig rig;
    EXPECT_EQ(rig.hardware.outputName(), QStringLiteral("Speakers"));
    EXPECT_FALSE(rig.peek.visible()); // binding is not a change
    pactl({QStringLiteral("set-sink-volume"), QStringLiteral("@DEFAULT_SINK@"), QStringLiteral("30%")});
    ASSERT_TRUE(waitUntil([&] { return rig.peek.visible(); }));
    EXPECT_EQ(rig.peek.type(), SneakPeekType::volume);
    // The server stores whole steps of 1/65536, so 30% is close to 0.3 but not exactly it; hence
    // the tolerance.
    EXPECT_NEAR(rig.peek.value(), 0.30, 0.001);
    EXPECT_EQ(rig.label(), QStringLiteral("Volume"));

    // Manual time stands still here, so the peek would stay up and the next wait would succeed at
    // once on the old one.
    rig.peek.hide();
    pactl({QStringLiteral("set-sink-mute"), QStringLiteral("@DEFAULT_SINK@"), QStringLiteral("1")});
    ASSERT_TRUE(waitUntil([&] { return rig.peek.visible(); }));
    EXPECT_EQ(rig.peek.type(), SneakPeekType::mute);
    EXPECT_EQ(rig.label(), QStringLiteral("Muted"));

    // Turned off: published, not shown.
    rig.peek.hide();
    rig.defaults.setBoolean(QString::fromLatin1(SneakPeekCoordinator::showOnExternalChangeKey), false);
    pactl({QStringLiteral("set-sink-volume"), QStringLiteral("@DEFAULT_SINK@"), QStringLiteral("40%")});
    // Seeing the new level shows that the change has arrived; only after that does a hidden peek
    // prove anything.
    ASSERT_TRUE(waitUntil([&] { return std::fabs(rig.hardware.volume() - 0.40F) < 0.001F; }));
    EXPECT_FALSE(rig.peek.visible());
}

TEST(HudPulseSession, OwnWritesAndTheirEchoShowNothing) {
    if (!inPulseSession())
        GTEST_SKIP() << "needs the HUD's sound-server session";
    PulseRig rig;
    rig.hardware.setVolume(0.65F, HUDEventSource::internalControl);
    // Asks the server through pactl rather than the manager, whose own value could be right before
    // the write has reached the sink.
    ASSERT_TRUE(waitUntil([&] { return std::fabs(sinkLevel(QStringLiteral("Speakers")) - 0.65) < 0.001; }));
    spin(150); // the server's event about our write
    EXPECT_NEAR(rig.hardware.volume(), 0.65, 0.001);
    EXPECT_EQ(rig.hardware.lastChangeSource(), HUDEventSource::internalControl);
    rig.hardware.setMuted(true, HUDEventSource::internalControl);
    ASSERT_TRUE(waitUntil([&] { return rig.hardware.isMuted(); }));
    // No event announces that a peek is not coming, so the test allows time for the echo before it
    // looks.
    spin(150);
    EXPECT_FALSE(rig.peek.visible());
}

TEST(HudPulseSession, AnotherDefaultSinkBindsWithoutAPeek) {
    if (!inPulseSession())
        GTEST_SKIP() << "needs the HUD's sound-server session";
    PulseRig rig;
    // Headphones is not the default yet, so this is no change to the bound sink. Its 20% differs
    // from the 50% of Speakers, so the level read later shows which sink was bound.
    pactl({QStringLiteral("set-sink-volume"), QStringLiteral("Headphones"), QStringLiteral("20%")});
    pactl({QStringLiteral("set-default-sink"), QStringLiteral("Headphones")});
    ASSERT_TRUE(waitUntil([&] { return rig.hardware.outputUID() == QStringLiteral("Headphones"); }));
    EXPECT_EQ(rig.hardware.outputName(), QStringLiteral("Headphones"));
    EXPECT_NEAR(rig.hardware.volume(), 0.20, 0.001);
    spin(100);
    EXPECT_FALSE(rig.peek.visible());
    // The new default's own changes are followed.
    pactl({QStringLiteral("set-sink-volume"), QStringLiteral("@DEFAULT_SINK@"), QStringLiteral("35%")});
    ASSERT_TRUE(waitUntil([&] { return rig.peek.visible(); }));
    EXPECT_NEAR(rig.peek.value(), 0.35, 0.001);
}

TEST(HudPulseSession, DraggingTheBarSetsTheSink) {
    if (!inPulseSession())
        GTEST_SKIP() << "needs the HUD's sound-server session";
    PulseRig rig;
    // Shown by hand so that there is a peek to hold. Its hide is now pending, and the press below
    // has to suspend it.
    rig.peek.show(SneakPeekType::volume, rig.hardware.volume(), HUDEventSource::external);
    HUDWingRightView wing(rig.peek, rig.routing, rig.hardware);
    wing.resize(96, 24);
    wing.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&wing, kyrozand::testing::entryMsLeft()));
    const double w = wing.usableWidth();
    // Turns a fraction of the bar into a point in the widget, rounded to a whole pixel; 12 is the
    // middle of the 24-pixel height.
    const auto at = [&](double fraction) {
        return QPoint(static_cast<int>(std::lround(HUDWingRightView::leadingPadding + fraction * w)), 12);
    };
    QTest::mousePress(&wing, Qt::LeftButton, {}, at(0.25));
    EXPECT_TRUE(rig.peek.isInteracting());
    EXPECT_EQ(wing.barRect().height(), 7);
    // Built by hand to carry the held button: a move names no button as its cause, but lists the
    // left one among those down.
    QMouseEvent move(QEvent::MouseMove, at(0.5), wing.mapToGlobal(at(0.5)), Qt::NoButton, Qt::LeftButton, {});
    QApplication::sendEvent(&wing, &move);
    QTest::mouseRelease(&wing, Qt::LeftButton, {}, at(1.4)); // past the end: full
    const double expected = std::lround(0.5 * w) / w;
    ASSERT_TRUE(
        waitUntil([&] { return std::fabs(sinkLevel(QStringLiteral("Speakers")) - expected) < 0.002; }));
    EXPECT_FALSE(rig.peek.isInteracting());
    // The drag held the peek, so the full 1500 ms delay counts from the release.
    rig.scheduler.advance(1500ms);
    EXPECT_FALSE(rig.peek.visible());
}

// A sound server of the test's own, so it can be killed and started again.
class PrivateServer {
public:
    explicit PrivateServer(const QString& folder) : folder_(folder) {}
    // Tests declare the temporary folder before the server, so the process is ended before the
    // folder with its socket is deleted.
    ~PrivateServer() { stop(); }
    [[nodiscard]] QString address() const {
        return QStringLiteral("unix:") + folder_ + QStringLiteral("/native");
    }
    // May be called again after stop(). The socket path stays the same, so a client given
    // address() once can find the new process there.
    bool start() {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("PULSE_RUNTIME_PATH"), folder_);
        environment.insert(QStringLiteral("PULSE_STATE_PATH"), folder_);
        // The session's server already holds its name on the bus.
        environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        process_.setProcessEnvironment(environment);
        // -n skips the default configuration, leaving just the two modules loaded here: the socket
        // and one null sink, Desk. No idle time ends the server while a test has no client
        // connected.
        process_.start(
            QStringLiteral("pulseaudio"),
            {QStringLiteral("-n"), QStringLiteral("--daemonize=no"), QStringLiteral("--use-pid-file=no"),
             QStringLiteral("--exit-idle-time=-1"), QStringLiteral("--disable-shm=yes"),
             QStringLiteral("--load=module-native-protocol-unix auth-anonymous=1 socket=") + folder_ +
                 QStringLiteral("/native"),
             QStringLiteral(
                 "--load=module-null-sink sink_name=Desk sink_properties=device.description=Desk")});
        return kyrozand::testing::startsWithinEntry(process_);
    }
    void stop() {
        // Makes a second stop harmless, as when the destructor follows a stop made by the test.
        if (process_.state() == QProcess::NotRunning)
            return;
        // A kill gives the server no chance to close its connections in order, so clients meet it
        // as a crash. Waiting for the end lets start() use the same process object again.
        process_.kill();
        process_.waitForFinished(5000);
    }

private:
    QString folder_;
    QProcess process_;
};

TEST(HudPulseSession, AServerRestartUnbindsAndBindsAgainQuietly) {
    if (!inPulseSession())
        GTEST_SKIP() << "needs the HUD's sound-server session";
    QTemporaryDir folder;
    PrivateServer server(folder.path());
    ASSERT_TRUE(server.start());
    const QByteArray previous = qgetenv("PULSE_SERVER");
    // Set before the client exists, so that it connects to this server rather than the session's.
    // The inner block then destroys the client before the variable is put back.
    qputenv("PULSE_SERVER", server.address().toUtf8());
    {
        QTemporaryDir dir;
        UserDefaults defaults(dir.filePath(QStringLiteral("defaults.json")));
        testing::ManualScheduler scheduler;
        PulseAudioClient client(MainScheduler::system());
        PulseAudioOutput outputs(client);
        SneakPeekCoordinator peek(scheduler, defaults);
        HUDVolumeManager hardware(outputs, peek);
        hardware.start();
        ASSERT_TRUE(waitUntil([&] { return hardware.outputUID() == QStringLiteral("Desk"); }));
        server.stop();
        // The loss has to be seen before the restart; otherwise the later wait for Desk could pass
        // on the old binding.
        ASSERT_TRUE(waitUntil([&] { return !hardware.hasOutputDevice(); }));
        EXPECT_EQ(hardware.outputName(), QStringLiteral("No audio output"));
        EXPECT_FALSE(hardware.canSetVolume());
        ASSERT_TRUE(server.start());
        // Nothing calls start() on the client or the manager again; they have to find the returned
        // server by themselves.
        ASSERT_TRUE(waitUntil([&] { return hardware.outputUID() == QStringLiteral("Desk"); }));
        EXPECT_EQ(hardware.outputName(), QStringLiteral("Desk"));
        EXPECT_TRUE(hardware.canSetVolume());
        // Neither the loss nor the new binding counts as a volume change, so no peek may appear.
        EXPECT_FALSE(peek.visible());
    }
    qputenv("PULSE_SERVER", previous);
}

// A server whose socket is missing is not polled for: no timer is left behind, and the
// socket appearing binds the server's sink.
TEST(HudPulseSession, AServerThatIsNotThereIsAwaitedWithoutPolling) {
    if (!inPulseSession())
        GTEST_SKIP() << "needs the HUD's sound-server session";
    QTemporaryDir folder;
    PrivateServer server(folder.path());
    const QByteArray previous = qgetenv("PULSE_SERVER");
    qputenv("PULSE_SERVER", server.address().toUtf8());
    {
        testing::ManualScheduler scheduler;
        // Here the client itself gets the manual scheduler, so any timer it sets there shows up in
        // pending(). The test never advances that scheduler, so a timed retry could not make the
        // connection below.
        PulseAudioClient client(scheduler);
        client.start();
        spin(300);
        EXPECT_EQ(scheduler.pending(), 0);
        EXPECT_FALSE(client.defaultSink().has_value());
        ASSERT_TRUE(server.start());
        ASSERT_TRUE(waitUntil([&] { return client.defaultSink().has_value(); }));
        EXPECT_EQ(client.defaultSink()->name, QStringLiteral("Desk"));
        // The connection must not leave a timer behind either.
        EXPECT_EQ(scheduler.pending(), 0);
    }
    qputenv("PULSE_SERVER", previous);
}

} // namespace
} // namespace kyrozand
