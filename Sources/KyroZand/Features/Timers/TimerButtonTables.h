#pragma once

// Which round buttons the timers' control rows show for each state: title, colour,
// whether it takes clicks and what a click does.

#include <QColor>
#include <QString>

#include "Features/Timers/TimerManager.h"

namespace kyrozand::TimerButtonTables {

enum class Action {
    none,
    startCountdown,
    pauseCountdown,
    resumeCountdown,
    cancelCountdown,
    startStopwatch,
    pauseStopwatch,
    resetStopwatch,
    recordLap,
    startPomodoro,
    pausePomodoro,
    resumePomodoro,
    resetPomodoro,
    skipPomodoroPhase,
};

struct Button {
    QString title;
    QColor tint;
    bool enabled = true;
    Action action = Action::none;
    friend bool operator==(const Button&, const Button&) = default;
};

struct Row {
    Button left;
    Button middle; // pomodoro only
    Button right;
};

[[nodiscard]] Row countdown(TimerManager::CountdownPhase phase, double configuredDuration);
[[nodiscard]] Row stopwatch(bool running, double elapsed);
[[nodiscard]] Row pomodoro(TimerManager::PomodoroPhase phase, bool paused);

// Runs a button's action on the manager.
void perform(Action action, TimerManager& manager);

} // namespace kyrozand::TimerButtonTables
