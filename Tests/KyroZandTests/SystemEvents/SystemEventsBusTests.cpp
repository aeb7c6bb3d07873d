// The real adapters against dbusmock's UPower, power-profiles and BlueZ on the test
// session's private system bus. They own names on that bus, so they run in a session
// of their own (elsewhere they skip).

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QProcess>
#include <QProcessEnvironment>
#include <QScreen>
#include <QTemporaryDir>
#include <QThread>

#include "Features/SystemEvents/BatteryMonitor.h"
#include "Features/SystemEvents/BluetoothEventWingView.h"
#include "Features/SystemEvents/BluetoothMonitor.h"
#include "Features/SystemEvents/BluezDeviceLayer.h"
#include "Features/SystemEvents/PowerProfilesSource.h"
#include "Features/SystemEvents/SystemEventsFeature.h"
#include "Features/SystemEvents/SystemEventsSettingsView.h"
#include "Features/SystemEvents/UPowerSource.h"
#include "Panel/WingProviders.h"
#include "Settings/SettingsPanes.h"
#include "ShelfController.h"
#include "Shell/ShellTestSupport.h"
#include "SystemEvents/SystemEventsTestSupport.h"

namespace kyrozand::test {
namespace {

using kyrozand::testing::spin;
using kyrozand::testing::waitUntil;

// This is the shared connection that Qt keeps for the process, so the monitors' sources and the
// tests' own calls travel over the same bus.
QDBusConnection systemBus() {
    return QDBusConnection::systemBus();
}

// Owned by that process: the previous test's mock may still hold the name until the bus
// has seen it go, which a busy machine can make take seconds.
bool ownedBy(const QString& service, qint64 pid) {
    // A name without an owner gives an invalid reply, which counts as not owned, so the wait in
    // Mock goes on until this process has the name.
    const QDBusReply<uint> owner = systemBus().interface()->servicePid(service);
    return owner.isValid() && owner.value() == pid;
}

// One dbusmock template running on the private system bus until the end of the test.
class Mock {
public:
    // The constructor returns only once the process runs and owns `service`, or once one of those
    // waits has given up. Tests must check started() before they call the mock.
    Mock(const QString& templ, const QString& service, const QString& parameters = {}) {
        QStringList arguments{QStringLiteral("-m"), QStringLiteral("dbusmock"), QStringLiteral("--system"),
                              QStringLiteral("-t"), templ};
        if (!parameters.isEmpty())
            arguments << QStringLiteral("-p") << parameters;
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // Its log of the calls it answered, one a line.
        process_.setStandardOutputFile(logFolder_.filePath(QStringLiteral("calls.log")));
        // Debian's Python: it has dbusmock.
        process_.start(QStringLiteral("/usr/bin/python3"), arguments);
        // The second wait runs only when the process has started. Comparing the pid matters
        // because an earlier test's mock owning the same name would otherwise look like this one
        // being ready, and calls would reach a process about to leave.
        started_ = kyrozand::testing::startsWithinEntry(process_) &&
                   waitUntil([&] { return ownedBy(service, process_.processId()); });
    }
    // Waiting for the process to end lets the next test claim the same bus name. One that ignores
    // the polite request is killed, so no mock is left holding the name.
    ~Mock() {
        process_.terminate();
        if (!kyrozand::testing::finishesWithinEntry(process_)) {
            process_.kill();
            process_.waitForFinished();
        }
    }
    [[nodiscard]] bool started() const { return started_; }
    // Reads the whole log again at each call, so a test can poll it while the mock is still
    // writing. A log that can't be opened reads as empty, which means no calls seen yet.
    [[nodiscard]] QByteArray calls() const {
        QFile log(logFolder_.filePath(QStringLiteral("calls.log")));
        return log.open(QIODevice::ReadOnly) ? log.readAll() : QByteArray();
    }

private:
    // Declared before the process so that it is destroyed after it: the log's folder stays until
    // the mock has stopped writing.
    QTemporaryDir logFolder_;
    QProcess process_;
    bool started_ = false;
};

// Blocks until the answer comes or the test entry's remaining time runs out. An error reply marks
// the test as failed but is still returned, since a fatal assertion can't be used in a function
// that returns a value.
QDBusMessage call(const QString& service, const QString& path, const QString& interface,
                  const QString& method, const QVariantList& arguments = {}) {
    QDBusMessage m = QDBusMessage::createMethodCall(service, path, interface, method);
    m.setArguments(arguments);
    const QDBusMessage reply = systemBus().call(m, QDBus::Block, kyrozand::testing::entryMsLeft());
    EXPECT_NE(reply.type(), QDBusMessage::ErrorMessage)
        << method.toStdString() << ": " << reply.errorMessage().toStdString();
    return reply;
}

// The standard Set call takes its third argument as a variant. Without the QDBusVariant wrapper
// the value would go out under its bare type and the signature would not match.
void setProperty(const QString& service, const QString& path, const QString& interface, const QString& name,
                 const QVariant& value) {
    call(service, path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Set"),
         {interface, name, QVariant::fromValue(QDBusVariant(value))});
}

class SystemEventsBus : public ::testing::Test {
protected:
    // Skipping or failing here keeps the test body from running, so no mock ever tries to take a
    // name on a bus that isn't the private one.
    void SetUp() override {
        if (qEnvironmentVariable("KYROZAND_SYSTEM_EVENTS_SESSION") != QLatin1String("1"))
            GTEST_SKIP() << "needs the private system bus of its own test session";
        ASSERT_TRUE(systemBus().isConnected());
    }
};

// --- battery ------------------------------------------------------------------------

const QString kUPower = QStringLiteral("org.freedesktop.UPower");
const QString kUPowerPath = QStringLiteral("/org/freedesktop/UPower");
const QString kUPowerMock = QStringLiteral("org.freedesktop.DBus.Mock");
const QString kDevice = QStringLiteral("org.freedesktop.UPower.Device");

// Joins the real sources to a real monitor and keeps each event with the milliseconds since
// construction. The monitor is built from the members above it, so they must stay declared first.
// Nothing is started here: each test calls start() when its bus is in the state it wants.
struct RealBattery {
    PrivateDefaults settings;
    UPowerSource power{systemBus()};
    PowerProfilesSource profiles{systemBus()};
    BatteryMonitor monitor{power, profiles, settings.defaults, MainScheduler::system(),
                           [] { return std::chrono::steady_clock::now(); }};
    std::vector<std::pair<BatteryEvent, qint64>> events;
    QElapsedTimer clock;

