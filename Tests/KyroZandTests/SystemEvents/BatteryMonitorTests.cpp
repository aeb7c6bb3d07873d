// The battery monitor's rules over a stand-in power source, under a clock that moves
// only when the test moves it.

#include <gtest/gtest.h>

#include <QDBusArgument>

#include "Features/SystemEvents/BatteryMonitor.h"
#include "Features/SystemEvents/UPowerSource.h"
#include "SystemEvents/SystemEventsTestSupport.h"

namespace kyrozand::test {
namespace {

using namespace std::chrono_literals;

// Feeds made-up battery readings to a monitor and checks which events come out, in what order and
// at what time, then checks how UPower's properties become such a reading. A reading enters
// through the fake power source, the monitor's rules queue events, and the queue empties as the
// test advances the scheduler, so a test must advance time before it looks for events. Between
// readings the monitor remembers which low thresholds and full charges it has announced, and stays
// quiet about them until something re-arms them. Power saver switches join the same queue from a
// source of their own.
struct Emitted {
    BatteryEvent event;
    std::chrono::milliseconds at;
};

// Records each event with the scheduler's time at its arrival. The monitor is built from the
// settings, sources and scheduler, so it is declared after them: members are constructed in
// declaration order and destroyed in reverse.
class BatteryMonitorTest : public ::testing::Test {
protected:
    BatteryMonitorTest() {
        QObject::connect(&monitor, &BatteryMonitor::eventEmitted, [this](const BatteryEvent& e) {
            // The event is already the last one when it arrives.
            EXPECT_EQ(monitor.lastEvent(), e);
            emitted.push_back({e, scheduler.now()});
        });
    }

    // Starts on `first`, then goes through `steps`, one change each, and lets every
    // queued event leave.
    std::vector<BatteryEvent> run(const BatterySnapshot& first, const std::vector<BatterySnapshot>& steps) {
        // Put in place before `start`, so it becomes the silent baseline; later readings go
        // through `set`, which reports them as changes.
        power.snapshot = first;
        monitor.start();
        for (const BatterySnapshot& s : steps)
            power.set(s);
        // Long enough for a full queue: sixteen events one second apart are gone 15 s after the
        // first leaves.
        scheduler.advance(60s);
        return events();
    }
    // Drops the times, so tests can compare kinds, payloads and order alone.
    std::vector<BatteryEvent> events() const {
        std::vector<BatteryEvent> list;
        for (const Emitted& e : emitted)
            list.push_back(e.event);
        return list;
    }

