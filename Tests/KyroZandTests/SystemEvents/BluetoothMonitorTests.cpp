// The Bluetooth monitor's rules over a stand-in device layer.

#include <gtest/gtest.h>

#include "Features/SystemEvents/BluetoothMonitor.h"
#include "Features/SystemEvents/BluezDeviceLayer.h"
#include "SystemEvents/SystemEventsTestSupport.h"

namespace kyrozand::test {
namespace {

using namespace std::chrono_literals;
using Kind = BluetoothDeviceKind;

// Checks how a monitor turns Bluetooth devices coming and going into events and a sorted list of
// names. A start asks for access, takes the devices already connected as a silent baseline, and
// then either registers for connections, with a further disconnect registration for each connected
// device, or polls when connections cannot be watched. Events arrive during the call that causes
// them, so time matters just for the polling tests. The fixture shortens an event to the device's
// name with a plus or a minus, which lets tests compare whole histories as lists.
class BluetoothMonitorTest : public ::testing::Test {
protected:
    BluetoothMonitorTest() {
        QObject::connect(&monitor, &BluetoothMonitor::eventEmitted, [this](const BluetoothEvent& e) {
            EXPECT_EQ(monitor.lastEvent(), e);
            events.push_back(e.deviceName + (e.connected ? QStringLiteral(" +") : QStringLiteral(" -")));
        });
    }

