/*
 * Turns the state of the countdown, stopwatch and pomodoro into button rows, and a clicked
 * button's action back into a call on the manager. The row functions are pure: they take plain
 * values and keep nothing, so a caller must ask again after a state change to get fresh buttons.
 * Behaviour travels as an Action value inside each Button, which keeps rows comparable and lets
 * perform() hold the one mapping to manager calls.
 */
#include "Features/Timers/TimerButtonTables.h"

#include "Features/Timers/TimersPalette.h"

namespace kyrozand::TimerButtonTables {

using CountdownPhase = TimerManager::CountdownPhase;
using PomodoroPhase = TimerManager::PomodoroPhase;

namespace {

const QColor neutral = TimersPalette::white(0.85);

} // namespace

Row countdown(CountdownPhase phase, double configuredDuration) {
    const Button disabledReset{QStringLiteral("Reset"), neutral, false, Action::none};
    const Button cancel{QStringLiteral("Cancel"), neutral, true, Action::cancelCountdown};
    switch (phase) {
    case CountdownPhase::idle:
        // Start needs at least one second: a duration of 0.5 gives a greyed button, 1 a live one.
        return {
            disabledReset,
            {},
            {QStringLiteral("Start"), TimersPalette::green, configuredDuration >= 1, Action::startCountdown}};
    case CountdownPhase::running:
        return {cancel, {}, {QStringLiteral("Pause"), TimersPalette::orange, true, Action::pauseCountdown}};
    case CountdownPhase::paused:
        return {cancel, {}, {QStringLiteral("Resume"), TimersPalette::green, true, Action::resumeCountdown}};
    // OK dismisses a finished countdown through the same cancel action that Cancel uses while it
    // runs or is paused.
    case CountdownPhase::finished:
        return {
            disabledReset, {}, {QStringLiteral("OK"), TimersPalette::green, true, Action::cancelCountdown}};
    }
    // Reached only by a value outside the enumerators; the row then has untitled buttons with no
    // action.
    return {};
}

Row stopwatch(bool running, double elapsed) {
    // Running is tested before the elapsed time, so a stopwatch just started at 0 already offers
    // Lap and Stop.
    if (running)
        return {{QStringLiteral("Lap"), neutral, true, Action::recordLap},
                {},
                {QStringLiteral("Stop"), TimersPalette::red, true, Action::pauseStopwatch}};
    // Stopped with time on it, say 12.4 s: Resume shares its action with Start, since there is no
    // separate resume for the stopwatch.
    if (elapsed > 0)
        return {{QStringLiteral("Reset"), neutral, true, Action::resetStopwatch},
                {},
                {QStringLiteral("Resume"), TimersPalette::green, true, Action::startStopwatch}};
    return {{QStringLiteral("Lap"), neutral, false, Action::none},
            {},
            {QStringLiteral("Start"), TimersPalette::green, true, Action::startStopwatch}};
}

Row pomodoro(PomodoroPhase phase, bool paused) {
    const bool idle = phase == PomodoroPhase::idle;
    Button middle;
    // Idle wins over the paused flag, so an idle pomodoro shows Start whatever that flag says.
    if (idle)
        middle = {QStringLiteral("Start"), TimersPalette::green, true, Action::startPomodoro};
    else if (paused)
        middle = {QStringLiteral("Resume"), TimersPalette::green, true, Action::resumePomodoro};
    else
        middle = {QStringLiteral("Pause"), TimersPalette::orange, true, Action::pausePomodoro};
    return {{QStringLiteral("Reset"), neutral, !idle, idle ? Action::none : Action::resetPomodoro},
            middle,
            {QStringLiteral("Skip"), neutral, !idle, idle ? Action::none : Action::skipPomodoroPhase}};
}

// There is no default case, so a compiler that warns about unhandled enumerators points here when
// an Action is added.
void perform(Action action, TimerManager& manager) {
    switch (action) {
    case Action::none:
        break;
    case Action::startCountdown:
        manager.startCountdown();
        break;
    case Action::pauseCountdown:
        manager.pauseCountdown();
        break;
    case Action::resumeCountdown:
        manager.resumeCountdown();
        break;
    case Action::cancelCountdown:
        manager.cancelCountdown();
        break;
    case Action::startStopwatch:
        manager.startStopwatch();
        break;
    case Action::pauseStopwatch:
        manager.pauseStopwatch();
        break;
    case Action::resetStopwatch:
        manager.resetStopwatch();
        break;
    case Action::recordLap:
        manager.recordLap();
        break;
    case Action::startPomodoro:
        manager.startPomodoro();
        break;
    case Action::pausePomodoro:
        manager.pausePomodoro();
        break;
    case Action::resumePomodoro:
        manager.resumePomodoro();
        break;
    case Action::resetPomodoro:
        manager.resetPomodoro();
        break;
    case Action::skipPomodoroPhase:
        manager.skipPomodoroPhase();
        break;
    }
}

} // namespace kyrozand::TimerButtonTables
