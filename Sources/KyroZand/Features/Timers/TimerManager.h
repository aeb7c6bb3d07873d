#pragma once

// The one object behind the timers: a countdown, a stopwatch with laps and a pomodoro
// cycle. It owns their state, keeps the "timers." settings and the restart state of
// the countdown and the pomodoro in the user defaults (every transition writes it, so
// nothing is saved at quit), and drives all three from one 0.5 s tick that exists only
// while something runs, plus precise one-shot waits for the end instants.
//
// Countdown and pomodoro ends are wall-clock instants, so they survive a restart; the
// stopwatch counts on the monotonic boot clock, so a change of the system clock can
// neither shorten nor lengthen it. Main thread only.

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

#include "Features/Timers/TimerLap.h"

namespace kyrozand {

class MainScheduler;
class ScheduledWork;
class TimerBanners;
class TimerSoundOutput;
class UserDefaults;

class TimerManager final : public QObject {
    Q_OBJECT
public:
    enum class CountdownPhase { idle, running, paused, finished };
    enum class PomodoroPhase { idle, focus, shortBreak, longBreak };

    // Seconds since 1970 (wall) and seconds on a clock that never goes back and keeps
    // counting through a suspend (monotonic).
    struct Clocks {
        std::function<double()> wall;
        std::function<double()> monotonic;
        // How long a minute of the pomodoro settings lasts; tests run whole cycles in
        // seconds.
        double minute = 60.0;
        [[nodiscard]] static Clocks system();
    };

    struct Keys {
        static inline const QString configuredDuration = QStringLiteral("timers.configuredDuration");
        static inline const QString completionSound = QStringLiteral("timers.completionSound");
        static inline const QString autoOpenOnComplete = QStringLiteral("timers.autoOpenOnComplete");
        static inline const QString focusMinutes = QStringLiteral("timers.pomodoroFocusMinutes");
        static inline const QString shortBreakMinutes = QStringLiteral("timers.pomodoroShortBreakMinutes");
        static inline const QString longBreakMinutes = QStringLiteral("timers.pomodoroLongBreakMinutes");
        static inline const QString sessionsPerCycle = QStringLiteral("timers.pomodoroSessionsPerCycle");
        static inline const QString autoAdvance = QStringLiteral("timers.pomodoroAutoAdvance");
        static inline const QString selectedMode = QStringLiteral("timers.selectedMode");
        static inline const QString endDateEpoch = QStringLiteral("timers.endDateEpoch");
        static inline const QString runningTotal = QStringLiteral("timers.runningTotal");
        static inline const QString pausedRemaining = QStringLiteral("timers.pausedRemaining");
        static inline const QString pomodoroPhase = QStringLiteral("timers.pomodoroPhase");
        static inline const QString pomodoroEndEpoch = QStringLiteral("timers.pomodoroEndEpoch");
        static inline const QString pomodoroPausedRemaining =
            QStringLiteral("timers.pomodoroPausedRemaining");
        static inline const QString pomodoroTotal = QStringLiteral("timers.pomodoroTotal");
        static inline const QString pomodoroCompletedFocus = QStringLiteral("timers.pomodoroCompletedFocus");
    };

    static inline const QString notificationIdentifier = QStringLiteral("kyrozand.timers.countdown");
    static inline const QString pomodoroNotificationIdentifier = QStringLiteral("kyrozand.timers.pomodoro");

    // The names offered for the completion sound, in order; "None" means silence. They
    // are what the setting stores (the names of the sound files), kept as they were so a
    // stored choice keeps its sound.
    [[nodiscard]] static const QStringList& completionSoundOptions();
    // What the settings show for a stored name: words of our own that say how the sound
    // sounds ("High bell"); the name itself when it is none of the options.
    [[nodiscard]] static QString completionSoundTitle(const QString& name);

    // The running program's manager, made on first use with the real clocks, the user
    // defaults and the sound player.
    [[nodiscard]] static TimerManager& shared();

    // `precise` serves the end instants and the return to idle, `coarse` the tick.
    TimerManager(UserDefaults& defaults, MainScheduler& precise, MainScheduler& coarse, Clocks clocks,
                 TimerSoundOutput* sound, QObject* parent = nullptr);
    ~TimerManager() override;

    // Called when a countdown completes while "timers.autoOpenOnComplete" is on.
    std::function<void()> onCountdownFinished;
    // The banner service, when there is one; not owned.
    void setBanners(TimerBanners* banners) { banners_ = banners; }

    [[nodiscard]] double wallNow() const { return clocks_.wall(); }
    [[nodiscard]] double monotonicNow() const { return clocks_.monotonic(); }

    // Countdown.
    [[nodiscard]] CountdownPhase countdownPhase() const { return countdownPhase_; }
    [[nodiscard]] double countdownRemaining() const { return countdownRemaining_; }
    [[nodiscard]] double countdownTotal() const { return countdownTotal_; }
    [[nodiscard]] double countdownRemaining(double wallInstant) const;
    [[nodiscard]] double countdownProgress() const;
    [[nodiscard]] std::optional<double> countdownEndDate() const { return countdownEndDate_; }
    void startCountdown();
    void pauseCountdown();
    void resumeCountdown();
    void cancelCountdown();

    // Stopwatch.
    [[nodiscard]] bool stopwatchRunning() const { return stopwatchStartDate_.has_value(); }
    [[nodiscard]] double stopwatchElapsed() const { return stopwatchElapsed_; }
    [[nodiscard]] double stopwatchElapsed(double monotonicInstant) const;
    [[nodiscard]] const QList<TimerLap>& laps() const { return laps_; }
    void startStopwatch();
    void pauseStopwatch();
    void resetStopwatch();
    void recordLap();