    PrivateDefaults settings;
    FakeDeviceLayer layer;
    ClockedScheduler scheduler;
    BluetoothMonitor monitor{layer, settings.defaults, scheduler};
    QStringList events;
};

TEST(BluetoothDeviceKinds, FromTheClassOfDevice) {
    // The class number is split into a major and a minor part before the kind is chosen. Bits 8 to
    // 12 hold the major and bits 2 to 7 the minor, so 0x000418 gives 4 and 6, headphones. 0x0005C0
    // carries both the keyboard and the mouse bit, and the keyboard wins.
    const std::vector<std::pair<quint32, Kind>> classes = {
        {0x000418, Kind::headphones}, {0x000414, Kind::speaker}, {0x000540, Kind::keyboard},
        {0x0005C0, Kind::keyboard},   {0x000580, Kind::mouse},   {0x000508, Kind::gamepad},
        {0x00050C, Kind::generic},    {0x00020C, Kind::phone},   {0x000704, Kind::watch},
        {0x00010C, Kind::generic},    {0x000420, Kind::speaker}, {0x000424, Kind::speaker},
    };
    for (const auto& [cls, kind] : classes) {
        SCOPED_TRACE(cls);
        const BluetoothDevice d = BluezDeviceLayer::device(QStringLiteral("/org/bluez/hci0/dev_1"),
                                                           {{QStringLiteral("Class"), cls}});
        EXPECT_EQ(BluetoothMonitor::deviceKind(d.classMajor, d.classMinor), kind);
    }
    // No class at all: generic.
    const BluetoothDevice bare = BluezDeviceLayer::device(QStringLiteral("/x"), {});
    EXPECT_EQ(BluetoothMonitor::deviceKind(bare.classMajor, bare.classMinor), Kind::generic);
}

// Names are ordered by code point, which differs from comparing UTF-16 units: U+1F3A7 is stored
// starting with 0xD83C, below 0xFF21, and would sort before the wide letter. Equal names are both
// kept, as two devices may share one.
TEST(BluetoothDeviceNames, KeysNamesAndOrder) {
    BluetoothDevice d;
    // With nothing known, key and name still get fixed texts. The key prefers the address and the
    // display name prefers the name; both fall back to `nameOrAddress`, and an empty name counts
    // as missing.
    EXPECT_EQ(BluetoothMonitor::deviceKey(d), QStringLiteral("unknown-device"));
    EXPECT_EQ(BluetoothMonitor::displayName(d), QStringLiteral("Bluetooth Device"));
    d.name = QString();
    d.nameOrAddress = QStringLiteral("Alias");
    EXPECT_EQ(BluetoothMonitor::deviceKey(d), QStringLiteral("Alias"));
    EXPECT_EQ(BluetoothMonitor::displayName(d), QStringLiteral("Alias"));
    d.address = QStringLiteral("AA:BB");
    d.name = QStringLiteral("Name");
    EXPECT_EQ(BluetoothMonitor::deviceKey(d), QStringLiteral("AA:BB"));
    EXPECT_EQ(BluetoothMonitor::displayName(d), QStringLiteral("Name"));
    // Code points, case-sensitive; a name outside the basic plane after one inside it.
    EXPECT_EQ(BluetoothMonitor::sortedNames({QStringLiteral("alpha keyboard"), QStringLiteral("Zulu Headset"),
                                             QStringLiteral("\U0001F3A7 Buds"), QStringLiteral("\uFF21 wide"),
                                             QStringLiteral("Zulu Headset")}),
              (QStringList{QStringLiteral("Zulu Headset"), QStringLiteral("Zulu Headset"),
                           QStringLiteral("alpha keyboard"), QStringLiteral("\uFF21 wide"),
                           QStringLiteral("\U0001F3A7 Buds")}));
}

TEST_F(BluetoothMonitorTest, DevicesConnectedAtStartMakeNoEventLaterOnesDo) {
    layer.paired =
        std::vector{pairedDevice("z", "Zulu Headset", 4, 6, true),
                    pairedDevice("a", "alpha keyboard", 5, 0x10, true), pairedDevice("m", "Mouse", 5, 0x20)};
    monitor.start();
    EXPECT_TRUE(events.isEmpty());
    EXPECT_EQ(monitor.connectedDeviceNames(), (QStringList{"Zulu Headset", "alpha keyboard"}));
    // One registration for each connected device. The mouse adds a third further down and the
    // headset's disconnect takes one away, which brings the count back to two.
    EXPECT_EQ(layer.aliveDisconnects(), 2);
    // The device is already known as connected, so a repeated report must not announce it again.
    layer.connect("z"); // reported again: nothing
    EXPECT_TRUE(events.isEmpty());
    layer.connect("m");
    EXPECT_EQ(events, QStringList{"Mouse +"});
    EXPECT_EQ(monitor.lastEvent()->deviceKind, Kind::mouse);
    EXPECT_EQ(monitor.connectedDeviceNames(), (QStringList{"Mouse", "Zulu Headset", "alpha keyboard"}));
    layer.disconnect("z");
    EXPECT_EQ(events, (QStringList{"Mouse +", "Zulu Headset -"}));
    EXPECT_EQ(monitor.connectedDeviceNames(), (QStringList{"Mouse", "alpha keyboard"}));
    // Its registration ended with the call.
    EXPECT_EQ(layer.aliveDisconnects(), 2);
}

TEST_F(BluetoothMonitorTest, SettingOffFollowsDevicesWithoutEvents) {
    layer.paired = std::vector{pairedDevice("h", "Headset")};
    settings.defaults.setBoolean(BluetoothMonitor::kLiveActivityKey, false);
    monitor.start();
    layer.connect("h");
    EXPECT_TRUE(events.isEmpty());
    // The last event stays unset too, so a connection made while the setting is off leaves its
    // trace in the list of names alone.
    EXPECT_FALSE(monitor.lastEvent());
    EXPECT_EQ(monitor.connectedDeviceNames(), QStringList{"Headset"});
    // Absent counts as on for the monitor.
    settings.defaults.remove(BluetoothMonitor::kLiveActivityKey);
    // The headset connected without an event, yet its disconnect makes one: the setting is looked
    // at when the change happens.
    layer.disconnect("h");
    EXPECT_EQ(events, QStringList{"Headset -"});
}

TEST_F(BluetoothMonitorTest, AccessDeniedRegistersNothingUntilStartedAgain) {
    layer.access = FakeDeviceLayer::Access::denied;
    layer.paired = std::vector{pairedDevice("h", "Headset", 4, 6, true)};
    monitor.start();
    EXPECT_TRUE(monitor.permissionDenied());
    // Denial still leaves the monitor started, with no registrations and no names. The stop below
    // clears that before the second start asks for access again.
    EXPECT_TRUE(monitor.started());
    EXPECT_EQ(layer.connectRegistrations, 0);
    EXPECT_TRUE(monitor.connectedDeviceNames().isEmpty());
    monitor.stop();
    EXPECT_FALSE(monitor.started());
    layer.access = FakeDeviceLayer::Access::allowed;
    monitor.start();
    EXPECT_FALSE(monitor.permissionDenied());
    EXPECT_EQ(layer.connectRegistrations, 1);
    EXPECT_EQ(monitor.connectedDeviceNames(), QStringList{"Headset"});
}

TEST_F(BluetoothMonitorTest, NoAnswerKeepsTheLastAccessStateAndStopWinsOverALateAnswer) {
    layer.access = FakeDeviceLayer::Access::denied;
    monitor.start();
    ASSERT_TRUE(monitor.permissionDenied());
    layer.access = FakeDeviceLayer::Access::noAnswer;
    // No answer is not the same as allowed, so the earlier denial has to stand.
    monitor.refreshPermissionState();
    EXPECT_TRUE(monitor.permissionDenied());

    monitor.stop();
    layer.access = FakeDeviceLayer::Access::allowed;
    // Holds the access answer back, so that the stop comes between the question and its answer.
    layer.answerAtOnce = false;
    monitor.start();
    monitor.stop();
    // The answer arrives for a monitor that has stopped. Registering now would leave a stopped
    // monitor listening, with nothing to end the registration.
    for (auto& answer : layer.pendingAnswers)
        answer();
    EXPECT_EQ(layer.connectRegistrations, 0);
}

TEST_F(BluetoothMonitorTest, StartingOverKeepsOneConnectRegistrationAndMakesNoEvents) {
    layer.paired = std::vector{pairedDevice("h", "Headset", 4, 6, true)};
    monitor.start();
    // Lets `start` run again without a stop, while the first registrations are still alive. The
    // counts of one below show that they are replaced rather than doubled, which would report each
    // connection twice.
    monitor.clearStarted();
    monitor.start();
    EXPECT_EQ(layer.connectRegistrations, 1);
    EXPECT_EQ(layer.aliveDisconnects(), 1);
    EXPECT_TRUE(events.isEmpty());
    monitor.stop();
    EXPECT_EQ(layer.connectRegistrations, 0);
    EXPECT_EQ(layer.aliveDisconnects(), 0);
    // Names and the last event outlive a stop.
    EXPECT_EQ(monitor.connectedDeviceNames(), QStringList{"Headset"});
}

TEST_F(BluetoothMonitorTest, PollsEveryFiveSecondsWhenConnectionsCannotBeWatched) {
    layer.connectWatchable = false;
    layer.paired =
        std::vector{pairedDevice("a", "A"), pairedDevice("b", "B", 5, 0x10, true), pairedDevice("c", "C")};
    monitor.start();
    // Polls compare the connected devices with those of the poll before, so a change that is
    // undone in between cannot be seen. The flags are set directly on the devices here, without a
    // report from the layer.
    EXPECT_TRUE(monitor.isPolling());
    // Connected and gone again between two polls: nothing.
    layer.find("a")->isConnected = true;
    layer.find("a")->isConnected = false;
    layer.find("c")->isConnected = true;
    layer.find("b")->isConnected = false;
    // One millisecond short of the five seconds, to show that the poll is not early.
    scheduler.advance(4999ms);
    EXPECT_TRUE(events.isEmpty());
    scheduler.advance(1ms);
    // Connections first, then disconnections, back to back.
    EXPECT_EQ(events, (QStringList{"C +", "B -"}));
    // A connected device unpaired makes no event.
    layer.paired->erase(layer.paired->begin() + 2);
    // The device removed above was C, the third in the list and the one still connected. Its name
    // goes at this poll, but the count of events stays at two.
    scheduler.advance(5s);
    EXPECT_EQ(events.size(), 2);
    EXPECT_TRUE(monitor.connectedDeviceNames().isEmpty());
    monitor.stop();
    // A poll left in the scheduler would run again after the stop.
    EXPECT_EQ(scheduler.pending(), 0);
}

TEST_F(BluetoothMonitorTest, NoBluetoothServiceMeansPollsThatFindNothing) {
    layer.connectWatchable = false;
    layer.access = FakeDeviceLayer::Access::notDetermined;
    // Leaves no device list at all, as opposed to an empty one. The polls during the next 30 s
    // must neither fail on it nor take it for a denial.
    layer.paired.reset();
    monitor.start();
    scheduler.advance(30s);
    EXPECT_TRUE(events.isEmpty());
    EXPECT_FALSE(monitor.permissionDenied());
    // The service turns up: the next poll finds what is connected.
    layer.paired = std::vector{pairedDevice("h", "Headset", 4, 6, true)};
    scheduler.advance(5s);
    // The start found nothing, so the baseline is empty and a headset that is already connected
    // counts as new, unlike one present at a normal start.
    EXPECT_EQ(events, QStringList{"Headset +"});
}

TEST_F(BluetoothMonitorTest, AFailedDisconnectRegistrationIsTriedAgainOnTheNextConnect) {
    // Connections can be watched but disconnections cannot, so the headset is announced and listed
    // with no registration to report its leaving.
    layer.disconnectWatchable = false;
    layer.paired = std::vector{pairedDevice("h", "Headset")};
    monitor.start();
    layer.connect("h");
    EXPECT_EQ(layer.aliveDisconnects(), 0);
    layer.disconnectWatchable = true;
    // The second report makes no event, as the device is already known, but it does give the
    // missing registration another try.
    layer.connect("h");
    EXPECT_EQ(layer.aliveDisconnects(), 1);
    EXPECT_EQ(events, QStringList{"Headset +"});
}

} // namespace
} // namespace kyrozand::test
