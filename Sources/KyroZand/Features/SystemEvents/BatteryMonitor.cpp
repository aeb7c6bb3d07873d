/*
 * Compares each battery reading with the one before it and queues an event for a change worth
 * telling. A source's callback leads to refresh or handleLowPowerModeChange, these call enqueue,
 * and drainQueue schedules emitNext, which publishes one event and schedules the next. Published
 * values change at once with each reading; only the events wait their turn. Two user settings,
 * both on unless set, decide which events are queued.
 */
#include "Features/SystemEvents/BatteryMonitor.h"

#include <QCoreApplication>
#include <QDBusConnection>

#include "Features/SystemEvents/PowerProfilesSource.h"
#include "Features/SystemEvents/PowerSource.h"
#include "Features/SystemEvents/UPowerSource.h"
#include "Support/MainScheduler.h"
#include "Support/SystemBus.h"
#include "Support/UserDefaults.h"

namespace kyrozand {

namespace {

constexpr int kLowThresholds[] = {20, 10};
constexpr auto kMinimumSpacing = std::chrono::milliseconds(1000);

} // namespace

BatteryMonitor& BatteryMonitor::shared() {
    // Lives as long as the application object, like the other shared services. Made once
    // the system bus is connected (its users start then).
    static auto* power = new UPowerSource(SystemBus::connection(), QCoreApplication::instance());
    static auto* lowPower = new PowerProfilesSource(SystemBus::connection(), QCoreApplication::instance());
    static auto* monitor = new BatteryMonitor(
        *power, *lowPower, UserDefaults::shared(), MainScheduler::system(),
        [] { return std::chrono::steady_clock::now(); }, QCoreApplication::instance());
    return *monitor;
}

BatteryMonitor::BatteryMonitor(PowerSource& power, LowPowerModeSource& lowPower, UserDefaults& defaults,
                               MainScheduler& scheduler, Clock clock, QObject* parent)
    : QObject(parent), power_(power), lowPower_(lowPower), defaults_(defaults), scheduler_(scheduler),
      clock_(std::move(clock)), isLowPowerMode_(lowPower.isLowPowerModeEnabled()) {}

BatteryMonitor::~BatteryMonitor() = default;

void BatteryMonitor::start() {
    if (started_)
        return;
    started_ = true;
    // Subscribed before the first reading, so no change can fall between the two.
    power_.watch([this] { refresh(true); });
    // This reading announces nothing but becomes the baseline that the next one is compared with.
    refresh(false);
    lowPower_.watch(
        [this] {
            // The state as first learnt is where we stand, not something that happened.
            isLowPowerMode_ = lowPower_.isLowPowerModeEnabled();
            Q_EMIT changed();
        },
        [this] { handleLowPowerModeChange(); });
}

QString BatteryMonitor::statusText(const std::optional<BatteryEvent>& event, bool isCharging) {
    if (!event)
        return {};
    switch (event->kind) {
    case BatteryEvent::Kind::pluggedIn:
        // The charging flag is the current one, not part of the event, so the text can turn from
        // "Plugged In" to "Charging" while the same event is shown.
        return isCharging ? QStringLiteral("Charging") : QStringLiteral("Plugged In");
    case BatteryEvent::Kind::unplugged:
        return QStringLiteral("On Battery");
    case BatteryEvent::Kind::lowBattery:
        return QStringLiteral("Low Battery");
    case BatteryEvent::Kind::lowPowerModeChanged:
        return event->enabled ? QStringLiteral("Power Saver: On") : QStringLiteral("Power Saver: Off");
    case BatteryEvent::Kind::chargedFull:
        return QStringLiteral("Fully Charged");
    }
    return {};
}

QString BatteryMonitor::eventStatusText() const {
    return statusText(lastEvent_, isCharging_);
}

bool BatteryMonitor::batteryLiveActivity() const {
    return defaults_.boolean(kBatteryLiveActivityKey).value_or(true);
}

bool BatteryMonitor::lowBatteryAlertsEnabled() const {
    return defaults_.boolean(kLowBatteryAlertsKey).value_or(true);
}

void BatteryMonitor::refresh(bool emitEvents) {
    const BatterySnapshot snapshot = power_.readSnapshot();
    const std::optional<BatterySnapshot> previous = previousSnapshot_;
    // Stored before any early return, so a reading taken while events are off still becomes the
    // baseline, and a plug change made in that time is not announced later.
    previousSnapshot_ = snapshot;
    const int level = snapshot.percentage;

    hasBattery_ = snapshot.hasBattery;
    percentage_ = level;
    isCharging_ = snapshot.isCharging;
    isPluggedIn_ = snapshot.isPluggedIn;
    isCharged_ = snapshot.isCharged;
    // The same field holds the time to full on mains power and the time to empty on battery.
    timeRemainingMinutes_ = snapshot.isPluggedIn ? snapshot.timeToFullMinutes : snapshot.timeToEmptyMinutes;
    Q_EMIT changed();

    // Re-arm whatever the rules below decide.
    if (snapshot.isPluggedIn || level >= 21)
        firedLowThresholds_.clear();
    // The gap between 94 and 100 keeps a full battery from being announced again and again: on
    // mains, 100 to 96 and back to 100 stays silent, while a drop to 94 or pulling the plug allows
    // a new announcement.
    if (!snapshot.isPluggedIn || level <= 94)
        didAnnounceFull_ = false;

    // Both readings must have a battery; one that has just appeared has no earlier level or plug
    // state to compare with.
    if (!emitEvents || !snapshot.hasBattery || !previous || !previous->hasBattery)
        return;
    // Leaves before thresholds are marked as fired, so a battery still low when the setting is
    // turned back on is announced at the next reading.
    if (!batteryLiveActivity())
        return;

    if (snapshot.isPluggedIn != previous->isPluggedIn)
        enqueue(snapshot.isPluggedIn ? BatteryEvent::pluggedIn(level) : BatteryEvent::unplugged(level));

    if (!snapshot.isPluggedIn) {
        if (!lowBatteryAlertsEnabled())
            return;
        // A reading that passes both thresholds gives one event: a fall from 25 to 8 marks 20 and
        // 10 as fired and announces 8 once. At 7 nothing more is sent.
        bool crossed = false;
        for (int threshold : kLowThresholds) {
            if (level <= threshold && !firedLowThresholds_.contains(threshold)) {
                firedLowThresholds_.insert(threshold);
                crossed = true;
            }
        }
        if (crossed)
            enqueue(BatteryEvent::lowBattery(level));
        return;
    }
    // Either sign of a full battery will do, the source's own flag or a level of 100, and only the
    // first such reading is announced.
    if (!(snapshot.isCharged || level == 100) || didAnnounceFull_)
        return;
    didAnnounceFull_ = true;
    enqueue(BatteryEvent::chargedFull());
}

void BatteryMonitor::handleLowPowerModeChange() {
    const bool enabled = lowPower_.isLowPowerModeEnabled();
    // A notification that repeats the known state must not become an event.
    if (enabled == isLowPowerMode_)
        return;
    isLowPowerMode_ = enabled;
    Q_EMIT changed();
    // The setting silences only the event; the new mode has already been stored and signalled.
    if (batteryLiveActivity())
        enqueue(BatteryEvent::lowPowerModeChanged(enabled));
}

void BatteryMonitor::enqueue(const BatteryEvent& event) {
    // A queue that only grows would replay stale news long after it mattered.
    if (pending_.size() >= kMaxPendingEvents)
        pending_.pop_front();
    // With 16 events waiting, a new one pushes out the oldest, so the latest news is kept.
    pending_.push_back(event);
    drainQueue();
}

void BatteryMonitor::drainQueue() {
    // A set drain_ means an emission is already scheduled, and that one will carry on with the
    // rest of the queue. A second one would break the spacing.
    if (drain_ || pending_.empty())
        return;
    // The first event has no delay. If the last one left 300 ms ago, the next waits 700 ms.
    auto delay = std::chrono::milliseconds(0);
    if (lastEmitDate_) {
        const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(clock_() - *lastEmitDate_);
        if (since < kMinimumSpacing)
            delay = kMinimumSpacing - since;
    }
    drain_ = scheduler_.after(delay, [this] { emitNext(); });
}

void BatteryMonitor::emitNext() {
    // Cleared first, because drainQueue does nothing while it is set and the queue would stall
    // after one event.
    drain_.reset();
    if (pending_.empty())
        return;
    const BatteryEvent event = pending_.front();
    pending_.pop_front();
    const auto now = clock_();
    // Times and event are stored before the signals, so a slot that reads lastEvent sees this
    // event, and anything queued from a slot is spaced from this moment.
    lastEmitDate_ = now;
    lastEvent_ = event;
    lastEventDate_ = now;
    Q_EMIT changed();
    Q_EMIT eventEmitted(event);
    drainQueue();
}

} // namespace kyrozand