    // Connected before any start(), so an event sent during the start would be recorded too and
    // would break the tests that expect none.
    RealBattery() {
        clock.start();
        QObject::connect(&monitor, &BatteryMonitor::eventEmitted,
                         [this](const BatteryEvent& e) { events.emplace_back(e, clock.elapsed()); });
    }
};

TEST_F(SystemEventsBus, BatteryFallingFrom25To8IsOneLowBattery) {
    Mock upower(QStringLiteral("upower"), kUPower, QStringLiteral(R"({"OnBattery": true})"));
    ASSERT_TRUE(upower.started());
    const QString battery =
        call(kUPower, kUPowerPath, kUPowerMock, QStringLiteral("AddDischargingBattery"),
             {QStringLiteral("mock_BAT"), QStringLiteral("Mock Battery"), 25.0, qint64(7200)})
            .arguments()
            .value(0)
            .toString();
    // The battery is added before the monitor exists, so 25 is its first reading and the fall to 8
    // is a change from a known level.
    RealBattery real;
    real.monitor.start();
    ASSERT_TRUE(waitUntil([&] { return real.monitor.hasBattery() && real.monitor.percentage() == 25; }));
    EXPECT_FALSE(real.monitor.isPluggedIn());
    // The mock was given 7200 seconds to empty, and 7200 / 60 = 120 minutes.
    EXPECT_EQ(real.monitor.timeRemainingMinutes(), 120);
    call(kUPower, kUPowerPath, kUPowerMock, QStringLiteral("SetDeviceProperties"),
         {QVariant::fromValue(QDBusObjectPath(battery)), QVariantMap{{QStringLiteral("Percentage"), 8.0}}});
    ASSERT_TRUE(waitUntil([&] { return !real.events.empty(); }));
    // The wait above ends at the first event. This pause gives a second, unwanted one time to
    // arrive before the count is checked.
    spin(300);
    ASSERT_EQ(real.events.size(), 1u);
    EXPECT_EQ(real.events[0].first, BatteryEvent::lowBattery(8));
}

TEST_F(SystemEventsBus, UnpluggingAt15IsOnBatteryThenLowBatteryASecondLater) {
    Mock upower(QStringLiteral("upower"), kUPower, QStringLiteral(R"({"OnBattery": false})"));
    ASSERT_TRUE(upower.started());
    const QString battery =
        call(kUPower, kUPowerPath, kUPowerMock, QStringLiteral("AddChargingBattery"),
             {QStringLiteral("mock_BAT"), QStringLiteral("Mock Battery"), 15.0, qint64(3600)})
            .arguments()
            .value(0)
            .toString();
    RealBattery real;
    real.monitor.start();
    ASSERT_TRUE(waitUntil([&] { return real.monitor.hasBattery() && real.monitor.isCharging(); }));
    EXPECT_TRUE(real.monitor.isPluggedIn());
    // An unplug shows in two places, the daemon's OnBattery and the battery's own State, so both
    // are changed. They arrive as separate signals, and together they must still give a single
    // unplugged event ahead of the low battery one.
    setProperty(kUPower, kUPowerPath, kUPower, QStringLiteral("OnBattery"), true);
    call(kUPower, kUPowerPath, kUPowerMock, QStringLiteral("SetDeviceProperties"),
         {QVariant::fromValue(QDBusObjectPath(battery)), QVariantMap{{QStringLiteral("State"), 2u}}});
    ASSERT_TRUE(waitUntil([&] { return real.events.size() >= 2; }));
    EXPECT_EQ(real.events[0].first, BatteryEvent::unplugged(15));
    EXPECT_EQ(real.events[1].first, BatteryEvent::lowBattery(15));
    // The one real-time check: the pause between them.
    const qint64 gap = real.events[1].second - real.events[0].second;
    // Never less than a second; a busy machine may add to it.
    EXPECT_GE(gap, 1000);
    // Both times come from the same clock, taken on arrival: events at 40 ms and 1060 ms give a
    // gap of 1020, which passes. The upper bound catches a second event that is held back much
    // longer than the pause.
    EXPECT_LE(gap, 2000);
}

TEST_F(SystemEventsBus, MainsOnlyMachineHasNoBatteryAndNoEvents) {
    Mock upower(QStringLiteral("upower"), kUPower, QStringLiteral(R"({"OnBattery": false})"));
    ASSERT_TRUE(upower.started());
    call(kUPower, kUPowerPath, kUPowerMock, QStringLiteral("AddAC"),
         {QStringLiteral("mock_AC"), QStringLiteral("AC")});
    RealBattery real;
    real.monitor.start();
    // There is no event to wait for in this test, so fixed pauses stand in. This one lets the
    // first reading come in, so that the switches below are changes to a state already known.
    spin(300);
    setProperty(kUPower, kUPowerPath, kUPower, QStringLiteral("OnBattery"), true);
    spin(300);
    setProperty(kUPower, kUPowerPath, kUPower, QStringLiteral("OnBattery"), false);
    spin(300);
    EXPECT_FALSE(real.monitor.hasBattery());
    EXPECT_TRUE(real.events.empty());
}

TEST_F(SystemEventsBus, UPowerArrivingLaterIsAChangeNotAnEvent) {
    // The monitor starts while nobody owns the UPower name, so it has to notice the service when
    // the mock appears below.
    RealBattery real;
    real.monitor.start();
    spin(100);
    EXPECT_FALSE(real.monitor.hasBattery());
    Mock upower(QStringLiteral("upower"), kUPower, QStringLiteral(R"({"OnBattery": true})"));
    ASSERT_TRUE(upower.started());
    call(kUPower, kUPowerPath, kUPowerMock, QStringLiteral("AddDischargingBattery"),
         {QStringLiteral("mock_BAT"), QStringLiteral("Mock Battery"), 9.0, qint64(600)});
    ASSERT_TRUE(waitUntil([&] { return real.monitor.hasBattery() && real.monitor.percentage() == 9; }));
    // A level of 9 is low, yet here it is the first level the monitor learns, not a fall from a
    // higher one. The pause gives a wrongly sent event time to show.
    spin(200);
    EXPECT_TRUE(real.events.empty());
}

TEST_F(SystemEventsBus, ThreeProfileSwitchesAreThreeEvents) {
    const QString service = QStringLiteral("net.hadess.PowerProfiles");
    const QString path = QStringLiteral("/net/hadess/PowerProfiles");
    Mock profiles(QStringLiteral("power_profiles_daemon"), service,
                  QStringLiteral(R"({"ActiveProfile": "power-saver"})"));
    ASSERT_TRUE(profiles.started());
    // The mock begins in power-saver, which differs from a fresh monitor's expected off state.
    // That makes the first answer visible to the wait below even though it sends no event.
    RealBattery real;
    real.monitor.start();
    // The first answer sets the state silently.
    ASSERT_TRUE(waitUntil([&] { return real.monitor.isLowPowerMode(); }));
    // Power-saver stands in the middle so that each switch flips low power mode: off, on, off. The
    // calls follow one another without running the event loop, so the changes may queue up, and
    // each must still give its own event.
    for (const char* profile : {"balanced", "power-saver", "performance"})
        setProperty(service, path, service, QStringLiteral("ActiveProfile"), QString::fromLatin1(profile));
    ASSERT_TRUE(waitUntil([&] { return real.events.size() >= 3; }));
    spin(200);
    ASSERT_EQ(real.events.size(), 3u);
    EXPECT_EQ(real.events[0].first, BatteryEvent::lowPowerModeChanged(false));
    EXPECT_EQ(real.events[1].first, BatteryEvent::lowPowerModeChanged(true));
    EXPECT_EQ(real.events[2].first, BatteryEvent::lowPowerModeChanged(false));
}

// --- Bluetooth ----------------------------------------------------------------------

const QString kBluez = QStringLiteral("org.bluez");
const QString kBluezMock = QStringLiteral("org.bluez.Mock");

// Adds a device of `cls` to adapter hci0, paired or not, connected or not.
QString addDevice(const QString& address, const QString& alias, quint32 cls, bool connect, bool pair = true) {
    // The mock answers with the new device's object path. It is needed below because the class is
    // set on the device's own object, while pairing and connecting go through the root object by
    // address.
    const QString path = call(kBluez, QStringLiteral("/"), kBluezMock, QStringLiteral("AddDevice"),
                              {QStringLiteral("hci0"), address, alias})
                             .arguments()
                             .value(0)
                             .toString();
    if (pair)
        call(kBluez, QStringLiteral("/"), kBluezMock, QStringLiteral("PairDevice"),
             {QStringLiteral("hci0"), address, int(cls)});
    // dbusmock keeps Class 0 after pairing; set it the way BlueZ would report it.
    call(kBluez, path, QStringLiteral("org.freedesktop.DBus.Mock"), QStringLiteral("UpdateProperties"),
         {QStringLiteral("org.bluez.Device1"), QVariantMap{{QStringLiteral("Class"), cls}}});
    // Connecting comes last, so whoever hears of the connection finds the device's class already
    // in place.
    if (connect)
        call(kBluez, QStringLiteral("/"), kBluezMock, QStringLiteral("ConnectDevice"),
             {QStringLiteral("hci0"), address});
    return path;
}

// Joins the real BlueZ layer to a real monitor and records each event as the device name with " +"
// for a connection or " -" for a disconnection. The layer is declared before the monitor that is
// built on it.
struct RealBluetooth {
    PrivateDefaults settings;
    BluezDeviceLayer layer{systemBus()};
    BluetoothMonitor monitor;
    QStringList events;

