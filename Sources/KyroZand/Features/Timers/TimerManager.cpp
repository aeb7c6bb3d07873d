/*
 * Runs a countdown, a stopwatch and a pomodoro cycle side by side, and stores enough of the first
 * and last to continue them after a restart. A running countdown or pomodoro phase is defined by
 * its end instant on the wall clock, the stopwatch by its start on a monotonic clock; the
 * remaining and elapsed fields are snapshots. Two kinds of scheduled work lead to tick(): a coarse
 * half-second beat that refreshes the snapshots, and a precise wait for each end. tick() alone
 * decides that an end was reached. Methods that change state update fields and stored keys before
 * they emit changed.
 */
#include "Features/Timers/TimerManager.h"

#include <QHash>

#include "Features/Timers/CountdownEditor.h"
#include "Features/Timers/TimerBannerService.h"
#include "Features/Timers/TimerBanners.h"
#include "Features/Timers/TimerSoundOutput.h"
#include "Features/Timers/TimerSoundPlayer.h"
#include "Support/MainScheduler.h"
#include "Support/SettingsStore.h"
#include "Support/UserDefaults.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <limits>

namespace kyrozand {
namespace {

// An end this close counts as reached: the tick completes it.
constexpr double kEndSlack = 0.01;
// A stored end no further ahead than this counts as having passed while closed.
constexpr double kRestoreSlack = 0.5;
// Sets how often the snapshots are refreshed. The ends do not depend on it for accuracy, as
// armEnd() waits for each of them separately.
constexpr std::chrono::milliseconds kTickInterval{500};
// How long the finished phase lasts before completeCountdown()'s delayed work returns to idle.
constexpr std::chrono::milliseconds kFinishedHold{3000};
// QTimer counts in a signed 32-bit number of milliseconds (about 24.8 days); a longer
// wait is taken in steps of a day.
constexpr double kLongestStepSeconds = 86400;

// Joins both parts into one number: 1 s and 500,000,000 ns give 1.5.
double seconds(const timespec& ts) {
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

} // namespace

// CLOCK_REALTIME counts from a fixed epoch, so an end instant written to disk still means the same
// moment after a restart. The price is that it jumps when the system clock is set, which armEnd()
// allows for.
TimerManager::Clocks TimerManager::Clocks::system() {
    return Clocks{[] {
                      timespec ts{};
                      clock_gettime(CLOCK_REALTIME, &ts);
                      return seconds(ts);
                  },
                  [] {
                      timespec ts{};
                      // This clock is unaffected by setting the system time and keeps counting
                      // during suspend, so time asleep is part of the measured span.
                      clock_gettime(CLOCK_BOOTTIME, &ts);
                      return seconds(ts);
                  }};
}

// These names are what the setting stores and what play() is given; completionSoundTitle()
// supplies the text for display. A renamed entry would no longer match a value already stored.
const QStringList& TimerManager::completionSoundOptions() {
    static const QStringList names{
        QStringLiteral("Glass"),     QStringLiteral("Ping"),  QStringLiteral("Hero"),
        QStringLiteral("Submarine"), QStringLiteral("Funk"),  QStringLiteral("Purr"),
        QStringLiteral("Sosumi"),    QStringLiteral("Basso"), QStringLiteral("None")};
    return names;
}

QString TimerManager::completionSoundTitle(const QString& name) {
    // Each title describes the sound scripts/make-timer-sounds makes under that name.
    static const QHash<QString, QString> titles{
        {QStringLiteral("Glass"), QStringLiteral("High bell")},
        {QStringLiteral("Ping"), QStringLiteral("Short beep")},
        {QStringLiteral("Hero"), QStringLiteral("Rising chime")},
        {QStringLiteral("Submarine"), QStringLiteral("Wavering tone")},
        {QStringLiteral("Funk"), QStringLiteral("Two low notes")},
        {QStringLiteral("Purr"), QStringLiteral("Soft buzz")},
        {QStringLiteral("Sosumi"), QStringLiteral("Two bells")},
        {QStringLiteral("Basso"), QStringLiteral("Deep tone")},
        {QStringLiteral("None"), QStringLiteral("None")},
    };
    // A name without a title is returned as it is, so an unknown stored value still has something
    // to show.
    return titles.value(name, name);
}

// The instance is made on the first call, which needs the application object to exist already
// because it becomes the parent. The pointer must not be used once that object is gone.
TimerManager& TimerManager::shared() {
    // Owned by the application object, so it goes before the user defaults it writes.
    static TimerManager* manager = [] {
        // The settings store brings the stored restart state into range when it is made;
        // it is read here once, at creation.
        (void)SettingsStore::shared();
        auto* sound = new TimerSoundPlayer(TimerSoundPlayer::installedFolder(), nullptr, qApp);
        auto* made = new TimerManager(UserDefaults::shared(), MainScheduler::system(),
                                      MainScheduler::coarse(), Clocks::system(), sound, qApp);
        // Comes after the constructor, which has by then restored the stored timers; restoring
        // therefore runs before the banner service is attached.
        made->setBanners(&TimerBannerService::shared());
        return made;
    }();
    return *manager;
}

TimerManager::TimerManager(UserDefaults& defaults, MainScheduler& precise, MainScheduler& coarse,
                           Clocks clocks, TimerSoundOutput* sound, QObject* parent)
    : QObject(parent), defaults_(defaults), precise_(precise), coarse_(coarse), clocks_(std::move(clocks)),
      sound_(sound) {
    // A setting changed by any writer (the editor, the settings pane, another panel's
    // widget) redraws every view, after the store, so they read the new value.
    static const QStringList settings{
        Keys::configuredDuration, Keys::completionSound,  Keys::autoOpenOnComplete, Keys::focusMinutes,
        Keys::shortBreakMinutes,  Keys::longBreakMinutes, Keys::sessionsPerCycle,   Keys::autoAdvance};
    // Only settings pass the filter. The state keys, such as the end instants, are left out
    // because the methods that write them emit changed themselves once they are done.
    connect(&defaults_, &UserDefaults::changed, this, [this](const QString& key) {
        if (settings.contains(key))
            Q_EMIT changed();
    });
    // Restoring comes last since it uses the clocks, schedulers and defaults set above. What it
    // emits reaches no outside listener, as nobody can connect before the constructor returns.
    restorePersistedCountdown();
    restorePersistedPomodoro();
}

TimerManager::~TimerManager() = default;

// --- settings (their observers are told through the defaults' change) ----------

double TimerManager::readNumber(const QString& key, double fallback) const {
    // The fallback stands in only for a value that is absent: a stored 0 comes back as 0.
    return defaults_.number(key).value_or(fallback);
}

qint64 TimerManager::readInteger(const QString& key, qint64 fallback) const {
    return defaults_.integer(key).value_or(fallback);
}

bool TimerManager::readBoolean(const QString& key, bool fallback) const {
    return defaults_.boolean(key).value_or(fallback);
}

void TimerManager::writeNumber(const QString& key, double value) {
    defaults_.setNumber(key, value);
}

// The default is 300 s, five minutes. A stored -20 reads as 0, which startCountdown() then
// refuses.
double TimerManager::storedConfiguredDuration() const {
    // What the editor can set; a longer value left by something else starts no longer
    // countdown than the editor shows for it.
    return std::clamp(readNumber(Keys::configuredDuration, 300), 0.0, CountdownEditor::longest);
}
// Stores the value as given; the range is applied when it is read. Views hear of it through the
// defaults' change signal, which the constructor passes on.
void TimerManager::setStoredConfiguredDuration(double value) {
    writeNumber(Keys::configuredDuration, value);
}
QString TimerManager::completionSoundName() const {
    return defaults_.text(Keys::completionSound).value_or(QStringLiteral("Glass"));
}
void TimerManager::setCompletionSoundName(const QString& name) {
    defaults_.setText(Keys::completionSound, name);
}
bool TimerManager::autoOpenOnComplete() const {
    return readBoolean(Keys::autoOpenOnComplete, true);
}
void TimerManager::setAutoOpenOnComplete(bool on) {
    defaults_.setBoolean(Keys::autoOpenOnComplete, on);
}
// Returned as stored, with no lower bound; pomodoroDuration() raises anything under one minute.
// The same goes for both break lengths.
qint64 TimerManager::pomodoroFocusMinutes() const {
    return readInteger(Keys::focusMinutes, 25);
}
void TimerManager::setPomodoroFocusMinutes(qint64 minutes) {
    defaults_.setInteger(Keys::focusMinutes, minutes);
}
qint64 TimerManager::pomodoroShortBreakMinutes() const {
    return readInteger(Keys::shortBreakMinutes, 5);
}
void TimerManager::setPomodoroShortBreakMinutes(qint64 minutes) {
    defaults_.setInteger(Keys::shortBreakMinutes, minutes);
}
qint64 TimerManager::pomodoroLongBreakMinutes() const {
    return readInteger(Keys::longBreakMinutes, 15);
}
void TimerManager::setPomodoroLongBreakMinutes(qint64 minutes) {
    defaults_.setInteger(Keys::longBreakMinutes, minutes);
}
// Can be zero or negative if stored so; advancePomodoro() raises it to 1 before dividing by it.
qint64 TimerManager::pomodoroSessionsPerCycle() const {
    return readInteger(Keys::sessionsPerCycle, 4);
}
void TimerManager::setPomodoroSessionsPerCycle(qint64 sessions) {
    defaults_.setInteger(Keys::sessionsPerCycle, sessions);
}
bool TimerManager::pomodoroAutoAdvance() const {
    return readBoolean(Keys::autoAdvance, true);
}
void TimerManager::setPomodoroAutoAdvance(bool on) {
    defaults_.setBoolean(Keys::autoAdvance, on);
}

// Without a sound output the timers run silently.
void TimerManager::play(const QString& soundName) {
    if (sound_ != nullptr)
        sound_->play(soundName);
}

// The service receives the manager itself, so callers set the new end instant before they call
// this.
void TimerManager::scheduleBanner(int kind) {
    if (banners_ != nullptr)
        banners_->schedule(static_cast<TimerBanners::Kind>(kind), *this);
}

// Passes on the later of now and the given end. tick() may complete a phase up to 0.01 s early:
// for an end at 1000.000 handled at 999.995, the service gets 1000.000, so that end already counts
// as past.
void TimerManager::withdrawBanner(int kind, std::optional<double> endedAt) {
    if (banners_ != nullptr)
        banners_->withdraw(static_cast<TimerBanners::Kind>(kind), std::max(wallNow(), endedAt.value_or(0.0)));
}

// --- countdown -----------------------------------------------------------------

double TimerManager::countdownRemaining(double wallInstant) const {
    // While running, the value comes from the end instant and is exact between ticks: an end at
    // 1000 seen at 940 gives 60, seen at 1005 gives 0. In the other phases the stored remainder is
    // returned and the instant does not matter.
    if (countdownPhase_ == CountdownPhase::running && countdownEndDate_)
        return std::max(0.0, *countdownEndDate_ - wallInstant);
    return countdownRemaining_;
}

// Works from the last snapshot, not the clock, so it can lag by about a beat. A total that is zero
// or not a number gives 0.
double TimerManager::countdownProgress() const {
    if (!(countdownTotal_ > 0))
        return 0;
    const double fraction = countdownRemaining_ / countdownTotal_;
    return std::isfinite(fraction) ? std::clamp(fraction, 0.0, 1.0) : 0.0;
}

// Listeners can run during the emit, so callers set the end, total and remaining fields first.
// Setting the phase it already has emits nothing.
void TimerManager::setCountdownPhase(CountdownPhase phase) {
    const bool changedPhase = phase != countdownPhase_;
    countdownPhase_ = phase;
    if (changedPhase)
        Q_EMIT countdownPhaseChanged(phase);
}

// Zero stands for "none" in all three keys; restorePersistedCountdown() accepts only positive
// values.
void TimerManager::clearPersistedCountdown() {
    writeNumber(Keys::endDateEpoch, 0);
    writeNumber(Keys::runningTotal, 0);
    writeNumber(Keys::pausedRemaining, 0);
}

// The end instant is looked at first and the paused remainder only without one, so pausing has to
// clear the stored end. The phase is assigned directly, without a signal, as nobody is listening
// yet.
void TimerManager::restorePersistedCountdown() {
    const double endEpoch = readNumber(Keys::endDateEpoch, 0);
    if (endEpoch > 0) {
        const double left = endEpoch - wallNow();
        // With an end at 1000 and the clock at 999.6 only 0.4 s is left, so the countdown is
        // cleared instead of going off right after launch.
        if (left > kRestoreSlack) {
            const double total = readNumber(Keys::runningTotal, 0);
            countdownEndDate_ = endEpoch;
            // Without a stored total, the time left serves as one, so the ring starts full instead
            // of dividing by zero.
            countdownTotal_ = total > 0 ? total : left;
            countdownRemaining_ = left;
            countdownPhase_ = CountdownPhase::running;
            scheduleCompletionTimer(endEpoch);
            updateTickTimer();
        } else {
            // It ended while the program was closed: no sound, no hook.
            clearPersistedCountdown();
        }
        return;
    }
    const double paused = readNumber(Keys::pausedRemaining, 0);
    if (paused > 0) {
        countdownRemaining_ = paused;
        // The total is never less than what remains, which keeps the ring's share at 1 or below: a
        // stored total of 0 with 90 s left becomes 90.
        countdownTotal_ = std::max(readNumber(Keys::runningTotal, 0), paused);
        countdownPhase_ = CountdownPhase::paused;
    }
}

// Starts from idle or from finished. A running or paused countdown is left alone, and so is a
// duration under one second.
void TimerManager::startCountdown() {
    const double d = storedConfiguredDuration();
    // NaN fails the comparison; an infinite length could never be stored or reached.
    if (!(d >= 1) || !std::isfinite(d))
        return;
    if (countdownPhase_ == CountdownPhase::running || countdownPhase_ == CountdownPhase::paused)
        return;
    // When starting from finished, the earlier return to idle is still pending. If it stayed, it
    // could cut short the finished phase of a very short new countdown.
    finishResetWork_.reset();
    const double end = wallNow() + d;
    countdownEndDate_ = end;
    countdownTotal_ = d;
    countdownRemaining_ = d;
    setCountdownPhase(CountdownPhase::running);
    writeNumber(Keys::endDateEpoch, end);
    writeNumber(Keys::runningTotal, d);
    writeNumber(Keys::pausedRemaining, 0);
    scheduleCompletionTimer(end);
    scheduleBanner(int(TimerBanners::Kind::countdown));
    updateTickTimer();
    Q_EMIT changed();
}

// Turns the fixed end into a fixed remainder: an end at 1300 paused at 1180 keeps 120 s. The
// stored total stays, so the ring has its full length after a restart.
void TimerManager::pauseCountdown() {
    if (countdownPhase_ != CountdownPhase::running || !countdownEndDate_)
        return;
    const double r = std::max(0.0, *countdownEndDate_ - wallNow());
    countdownEndDate_.reset();
    countdownRemaining_ = r;
    setCountdownPhase(CountdownPhase::paused);
    // The stored end has to be zero, or the next launch would restore the countdown as running.
    writeNumber(Keys::endDateEpoch, 0);
    writeNumber(Keys::pausedRemaining, r);
    // Dropped so the old end no longer wakes the manager; resuming arms a new one.
    completionWork_.reset();
    withdrawBanner(int(TimerBanners::Kind::countdown));
    updateTickTimer();
    Q_EMIT changed();
}

// Sets a new end from the remainder: 120 s resumed at 2000 ends at 2120. The total does not
// change, so the ring goes on from where it stood.
void TimerManager::resumeCountdown() {
    if (countdownPhase_ != CountdownPhase::paused || !(countdownRemaining_ > 0))
        return;
    const double end = wallNow() + countdownRemaining_;
    countdownEndDate_ = end;
    setCountdownPhase(CountdownPhase::running);
    writeNumber(Keys::endDateEpoch, end);
    writeNumber(Keys::pausedRemaining, 0);
    scheduleCompletionTimer(end);
    scheduleBanner(int(TimerBanners::Kind::countdown));
    updateTickTimer();
    Q_EMIT changed();
}

// Works from every phase but idle, so it also ends the finished phase early and drops its pending
// return to idle.
void TimerManager::cancelCountdown() {
    if (countdownPhase_ == CountdownPhase::idle)
        return;
    finishResetWork_.reset();
    countdownEndDate_.reset();
    countdownRemaining_ = 0;
    countdownTotal_ = 0;
    setCountdownPhase(CountdownPhase::idle);
    clearPersistedCountdown();
    completionWork_.reset();
    withdrawBanner(int(TimerBanners::Kind::countdown));
    updateTickTimer();
    Q_EMIT changed();
}

// Reached only from tick(). The phase leaves running before anything else is told, so a second
// tick for the same end finds nothing to complete.
void TimerManager::completeCountdown() {
    if (countdownPhase_ != CountdownPhase::running)
        return;
    countdownRemaining_ = 0;
    countdownEndDate_.reset();
    setCountdownPhase(CountdownPhase::finished);
    clearPersistedCountdown();
    // This may drop the very work that called tick(), which is why the callback in armEnd() does
    // nothing after that call.
    completionWork_.reset();
    updateTickTimer();
    play(completionSoundName());
    Q_EMIT changed();
    if (autoOpenOnComplete() && onCountdownFinished)
        onCountdownFinished();
    // The phase is checked again after the hold, because the countdown may have been started or
    // cancelled in the meantime.
    finishResetWork_ = precise_.after(kFinishedHold, [this] {
        if (countdownPhase_ != CountdownPhase::finished)
            return;
        countdownRemaining_ = 0;
        countdownTotal_ = 0;
        setCountdownPhase(CountdownPhase::idle);
        Q_EMIT changed();
        // Last: this drops the work that is running now.
        finishResetWork_.reset();
    });
}

// --- the tick and the end instants ----------------------------------------------

void TimerManager::tick() {
    // A single wall instant serves the countdown and the pomodoro, so both are judged at the same
    // moment.
    const double now = wallNow();
    bool any = false;
    if (countdownPhase_ == CountdownPhase::running) {
        const double r = countdownRemaining(now);
        countdownRemaining_ = r;
        any = true;
        // Written as a negation so a value that is not a number also ends the countdown. With
        // 0.004 s left it completes now; with 0.02 s it waits for a later tick.
        if (!(r > kEndSlack))
            completeCountdown();
    }
    // The stopwatch has no end, so only its snapshot is renewed.
    if (stopwatchRunning()) {
        stopwatchElapsed_ = stopwatchElapsed(monotonicNow());
        any = true;
    }
    if (isPomodoroRunning()) {
        const double r = pomodoroRemaining(now);
        pomodoroRemaining_ = r;
        any = true;
        // The end is passed as a copy, because the advance replaces pomodoroEndDate_ with that of
        // the next phase while the banner still needs the old one.
        if (!(r > kEndSlack) && isPomodoroRunning())
            advancePomodoro(true, pomodoroEndDate_);
    }
    // Stays quiet when nothing was running, but does report a tick in which something has just
    // ended.
    if (any)
        Q_EMIT changed();
}

// All three timers share one beat. It is armed when the first starts, left undisturbed when
// another joins, and dropped when none runs, so every start, pause and reset ends up here.
void TimerManager::updateTickTimer() {
    const bool needed =
        countdownPhase_ == CountdownPhase::running || stopwatchRunning() || isPomodoroRunning();
    if (needed && !tickWork_)
        armTick();
    else if (!needed)
        tickWork_.reset();
}

void TimerManager::armTick() {
    // Each beat is a single wait that arms the next. Small delays do not matter, since tick()
    // reads the clocks instead of counting beats.
    tickWork_ = coarse_.after(kTickInterval, [this] {
        // The next beat first: the tick may stop what runs and drop it again.
        armTick();
        tick();
    });
}

// The callbacks hold the slot by reference, so it has to be a member that lives as long as the
// manager. Filling the slot again replaces the previous wait. If the clock is set forward, this
// wait would come late, but the coarse beat calls tick() as well and notices the end.
void TimerManager::armEnd(std::unique_ptr<ScheduledWork>& slot, double endWall) {
    // An end already past gives a wait of zero instead of a negative one.
    const double wait = std::max(0.0, endWall - wallNow());
    // An end 30 hours away, 108,000 s, is taken as one day and then the remaining 21,600 s.
    if (wait > kLongestStepSeconds) {
        // Too far for one wait: come back later and measure again, so a clock change
        // or a suspend meanwhile is taken into account.
        slot = precise_.after(std::chrono::milliseconds(qint64(kLongestStepSeconds * 1000)),
                              [this, &slot, endWall] { armEnd(slot, endWall); });
        return;
    }
    // Rounds up to whole milliseconds, so 1.2345 s becomes 1235 ms; cutting the fraction off would
    // wake it just before the end.
    slot = precise_.after(std::chrono::milliseconds(qint64(std::ceil(wait * 1000))), [this, &slot, endWall] {
        if (endWall - wallNow() > kEndSlack) {
            armEnd(slot, endWall); // fired early (a changed clock): wait for the rest
            return;
        }
        tick();
    });
}

// The countdown and the pomodoro each have a slot of their own, so dropping one wait leaves the
// other in place.
void TimerManager::scheduleCompletionTimer(double endWall) {
    armEnd(completionWork_, endWall);
}

void TimerManager::schedulePomodoroCompletionTimer(double endWall) {
    armEnd(pomodoroCompletionWork_, endWall);
}

// --- stopwatch -----------------------------------------------------------------

double TimerManager::stopwatchElapsed(double monotonicInstant) const {
    // Adds the current run to the earlier ones: 12 s accumulated and a start at 100 give 17 at
    // 105.
    if (stopwatchStartDate_)
        return stopwatchAccumulated_ + std::max(0.0, monotonicInstant - *stopwatchStartDate_);
    return stopwatchAccumulated_;
}

void TimerManager::startStopwatch() {
    if (stopwatchRunning())
        return;
    // Only the start is set. The accumulated time stays, so starting after a pause continues the
    // count.
    stopwatchStartDate_ = monotonicNow();
    updateTickTimer();
    Q_EMIT changed();
}

void TimerManager::pauseStopwatch() {
    if (!stopwatchRunning())
        return;
    // Must come before the start is cleared, because stopwatchElapsed() needs it to include the
    // current run.
    stopwatchAccumulated_ = stopwatchElapsed(monotonicNow());
    stopwatchStartDate_.reset();
    stopwatchElapsed_ = stopwatchAccumulated_;
    updateTickTimer();
    Q_EMIT changed();
}

// Also stops a running stopwatch. Clearing the laps makes numbering begin at 1 again, as a lap's
// index comes from the size of the list.
void TimerManager::resetStopwatch() {
    stopwatchStartDate_.reset();
    stopwatchAccumulated_ = 0;
    stopwatchElapsed_ = 0;
    laps_.clear();
    updateTickTimer();
    Q_EMIT changed();
}

void TimerManager::recordLap() {
    if (!stopwatchRunning())
        return;
    // Reads the clock instead of the snapshot, which can be half a second old.
    const double e = stopwatchElapsed(monotonicNow());
    // The newest lap is first in the list. Laps taken at 10 s and 25 s give the second one index 2
    // and a delta of 15.
    const double previous = laps_.isEmpty() ? 0.0 : laps_.first().total;
    laps_.prepend(
        TimerLap{QUuid::createUuid(), int(std::min<qsizetype>(laps_.size() + 1, INT_MAX)), e, e - previous});
    Q_EMIT changed();
}

// --- pomodoro ------------------------------------------------------------------

QString TimerManager::rawPhase(PomodoroPhase phase) {
    // These words are the stored form of a phase; changing one would make a saved pomodoro
    // unreadable at the next launch.
    switch (phase) {
    case PomodoroPhase::idle:
        return QStringLiteral("idle");
    case PomodoroPhase::focus:
        return QStringLiteral("focus");
    case PomodoroPhase::shortBreak:
        return QStringLiteral("shortBreak");
    case PomodoroPhase::longBreak:
        return QStringLiteral("longBreak");
    }
    return QStringLiteral("idle");
}

std::optional<TimerManager::PomodoroPhase> TimerManager::phaseFromRaw(const QString& raw) {
    // Searches through rawPhase() itself, so the words are kept in one place. Unknown text gives
    // no phase, which restoring treats as no pomodoro.
    for (PomodoroPhase phase :
         {PomodoroPhase::idle, PomodoroPhase::focus, PomodoroPhase::shortBreak, PomodoroPhase::longBreak})
        if (raw == rawPhase(phase))
            return phase;
    return std::nullopt;
}

bool TimerManager::isPomodoroRunning() const {
    return pomodoroPhase_ != PomodoroPhase::idle && !pomodoroPaused_;
}

// As with the countdown, a running phase is measured against its end, while a paused one returns
// its stored remainder.
double TimerManager::pomodoroRemaining(double wallInstant) const {
    if (isPomodoroRunning() && pomodoroEndDate_)
        return std::max(0.0, *pomodoroEndDate_ - wallInstant);
    return pomodoroRemaining_;
}

// A stored count of 0 or -5 is treated as one minute, so no phase but idle has zero length. The
// minute's length comes from the clocks, so whoever supplies them sets the scale.
double TimerManager::pomodoroDuration(PomodoroPhase phase) const {
    // In doubles: a stored count of minutes of any size cannot overflow.
    const auto minutes = [this](qint64 value) { return double(std::max<qint64>(value, 1)) * clocks_.minute; };
    switch (phase) {
    case PomodoroPhase::idle:
        return 0;
    case PomodoroPhase::focus:
        return minutes(pomodoroFocusMinutes());
    case PomodoroPhase::shortBreak:
        return minutes(pomodoroShortBreakMinutes());
    case PomodoroPhase::longBreak:
        return minutes(pomodoroLongBreakMinutes());
    }
    return 0;
}

// Enters a phase at its full length, either running or held. The length is read from the settings
// here, so a change to them affects the next phase and not the current one. Callers update the
// completed count first, because it is stored here.
void TimerManager::beginPomodoroPhase(PomodoroPhase phase, bool paused) {
    const double d = pomodoroDuration(phase);
    pomodoroPhase_ = phase;
    pomodoroTotal_ = d;
    pomodoroRemaining_ = d;
    pomodoroPaused_ = paused;
    defaults_.setText(Keys::pomodoroPhase, rawPhase(phase));
    writeNumber(Keys::pomodoroTotal, d);
    defaults_.setInteger(Keys::pomodoroCompletedFocus, pomodoroCompletedFocus_);
    if (paused) {
        pomodoroEndDate_.reset();
        // A held phase is stored as if paused at its very start, with the whole length remaining,
        // so a restart finds it unchanged.
        writeNumber(Keys::pomodoroEndEpoch, 0);
        writeNumber(Keys::pomodoroPausedRemaining, d);
        pomodoroCompletionWork_.reset();
    } else {
        const double end = wallNow() + d;
        pomodoroEndDate_ = end;
        writeNumber(Keys::pomodoroEndEpoch, end);
        writeNumber(Keys::pomodoroPausedRemaining, 0);
        schedulePomodoroCompletionTimer(end);
        scheduleBanner(int(TimerBanners::Kind::pomodoro));
    }
    updateTickTimer();
    Q_EMIT changed();
}

// Also serves as resume when a phase is paused; with one already running it does nothing.
void TimerManager::startPomodoro() {
    if (pomodoroPhase_ != PomodoroPhase::idle) {
        if (pomodoroPaused_)
            resumePomodoro();
        return;
    }
    // Cleared before the phase begins, since beginPomodoroPhase() stores the count.
    pomodoroCompletedFocus_ = 0;
    beginPomodoroPhase(PomodoroPhase::focus, false);
}

void TimerManager::pausePomodoro() {
    if (!isPomodoroRunning() || !pomodoroEndDate_)
        return;
    // Has to be computed before the end is cleared on the next line.
    pomodoroRemaining_ = std::max(0.0, *pomodoroEndDate_ - wallNow());
    pomodoroEndDate_.reset();
    pomodoroPaused_ = true;
    // Only one of these two keys is positive at a time; it tells restoring whether the phase was
    // running or paused.
    writeNumber(Keys::pomodoroEndEpoch, 0);
    writeNumber(Keys::pomodoroPausedRemaining, pomodoroRemaining_);
    pomodoroCompletionWork_.reset();
    withdrawBanner(int(TimerBanners::Kind::pomodoro));
    updateTickTimer();
    Q_EMIT changed();
}

void TimerManager::resumePomodoro() {
    // Needs a paused phase with time left, since a remainder of zero would give an end that has
    // already passed.
    if (pomodoroPhase_ == PomodoroPhase::idle || !pomodoroPaused_ || !(pomodoroRemaining_ > 0))
        return;
    const double end = wallNow() + pomodoroRemaining_;
    pomodoroEndDate_ = end;
    pomodoroPaused_ = false;
    writeNumber(Keys::pomodoroEndEpoch, end);
    writeNumber(Keys::pomodoroPausedRemaining, 0);
    schedulePomodoroCompletionTimer(end);
    scheduleBanner(int(TimerBanners::Kind::pomodoro));
    updateTickTimer();
    Q_EMIT changed();
}

void TimerManager::clearPersistedPomodoro() {
    defaults_.setText(Keys::pomodoroPhase, QStringLiteral("idle"));
    writeNumber(Keys::pomodoroEndEpoch, 0);
    writeNumber(Keys::pomodoroPausedRemaining, 0);
    writeNumber(Keys::pomodoroTotal, 0);
    defaults_.setInteger(Keys::pomodoroCompletedFocus, 0);
}

// Has no check for the idle phase, so restoring can also use it to clear a stored phase that
// cannot be continued.
void TimerManager::resetPomodoro() {
    pomodoroPhase_ = PomodoroPhase::idle;
    pomodoroPaused_ = false;
    pomodoroRemaining_ = 0;
    pomodoroTotal_ = 0;
    pomodoroCompletedFocus_ = 0;
    pomodoroEndDate_.reset();
    clearPersistedPomodoro();
    pomodoroCompletionWork_.reset();
    withdrawBanner(int(TimerBanners::Kind::pomodoro));
    updateTickTimer();
    Q_EMIT changed();
}

// Moves on without a sound, from a paused phase too. A skipped focus phase still counts as
// completed.
void TimerManager::skipPomodoroPhase() {
    if (pomodoroPhase_ != PomodoroPhase::idle)
        advancePomodoro(false);
}

// With four sessions per cycle, the first three focus phases lead to short breaks and the fourth
// to a long one; after that break the count of 4 returns to 0. The comparison is "at least", so a
// cycle shortened from 4 to 2 with 3 already counted also starts over after the current break.
void TimerManager::advancePomodoro(bool announce, std::optional<double> endedAt) {
    // At least 1, because the remainder below would otherwise divide by zero.
    const qint64 cycle = std::max<qint64>(pomodoroSessionsPerCycle(), 1);
    PomodoroPhase next = PomodoroPhase::focus;
    if (pomodoroPhase_ == PomodoroPhase::focus) {
        // Stops at the largest value, since signed overflow is undefined.
        if (pomodoroCompletedFocus_ < std::numeric_limits<qint64>::max())
            ++pomodoroCompletedFocus_;
        next = pomodoroCompletedFocus_ % cycle == 0 ? PomodoroPhase::longBreak : PomodoroPhase::shortBreak;
    } else if (pomodoroCompletedFocus_ >= cycle) {
        pomodoroCompletedFocus_ = 0;
    }
    if (announce)
        play(completionSoundName());
    // The banner of a phase that ended stays: it is posted at its end whoever advances.
    withdrawBanner(int(TimerBanners::Kind::pomodoro), endedAt);
    // Without auto-advance the next phase is set up but held at its full length until the user
    // resumes it.
    beginPomodoroPhase(next, !pomodoroAutoAdvance());
}

void TimerManager::restorePersistedPomodoro() {
    // Absent, unknown and idle all mean there is nothing to restore.
    const std::optional<PomodoroPhase> phase =
        phaseFromRaw(defaults_.text(Keys::pomodoroPhase).value_or(QStringLiteral("idle")));
    if (!phase || *phase == PomodoroPhase::idle)
        return;
    pomodoroPhase_ = *phase;
    // A negative stored count is raised to zero.
    pomodoroCompletedFocus_ = std::max<qint64>(0, readInteger(Keys::pomodoroCompletedFocus, 0));
    pomodoroTotal_ = readNumber(Keys::pomodoroTotal, 0);
    const double endEpoch = readNumber(Keys::pomodoroEndEpoch, 0);
    if (endEpoch > 0) {
        const double left = endEpoch - wallNow();
        if (left > kRestoreSlack) {
            pomodoroEndDate_ = endEpoch;
            pomodoroRemaining_ = left;
            pomodoroPaused_ = false;
            schedulePomodoroCompletionTimer(endEpoch);
            updateTickTimer();
        } else {
            // Ended while closed: one phase on, held at its full length, silently.
            advancePomodoro(false, endEpoch);
            // With auto-advance on, the new phase has just started running and is paused here;
            // with it off, it is already held.
            if (isPomodoroRunning())
                pausePomodoro();
        }
        return;
    }
    const double paused = readNumber(Keys::pomodoroPausedRemaining, 0);
    if (paused > 0) {
        pomodoroRemaining_ = paused;
        pomodoroPaused_ = true;
        return;
    }
    // A phase stored with neither an end nor a remainder cannot continue, so the stored state is
    // cleared as well.
    resetPomodoro();
}

} // namespace kyrozand