    // Pomodoro.
    [[nodiscard]] PomodoroPhase pomodoroPhase() const { return pomodoroPhase_; }
    [[nodiscard]] bool pomodoroPaused() const { return pomodoroPaused_; }
    [[nodiscard]] double pomodoroRemaining() const { return pomodoroRemaining_; }
    [[nodiscard]] double pomodoroTotal() const { return pomodoroTotal_; }
    [[nodiscard]] qint64 pomodoroCompletedFocus() const { return pomodoroCompletedFocus_; }
    [[nodiscard]] double pomodoroRemaining(double wallInstant) const;
    [[nodiscard]] bool isPomodoroRunning() const;
    [[nodiscard]] std::optional<double> pomodoroEndDate() const { return pomodoroEndDate_; }
    [[nodiscard]] double pomodoroDuration(PomodoroPhase phase) const;
    void startPomodoro();
    void pausePomodoro();
    void resumePomodoro();
    void resetPomodoro();
    void skipPomodoroPhase();

    [[nodiscard]] static QString rawPhase(PomodoroPhase phase);
    [[nodiscard]] static std::optional<PomodoroPhase> phaseFromRaw(const QString& raw);

    // Settings, read afresh at every use; a stored value of the wrong type reads as
    // the default. Setting one announces the change first, then stores it.
    // The configured duration reads within 0…86399 s, the editor's range.
    [[nodiscard]] double storedConfiguredDuration() const;
    void setStoredConfiguredDuration(double seconds);
    [[nodiscard]] QString completionSoundName() const;
    void setCompletionSoundName(const QString& name);
    [[nodiscard]] bool autoOpenOnComplete() const;
    void setAutoOpenOnComplete(bool on);
    [[nodiscard]] qint64 pomodoroFocusMinutes() const;
    void setPomodoroFocusMinutes(qint64 minutes);
    [[nodiscard]] qint64 pomodoroShortBreakMinutes() const;
    void setPomodoroShortBreakMinutes(qint64 minutes);
    [[nodiscard]] qint64 pomodoroLongBreakMinutes() const;
    void setPomodoroLongBreakMinutes(qint64 minutes);
    [[nodiscard]] qint64 pomodoroSessionsPerCycle() const;
    void setPomodoroSessionsPerCycle(qint64 sessions);
    [[nodiscard]] bool pomodoroAutoAdvance() const;
    void setPomodoroAutoAdvance(bool on);

    // Plays one completion sound by name (the settings' preview uses it too).
    void play(const QString& soundName);

    // Whether the repeating tick exists (it does only while something runs).
    [[nodiscard]] bool isTicking() const { return tickWork_ != nullptr; }

Q_SIGNALS:
    // Something the views show changed (a published value, a setting, the editor).
    void changed();
    // The countdown went from one phase to another.
    void countdownPhaseChanged(kyrozand::TimerManager::CountdownPhase phase);

private:
    void tick();
    void completeCountdown();
    void updateTickTimer();
    void armTick();
    void scheduleCompletionTimer(double endWall);
    void schedulePomodoroCompletionTimer(double endWall);
    void armEnd(std::unique_ptr<ScheduledWork>& slot, double endWall);
    void restorePersistedCountdown();
    void restorePersistedPomodoro();
    void beginPomodoroPhase(PomodoroPhase phase, bool paused);
    // `endedAt`: the wall instant the phase being left ended at; absent when it is left
    // before its end (a skip).
    void advancePomodoro(bool announce, std::optional<double> endedAt = std::nullopt);
    void clearPersistedPomodoro();
    void clearPersistedCountdown();
    void setCountdownPhase(CountdownPhase phase);
    void scheduleBanner(int kind);
    // Withdraws the pending banner unless its end has come: now, or `endedAt` when the
    // phase is left because it ended.
    void withdrawBanner(int kind, std::optional<double> endedAt = std::nullopt);
    [[nodiscard]] double readNumber(const QString& key, double fallback) const;
    [[nodiscard]] qint64 readInteger(const QString& key, qint64 fallback) const;
    [[nodiscard]] bool readBoolean(const QString& key, bool fallback) const;
    void writeNumber(const QString& key, double value);

    UserDefaults& defaults_;
    MainScheduler& precise_;
    MainScheduler& coarse_;
    Clocks clocks_;
    TimerSoundOutput* sound_;
    TimerBanners* banners_ = nullptr;

    CountdownPhase countdownPhase_ = CountdownPhase::idle;
    double countdownRemaining_ = 0;
    double countdownTotal_ = 0;
    std::optional<double> countdownEndDate_;

    std::optional<double> stopwatchStartDate_;
    double stopwatchAccumulated_ = 0;
    double stopwatchElapsed_ = 0;
    QList<TimerLap> laps_;

    PomodoroPhase pomodoroPhase_ = PomodoroPhase::idle;
    bool pomodoroPaused_ = false;
    double pomodoroRemaining_ = 0;
    double pomodoroTotal_ = 0;
    qint64 pomodoroCompletedFocus_ = 0;
    std::optional<double> pomodoroEndDate_;

    std::unique_ptr<ScheduledWork> tickWork_;
    std::unique_ptr<ScheduledWork> completionWork_;
    std::unique_ptr<ScheduledWork> pomodoroCompletionWork_;
    std::unique_ptr<ScheduledWork> finishResetWork_;
};

} // namespace kyrozand