    PrivateDefaults settings;
    FakePowerSource power;
    FakeLowPowerSource lowPower;
    ClockedScheduler scheduler;
    BatteryMonitor monitor{power, lowPower, settings.defaults, scheduler, scheduler.clock()};
    std::vector<Emitted> emitted;
};

using E = BatteryEvent;

// `first` is what the monitor finds at its start and makes no event by itself; `expected` covers
// what `steps` cause.
struct RuleCase {
    const char* name;
    BatterySnapshot first;
    std::vector<BatterySnapshot> steps;
    std::vector<BatteryEvent> expected;
};

TEST_F(BatteryMonitorTest, RulesTurnChangesIntoEvents) {
    BatterySnapshot noBattery;
    BatterySnapshot noBatteryOnDC = noBattery;
    // Differs from the other reading in the power state alone, so the row without a battery feeds
    // in changes that would be plug events if there were one.
    noBatteryOnDC.isPluggedIn = false;
    // A low threshold is marked when announced, not when crossed: a start at 15 % is silent, yet a
    // second reading of 15 % announces it. From 22 %, the reading of 19 announces, 18 is already
    // covered and 9 reaches the next threshold. A fall from 25 % to 8 % reaches both and still
    // gives one event. When a reading causes two events, the plug change comes before low or full.
    // Full charge re-arms at 94 %, so of three full readings the first and the last announce.
    const std::vector<RuleCase> cases = {
        {"launched low: the start says nothing, the next change does",
         onBattery(15),
         {onBattery(15)},
         {E::lowBattery(15)}},
        {"both thresholds at once: one event; 7 % adds none",
         onBattery(25),
         {onBattery(8), onBattery(7)},
         {E::lowBattery(8)}},
        {"each threshold once",
         onBattery(22),
         {onBattery(19), onBattery(18), onBattery(9)},
         {E::lowBattery(19), E::lowBattery(9)}},
        {"unplugged at 15 %", pluggedIn(15), {onBattery(15)}, {E::unplugged(15), E::lowBattery(15)}},
        {"plugged in at 100 %",
         onBattery(100),
         {pluggedIn(100, false)},
         {E::pluggedIn(100), E::chargedFull()}},
        {"95 % does not re-arm full, 94 % does",
         pluggedIn(99),
         {pluggedIn(100, false, true), pluggedIn(95), pluggedIn(100, false, true), pluggedIn(94),
          pluggedIn(100, false, true)},
         {E::chargedFull(), E::chargedFull()}},
        {"charged reported below 100 %", pluggedIn(97), {pluggedIn(97, false, true)}, {E::chargedFull()}},
        {"plugging in re-arms the low thresholds",
         onBattery(30),
         {onBattery(18), pluggedIn(18), onBattery(18)},
         {E::lowBattery(18), E::pluggedIn(18), E::unplugged(18), E::lowBattery(18)}},
        {"no battery: nothing ever", noBattery, {noBatteryOnDC, noBattery}, {}},
        {"a battery appearing is no event", noBattery, {onBattery(5)}, {}},
    };
    for (const RuleCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh objects for each row, since marks and queued events left by one row would change
        // the result of the next. The fixture's own monitor is not started here.
        PrivateDefaults s;
        FakePowerSource p;
        FakeLowPowerSource l;
        ClockedScheduler clock;
        BatteryMonitor m{p, l, s.defaults, clock, clock.clock()};
        std::vector<BatteryEvent> got;
        QObject::connect(&m, &BatteryMonitor::eventEmitted, [&](const BatteryEvent& e) { got.push_back(e); });
        p.snapshot = c.first;
        m.start();
        for (const BatterySnapshot& step : c.steps)
            p.set(step);
        clock.advance(60s);
        EXPECT_EQ(got, c.expected);
    }
}

TEST_F(BatteryMonitorTest, PublishesTheLastReadingAndTimeLeft) {
    BatterySnapshot s = pluggedIn(80);
    // Both estimates are present, so the result shows which one is picked: on power the 25 minutes
    // to full, not the 300 to empty.
    s.timeToFullMinutes = 25;
    s.timeToEmptyMinutes = 300;
    power.snapshot = s;
    monitor.start();
    EXPECT_TRUE(monitor.hasBattery());
    EXPECT_EQ(monitor.percentage(), 80);
    EXPECT_EQ(monitor.timeRemainingMinutes(), 25);
    s.isPluggedIn = false;
    s.isCharging = false;
    // The 25 minutes to full stay in the reading. On battery they must not be used in place of the
    // missing time to empty, so the result is nullopt.
    s.timeToEmptyMinutes.reset();
    power.set(s);
    EXPECT_EQ(monitor.timeRemainingMinutes(), std::nullopt);
    EXPECT_FALSE(monitor.isPluggedIn());
}

TEST_F(BatteryMonitorTest, EventsLeaveOneSecondApartAndNeverSynchronously) {
    power.snapshot = pluggedIn(15);
    monitor.start();
    power.set(onBattery(15)); // unplugged + low
    // Even the first event waits for the scheduler, so listeners do not run inside the power
    // source's own call. Advancing by 0 ms is enough to let it out, with the second still queued.
    EXPECT_TRUE(emitted.empty());
    EXPECT_EQ(monitor.pendingEventCount(), 2u);
    scheduler.advance(0ms);
    ASSERT_EQ(emitted.size(), 1u);
    lowPower.set(true); // a third, queued behind
    scheduler.advance(10s);
    ASSERT_EQ(emitted.size(), 3u);
    EXPECT_EQ(emitted[0].at, 0ms);
    EXPECT_EQ(emitted[1].at, 1000ms);
    EXPECT_EQ(emitted[2].at, 2000ms);

    // Queued 0.3 s after an emission, it leaves 0.7 s later.
    scheduler.advance(700ms); // 2.7 s after the start is well past; start over from a fresh emission
    // The last event left at 2000 ms and the clock now stands at 10700 ms. The one-second gap is
    // long over, so this event needs no wait and leaves at the next turn of the scheduler.
    lowPower.set(false);
    scheduler.advance(0ms);
    ASSERT_EQ(emitted.size(), 4u);
    const auto last = emitted.back().at;
    scheduler.advance(300ms);
    lowPower.set(true);
    // The previous event left at 10700 ms and this one was queued at 11000 ms, so it is due at
    // 11700 ms. The clock stops at 11699 ms with nothing sent, and one more millisecond releases
    // it.
    scheduler.advance(699ms);
    EXPECT_EQ(emitted.size(), 4u);
    scheduler.advance(1ms);
    ASSERT_EQ(emitted.size(), 5u);
    EXPECT_EQ(emitted.back().at - last, 1000ms);
}

TEST_F(BatteryMonitorTest, AFlappingChargerKeepsOnlyTheLatestSixteenEvents) {
    power.snapshot = pluggedIn(50);
    monitor.start();
    // The clock stands still, so nothing leaves while ten rounds queue twenty events. The levels
    // run from 50 % down to 41 %, high enough that no low battery event mixes in.
    for (int i = 0; i < 10; ++i) {
        power.set(onBattery(50 - i));
        power.set(pluggedIn(50 - i));
    }
    // Changing the limit also changes the plain sixteen and the first event expected below. With
    // sixteen, the events dropped are the unplugged and plugged in pairs at 50 % and 49 %, so the
    // queue begins with unplugged at 48 %.
    EXPECT_EQ(monitor.pendingEventCount(), BatteryMonitor::kMaxPendingEvents);
    scheduler.advance(60s);
    ASSERT_EQ(emitted.size(), 16u);
    // The oldest four went; the newest is last.
    EXPECT_EQ(emitted.front().event, E::unplugged(48));
    EXPECT_EQ(emitted.back().event, E::pluggedIn(41));
}

TEST_F(BatteryMonitorTest, LowPowerModeFirstAnswerIsSilentLaterSwitchesAreEvents) {
    monitor.start();
    // Takes the first answer as the state the system was already in: the mode is updated but
    // nothing is queued, or the user would be told of a switch that did not happen.
    lowPower.answer(true);
    EXPECT_TRUE(monitor.isLowPowerMode());
    lowPower.set(true); // no change
    scheduler.advance(5s);
    EXPECT_TRUE(emitted.empty());
    // Three switches give three events, although the mode ends where the first one put it: queued
    // switches are not merged into their net effect.
    lowPower.set(false);
    lowPower.set(true);
    lowPower.set(false);
    scheduler.advance(5s);
    EXPECT_EQ(events(), (std::vector{E::lowPowerModeChanged(false), E::lowPowerModeChanged(true),
                                     E::lowPowerModeChanged(false)}));
    EXPECT_EQ(emitted[2].at - emitted[1].at, 1000ms);
    EXPECT_EQ(monitor.eventStatusText(), QStringLiteral("Power Saver: Off"));
}

TEST_F(BatteryMonitorTest, LowPowerModeIsAnnouncedWithoutABattery) {
    monitor.start();
    // `set` reports a switch, unlike `answer`, so it makes an event even with no earlier answer.
    // The rule that a missing battery silences events covers battery readings and not this mode.
    lowPower.set(true);
    scheduler.advance(1s);
    EXPECT_EQ(events(), std::vector{E::lowPowerModeChanged(true)});
    EXPECT_FALSE(monitor.hasBattery());
}

TEST_F(BatteryMonitorTest, LiveActivityOffQueuesNothingAndMarksNothing) {
    settings.defaults.setBoolean(QStringLiteral("batteryLiveActivity"), false);
    power.snapshot = onBattery(25);
    monitor.start();
    // With the setting off, the level and the mode are still followed; the rules just queue
    // nothing and leave the thresholds unmarked.
    power.set(onBattery(8));
    lowPower.set(true);
    scheduler.advance(5s);
    EXPECT_TRUE(emitted.empty());
    EXPECT_EQ(monitor.percentage(), 8);
    EXPECT_TRUE(monitor.isLowPowerMode());
    settings.defaults.setBoolean(QStringLiteral("batteryLiveActivity"), true);
    // The same 8 % is sent again because the rules run on a reading. The threshold was left
    // unmarked, so it announces now, while the power saver switch made during the pause is not
    // caught up on.
    power.set(onBattery(8));
    scheduler.advance(5s);
    EXPECT_EQ(events(), std::vector{E::lowBattery(8)});
}

TEST_F(BatteryMonitorTest, LowBatteryAlertsOffStopOnlyTheLowRule) {
    // A value that is not a Boolean counts as on.
    settings.defaults.setText(QStringLiteral("systemEvents.lowBatteryAlerts"), QStringLiteral("no"));
    // Both events arrive, which shows that the text "no" did not turn the alerts off.
    EXPECT_EQ(run(pluggedIn(15), {onBattery(15)}), (std::vector{E::unplugged(15), E::lowBattery(15)}));
    emitted.clear();
    settings.defaults.setBoolean(QStringLiteral("systemEvents.lowBatteryAlerts"), false);
    // Plugging in re-arms the threshold that `run` announced at 15 %. The missing low event at 9 %
    // is therefore the work of the setting, not of an old mark.
    power.set(pluggedIn(15));
    power.set(onBattery(9));
    power.set(pluggedIn(100, false, true));
    scheduler.advance(60s);
    EXPECT_EQ(events(),
              (std::vector{E::pluggedIn(15), E::unplugged(9), E::pluggedIn(100), E::chargedFull()}));
    // Nothing was marked while off: on again, the next reading on battery announces.
    emitted.clear();
    // Still switched off, so this reading gives the unplugged event alone. The equal reading after
    // the switch then adds the low event, and both leave in that order once the clock moves.
    power.set(onBattery(9));
    settings.defaults.setBoolean(QStringLiteral("systemEvents.lowBatteryAlerts"), true);
    power.set(onBattery(9));
    scheduler.advance(60s);
    EXPECT_EQ(events(), (std::vector{E::unplugged(9), E::lowBattery(9)}));
}

TEST_F(BatteryMonitorTest, StatusTextFollowsTheEventAndTheChargingState) {
    EXPECT_EQ(monitor.eventStatusText(), QString());
    power.snapshot = onBattery(60);
    monitor.start();
    power.set(pluggedIn(60, false));
    scheduler.advance(1s);
    EXPECT_EQ(monitor.eventStatusText(), QStringLiteral("Plugged In"));
    // Not a new event, since the charger was already in. The text changes at once, with no time
    // advanced, because it is worked out from the last event and the present charging state
    // together.
    power.set(pluggedIn(60, true));
    EXPECT_EQ(monitor.eventStatusText(), QStringLiteral("Charging"));
    const std::vector<std::pair<BatteryEvent, QString>> texts = {
        {E::unplugged(5), QStringLiteral("On Battery")},
        {E::lowBattery(5), QStringLiteral("Low Battery")},
        {E::lowPowerModeChanged(true), QStringLiteral("Power Saver: On")},
        {E::chargedFull(), QStringLiteral("Fully Charged")},
    };
    // The second argument is the charging state. These four events are checked with it false.
    for (const auto& [event, text] : texts)
        EXPECT_EQ(BatteryMonitor::statusText(event, false), text);
}

// The list comparisons in the tests above rest on this equality: if the payload were left out, a
// low event at 9 % would pass for one at 8 %.
TEST_F(BatteryMonitorTest, EventsCompareByKindAndPayload) {
    EXPECT_EQ(E::lowBattery(9), E::lowBattery(9));
    EXPECT_NE(E::lowBattery(9), E::lowBattery(8));
    EXPECT_NE(E::pluggedIn(9), E::unplugged(9));
    EXPECT_EQ(E::chargedFull(), E::chargedFull());
    EXPECT_NE(E::lowPowerModeChanged(true), E::lowPowerModeChanged(false));
}

// UPower's properties turned into a reading.
TEST(UPowerSnapshot, ReadsTheFirstPowerSupplyBatteryWithFallbacksPerKey) {
    // Builds a device that passes the filter for batteries powering the machine, then lays the
    // row's properties over it. A key the row leaves out is missing from the device, which is how
    // the fallbacks are reached.
    const auto battery = [](QVariantMap extra) {
        QVariantMap p{{QStringLiteral("Type"), 2u}, {QStringLiteral("PowerSupply"), true}};
        for (auto it = extra.begin(); it != extra.end(); ++it)
            p.insert(it.key(), it.value());
        return UPowerSource::Device{QStringLiteral("/bat"), p};
    };
    // The value passed on is UPower's `OnBattery`, so mains power is false. An invalid QVariant
    // means no answer, which must not be taken for false: it reads as not plugged in.
    const QVariant onAC(false);
    struct Case {
        const char* name;
        QVariantMap properties;
        QVariant onBattery;
        int percentage;
        bool charging;
        bool plugged;
        bool charged;
        std::optional<int> toFull;
        std::optional<int> toEmpty;
    };
    // Levels are rounded and then held within 0 to 100: 12.5 gives 13 and 130 gives 100. Times
    // arrive in seconds and leave in whole minutes, so 1500 gives 25 and 7260 gives 121, while 59
    // gives no estimate instead of 0. When the state is unknown or missing, a full level counts as
    // charged on mains power but not on battery. Values of the wrong type are not converted: the
    // text "80" reads as level 0.
    const std::vector<Case> cases = {
        {"12.5 rounds up", {{"Percentage", 12.5}, {"State", 2u}}, true, 13, false, false, false, {}, {}},
        {"over 100 is 100", {{"Percentage", 130.0}}, onAC, 100, false, true, true, {}, {}},
        {"below 0 is 0", {{"Percentage", -5.0}}, true, 0, false, false, false, {}, {}},
        {"missing level is 0", {}, true, 0, false, false, false, {}, {}},
        {"a text level is 0", {{"Percentage", QStringLiteral("80")}}, true, 0, false, false, false, {}, {}},
        {"charging",
         {{"Percentage", 40.0}, {"State", 1u}, {"TimeToFull", qint64(1500)}},
         onAC,
         40,
         true,
         true,
         false,
         25,
         {}},
        {"fully charged", {{"Percentage", 98.0}, {"State", 4u}}, onAC, 98, false, true, true, {}, {}},
        {"unknown state at 100 on power: charged",
         {{"Percentage", 100.0}, {"State", 0u}},
         onAC,
         100,
         false,
         true,
         true,
         {},
         {}},
        {"unknown state at 100 on battery: not charged",
         {{"Percentage", 100.0}},
         true,
         100,
         false,
         false,
         false,
         {},
         {}},
        {"no daemon answer: not plugged in",
         {{"Percentage", 50.0}},
         QVariant(),
         50,
         false,
         false,
         false,
         {},
         {}},
        {"a mistyped OnBattery: not plugged in",
         {{"Percentage", 50.0}},
         QStringLiteral("no"),
         50,
         false,
         false,
         false,
         {},
         {}},
        {"under a minute is no estimate",
         {{"Percentage", 50.0}, {"TimeToEmpty", qint64(59)}},
         true,
         50,
         false,
         false,
         false,
         {},
         {}},
        {"time to empty in minutes",
         {{"Percentage", 50.0}, {"TimeToEmpty", qint64(7260)}},
         true,
         50,
         false,
         false,
         false,
         {},
         121},
        {"a mistyped time is none",
         {{"Percentage", 50.0}, {"TimeToEmpty", QStringLiteral("600")}},
         true,
         50,
         false,
         false,
         false,
         {},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const BatterySnapshot s = UPowerSource::snapshot({battery(c.properties)}, c.onBattery);
        // Holds for every row, including those with missing or mistyped keys: a bad value falls
        // back by itself and does not make the battery disappear.
        EXPECT_TRUE(s.hasBattery);
        EXPECT_EQ(s.percentage, c.percentage);
        EXPECT_EQ(s.isCharging, c.charging);
        EXPECT_EQ(s.isPluggedIn, c.plugged);
        EXPECT_EQ(s.isCharged, c.charged);
        EXPECT_EQ(s.timeToFullMinutes, c.toFull);
        EXPECT_EQ(s.timeToEmptyMinutes, c.toEmpty);
    }
}

TEST(UPowerSnapshot, OnlyABatteryThatPowersTheMachineCounts) {
    const UPowerSource::Device linePower{
        QStringLiteral("/ac"), {{QStringLiteral("Type"), 1u}, {QStringLiteral("PowerSupply"), true}}};
    // Has the same type as the internal battery and differs in `PowerSupply`, so that flag alone
    // must rule it out.
    const UPowerSource::Device mouseBattery{QStringLiteral("/mouse"),
                                            {{QStringLiteral("Type"), 2u},
                                             {QStringLiteral("PowerSupply"), false},
                                             {QStringLiteral("Percentage"), 10.0}}};
    // QVariant would turn the text "2" into the number 2 if asked to, so this device is ruled out
    // only when the stored type itself is checked.
    const UPowerSource::Device mistyped{
        QStringLiteral("/odd"),
        {{QStringLiteral("Type"), QStringLiteral("2")}, {QStringLiteral("PowerSupply"), true}}};
    const UPowerSource::Device internal{QStringLiteral("/bat"),
                                        {{QStringLiteral("Type"), 2u},
                                         {QStringLiteral("PowerSupply"), true},
                                         {QStringLiteral("Percentage"), 64.0}}};
    // With no device left after the filter, the result equals a default reading, which has no
    // battery.
    EXPECT_EQ(UPowerSource::snapshot({linePower, mouseBattery, mistyped}, false), BatterySnapshot{});
    // The mouse at 10 % stands before the internal battery, so a result of 64 shows that it was
    // passed over and the search went on.
    const BatterySnapshot s = UPowerSource::snapshot({linePower, mouseBattery, internal}, false);
    EXPECT_TRUE(s.hasBattery);
    EXPECT_EQ(s.percentage, 64);
}

} // namespace
} // namespace kyrozand::test