    // The system scheduler runs in real time. A test that passes its own decides when the
    // monitor's timed work runs, and must keep that scheduler alive longer than this object.
    explicit RealBluetooth(MainScheduler& scheduler = MainScheduler::system())
        : monitor(layer, settings.defaults, scheduler) {
        QObject::connect(&monitor, &BluetoothMonitor::eventEmitted, [this](const BluetoothEvent& e) {
            events << e.deviceName + (e.connected ? QStringLiteral(" +") : QStringLiteral(" -"));
        });
    }
};

TEST_F(SystemEventsBus, DevicesConnectedBeforeStartAreListedAndANewOneMakesItsWing) {
    Mock bluez(QStringLiteral("bluez5"), kBluez);
    ASSERT_TRUE(bluez.started());
    call(kBluez, QStringLiteral("/"), kBluezMock, QStringLiteral("AddAdapter"),
         {QStringLiteral("hci0"), QStringLiteral("my-computer")});
    addDevice(QStringLiteral("11:22:33:44:55:01"), QStringLiteral("Zulu Headset"), 0x240418, true);
    addDevice(QStringLiteral("11:22:33:44:55:02"), QStringLiteral("alpha keyboard"), 0x000540, true);
    // The class holds the major kind in bits 8 to 12 and the minor kind in bits 2 to 7. For
    // 0x240414 that gives major 4 and minor 5, a loudspeaker, which the wing must show as a
    // speaker further down.
    addDevice(QStringLiteral("11:22:33:44:55:03"), QStringLiteral("Desk Speaker"), 0x240414, false);
    // Connected without pairing before the start: not listed, but its going is told as a
    // paired one's is.
    addDevice(QStringLiteral("11:22:33:44:55:04"), QStringLiteral("Ring Watch"), 0x000704, true, false);

    RealBluetooth real;
    WingProviders providers;
    SettingsPanes panes;
    PrivateDefaults batterySettings;
    FakePowerSource power;
    FakeLowPowerSource lowPower;
    BatteryMonitor battery{power, lowPower, batterySettings.defaults, MainScheduler::system(),
                           [] { return std::chrono::steady_clock::now(); }};
    // Must come before the pane is built, since the builder is taken from `panes`, and before a
    // device connects, since the transient events come through `providers`. The battery side runs
    // on fakes because this test has no UPower mock.
    SystemEventsFeature::install(providers, panes, battery, real.monitor, real.settings.defaults);
    std::vector<TransientEvent> transients;
    QObject::connect(&providers, &WingProviders::bluetoothEventArrived,
                     [&](const TransientEvent& e) { transients.push_back(e); });

    // Switched on in the pane: the monitor starts at once.
    ShelfController controller;
    // Declared after the monitor, the settings and the controller, so the pane is destroyed before
    // the objects it works with.
    std::unique_ptr<QWidget> pane(panes.builder(SettingsPane::system)(controller, nullptr));
    auto* view = qobject_cast<SystemEventsSettingsView*>(pane.get());
    ASSERT_NE(view, nullptr);
    view->show();
    view->bluetoothLiveActivityToggle()->click();
    ASSERT_TRUE(waitUntil([&] { return real.monitor.isWatchingConnections(); }));
    EXPECT_TRUE(real.events.isEmpty());
    // Names sort by character code, so capitals come before small letters and Zulu precedes alpha.
    // Desk Speaker goes to the front when it connects later, although its address comes after
    // theirs.
    EXPECT_EQ(real.monitor.connectedDeviceNames(), (QStringList{"Zulu Headset", "alpha keyboard"}));
    ASSERT_TRUE(waitUntil([&] { return view->connectedRow()->isVisible(); }));
    EXPECT_EQ(view->connectedNames()->text(), QStringLiteral("Zulu Headset, alpha keyboard"));
    EXPECT_FALSE(view->warningRow()->isVisible());

    call(kBluez, QStringLiteral("/"), kBluezMock, QStringLiteral("ConnectDevice"),
         {QStringLiteral("hci0"), QStringLiteral("11:22:33:44:55:03")});
    ASSERT_TRUE(waitUntil([&] { return !transients.empty(); }));
    // This list can be read without a wait of its own: its slot was connected to the monitor
    // before the feature was installed, so it has run by the time a transient arrives.
    EXPECT_EQ(real.events, QStringList{"Desk Speaker +"});
    EXPECT_EQ(transients[0].deviceName, QStringLiteral("Desk Speaker"));
    QWidget parent;
    std::unique_ptr<QWidget> wing(providers.bluetoothEvent(transients[0], &parent));
    auto* bluetoothWing = qobject_cast<BluetoothEventWingView*>(wing.get());
    ASSERT_NE(bluetoothWing, nullptr);
    ASSERT_TRUE(bluetoothWing->shownEvent());
    EXPECT_EQ(bluetoothWing->shownEvent()->deviceKind, BluetoothDeviceKind::speaker);
    EXPECT_TRUE(bluetoothWing->shownEvent()->connected);
    // `bluetoothWing` points to this same widget and must not be used from here on.
    wing.reset();
    ASSERT_TRUE(waitUntil([&] { return view->connectedNames()->text().startsWith(QStringLiteral("Desk")); }));

    // This headset was connected before the start and made no event then. Its disconnection must
    // still be told, so devices found at the start have to be watched as well.
    call(kBluez, QStringLiteral("/"), kBluezMock, QStringLiteral("DisconnectDevice"),
         {QStringLiteral("hci0"), QStringLiteral("11:22:33:44:55:01")});
    ASSERT_TRUE(waitUntil([&] { return real.events.size() == 2; }));
    EXPECT_EQ(real.events.last(), QStringLiteral("Zulu Headset -"));
    call(kBluez, QStringLiteral("/"), kBluezMock, QStringLiteral("DisconnectDevice"),
         {QStringLiteral("hci0"), QStringLiteral("11:22:33:44:55:04")});
    ASSERT_TRUE(waitUntil([&] { return real.events.size() == 3; }));
    EXPECT_EQ(real.events.last(), QStringLiteral("Ring Watch -"));

    // Switched off: stopped, and a connection makes no event.
    view->bluetoothLiveActivityToggle()->click();
    // Checked right after the click with no wait, so switching off has to stop the monitor before
    // click() returns.
    EXPECT_FALSE(real.monitor.started());
    // The headset was disconnected above, so this is a real change on the bus that a monitor still
    // running would report.
    call(kBluez, QStringLiteral("/"), kBluezMock, QStringLiteral("ConnectDevice"),
         {QStringLiteral("hci0"), QStringLiteral("11:22:33:44:55:01")});
    spin(300);
    EXPECT_EQ(real.events.size(), 3);
}

TEST_F(SystemEventsBus, BluezAppearingAfterStartIsFoundByAPoll) {
    ClockedScheduler scheduler;
    RealBluetooth real(scheduler);
    real.monitor.start();
    // The bus answers in real time while the monitor's timers follow the test's scheduler. The
    // test waits for the first and moves the second by hand.
    ASSERT_TRUE(waitUntil([&] { return real.monitor.isPolling(); }));
    scheduler.advance(std::chrono::seconds(5));
    EXPECT_TRUE(real.events.isEmpty());

    Mock bluez(QStringLiteral("bluez5"), kBluez);
    ASSERT_TRUE(bluez.started());
    call(kBluez, QStringLiteral("/"), kBluezMock, QStringLiteral("AddAdapter"),
         {QStringLiteral("hci0"), QStringLiteral("my-computer")});
    addDevice(QStringLiteral("11:22:33:44:55:04"), QStringLiteral("Game Pad"), 0x000508, true);
    // Waits until the layer itself knows the connected pad. Advancing the scheduler sooner could
    // run the poll before the bus had delivered the device, and the poll would find nothing.
    ASSERT_TRUE(waitUntil([&] {
        const auto paired = real.layer.pairedDevices();
        return paired && !paired->empty() && paired->front().isConnected;
    }));
    // The layer knows the pad by now, but no scheduler time has passed, so there is still no
    // event. This shows that the one below comes from the poll.
    EXPECT_TRUE(real.events.isEmpty());
    scheduler.advance(std::chrono::seconds(5));
    EXPECT_EQ(real.events, QStringList{"Game Pad +"});
    EXPECT_EQ(real.monitor.lastEvent()->deviceKind, BluetoothDeviceKind::gamepad);
}

TEST_F(SystemEventsBus, ADenyingBusPolicyShowsTheWarningRow) {
    // The bus daemon has to read its configuration from this folder, or the policy written below
    // would have no effect. An empty value therefore fails the test at once.
    const QString folder = qEnvironmentVariable("KYROZAND_SYSTEM_BUS_CONFIG_DIR");
    ASSERT_FALSE(folder.isEmpty());
    const QString policy = QDir(folder).filePath(QStringLiteral("deny-bluez.conf"));
    {
        // The inner block closes the file, which writes it out in full before the bus is told to
        // read it.
        QFile file(policy);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Only the two interfaces used for reading objects and properties are denied. The mock's
        // own interfaces stay open, so the adapter and the device can still be added below while
        // the monitor's reads are refused.
        file.write(R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <policy context="mandatory">
    <deny send_destination="org.bluez" send_interface="org.freedesktop.DBus.ObjectManager"/>
    <deny send_destination="org.bluez" send_interface="org.freedesktop.DBus.Properties"/>
  </policy>
</busconfig>
)");
    }
    const auto reload = [] {
        call(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
             QStringLiteral("org.freedesktop.DBus"), QStringLiteral("ReloadConfig"));
        spin(100);
    };
    reload();
    // Puts the policy back even when an assertion leaves the test early; otherwise later tests
    // would meet a bus that still refuses BlueZ. The file goes before the reload, because the
    // reload reads the folder again. Removing it a second time does no harm.
    struct Restore {
        QString policy;
        std::function<void()> reload;
        ~Restore() {
            QFile::remove(policy);
            reload();
        }
    } restore{policy, reload};

    Mock bluez(QStringLiteral("bluez5"), kBluez);
    ASSERT_TRUE(bluez.started());
    call(kBluez, QStringLiteral("/"), kBluezMock, QStringLiteral("AddAdapter"),
         {QStringLiteral("hci0"), QStringLiteral("my-computer")});
    addDevice(QStringLiteral("11:22:33:44:55:05"), QStringLiteral("Headset"), 0x000418, true);

    RealBluetooth real;
    // The setting is written as well as start() being called, because the pane below works from
    // the same defaults and restarts the monitor when shown.
    real.settings.defaults.setBoolean(BluetoothMonitor::kLiveActivityKey, true);
    real.monitor.start();
    ASSERT_TRUE(waitUntil([&] { return real.monitor.permissionDenied(); }));
    EXPECT_FALSE(real.monitor.isWatchingConnections());
    SystemEventsSettingsView view(real.monitor, real.settings.defaults);
    view.show();
    EXPECT_TRUE(view.warningRow()->isVisible());
    EXPECT_FALSE(view.connectedRow()->isVisible());

    // Access granted again: showing the pane starts the monitor over.
    QFile::remove(policy);
    reload();
    // Hidden first because show() on a widget that is already visible sends no show event, and
    // that event is what starts the monitor over.
    view.hide();
    view.show();
    ASSERT_TRUE(waitUntil([&] { return real.monitor.isWatchingConnections(); }));
    EXPECT_FALSE(real.monitor.permissionDenied());
    EXPECT_FALSE(view.warningRow()->isVisible());
    EXPECT_TRUE(view.connectedRow()->isVisible());
    // The headset was connected all along, so finding it once access returns is a first listing
    // and not a connection.
    EXPECT_TRUE(real.events.isEmpty());
}

// --- the program a user starts ----------------------------------------------------------

// Pixels of the system red in the strip at the top of the screen, where the closed
// panel sits.
int redPixelsAtTheTop() {
    QScreen* screen = QGuiApplication::primaryScreen();
    // Window 0 stands for the whole screen, so the shot holds what is really displayed, the other
    // program's panel included. The loops use the shot's own size, which can exceed the 40 asked
    // for on a scaled screen.
    const QImage shot = screen->grabWindow(0, 0, 0, screen->geometry().width(), 40).toImage();
    int count = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) {
            const QColor c = shot.pixelColor(x, y);
            // The limits leave room for blended edges: 255, 60, 50 counts, while white and an
            // orange of 255, 165, 0 both fail on green.
            if (c.red() > 200 && c.green() < 110 && c.blue() < 100)
                ++count;
        }
    return count;
}

TEST_F(SystemEventsBus, ProgramShowsALowBatteryBesideTheClosedPanel) {
    Mock upower(QStringLiteral("upower"), kUPower, QStringLiteral(R"({"OnBattery": true})"));
    ASSERT_TRUE(upower.started());
    const QString battery =
        call(kUPower, kUPowerPath, kUPowerMock, QStringLiteral("AddDischargingBattery"),
             {QStringLiteral("mock_BAT"), QStringLiteral("Mock Battery"), 25.0, qint64(7200)})
            .arguments()
            .value(0)
            .toString();
    QTemporaryDir home;
    QProcess program;
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    kyrozand::testing::startProgram(program, home);
    ASSERT_TRUE(program.waitForStarted());
    const QStringList panelsOfProgram = {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                         QStringLiteral("--pid"),  QString::number(program.processId()),
                                         QStringLiteral("--name"), QStringLiteral("^KyroZand \u2014 ")};
    // The search prints the ids of the windows it finds, so empty output means the panel isn't up
    // yet.
    ASSERT_TRUE(waitUntil(
        [&] { return !kyrozand::testing::run(QStringLiteral("xdotool"), panelsOfProgram).isEmpty(); }));
    // Let the monitor learn the battery before it falls: it has asked for its properties.
    ASSERT_TRUE(waitUntil([&] { return upower.calls().contains("GetAll " + battery.toUtf8() + ' '); }));
    // With the battery at 25 the strip must hold no red at all, so red counted later can only have
    // come with the fall.
    EXPECT_EQ(redPixelsAtTheTop(), 0);
    const auto setLevel = [&](double percentage) {
        call(kUPower, kUPowerPath, kUPowerMock, QStringLiteral("SetDeviceProperties"),
             {QVariant::fromValue(QDBusObjectPath(battery)),
              QVariantMap{{QStringLiteral("Percentage"), percentage}}});
    };
    // "Low Battery" in red on the left, the red fill on the right. The mock logs the
    // call before the program has its answer and watches the battery's changes, so a
    // fall sent at once may pass unseen: the level rises and falls again until it shows.
    setLevel(8.0);
    // Each round gives the warning up to 3000 ms to appear. If it doesn't, the level goes back to
    // 25 first, since setting 8 over 8 would be no fall, and the outer wait tries again. A failure
    // here still goes on to end the program below.
    EXPECT_TRUE(waitUntil([&] {
        if (waitUntil([] { return redPixelsAtTheTop() > 40; }, 3000))
            return true;
        setLevel(25.0);
        setLevel(8.0);
        return false;
    }));
    // Asks the program to quit and expects it to end by itself within the time left.
    program.terminate();
    EXPECT_TRUE(kyrozand::testing::finishesWithinEntry(program));
}

} // namespace
} // namespace kyrozand::test
