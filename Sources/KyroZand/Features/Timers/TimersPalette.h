#pragma once

// The colours of the timers' views: the platform's named colours as they look on the
// panel's dark background, and the pomodoro phase colours.

#include <QColor>

#include "Features/Timers/TimerManager.h"

namespace kyrozand::TimersPalette {

[[nodiscard]] inline QColor white(double opacity) {
    QColor color(Qt::white);
    color.setAlphaF(float(opacity));
    return color;
}
[[nodiscard]] inline QColor withOpacity(QColor color, double opacity) {
    color.setAlphaF(float(color.alphaF() * opacity));
    return color;
}
inline const QColor green(48, 209, 88);
inline const QColor orange(255, 159, 10);
inline const QColor red(255, 69, 58);
inline const QColor mint(99, 230, 226);
inline const QColor focus = QColor::fromRgbF(1.0f, 0.36f, 0.30f);

[[nodiscard]] inline QColor phaseColor(TimerManager::PomodoroPhase phase) {
    switch (phase) {
    case TimerManager::PomodoroPhase::shortBreak:
        return green;
    case TimerManager::PomodoroPhase::longBreak:
        return mint;
    default:
        return focus;
    }
}

} // namespace kyrozand::TimersPalette
