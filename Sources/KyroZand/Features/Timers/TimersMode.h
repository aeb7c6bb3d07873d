#pragma once

#include <QString>

#include <array>
#include <optional>

namespace kyrozand {

// The timers widget's three modes, stored by raw value under "timers.selectedMode".
enum class TimersMode { timer, stopwatch, pomodoro };

namespace timersMode {

inline constexpr std::array<TimersMode, 3> all{TimersMode::timer, TimersMode::stopwatch,
                                               TimersMode::pomodoro};

[[nodiscard]] inline QString rawValue(TimersMode mode) {
    switch (mode) {
    case TimersMode::stopwatch:
        return QStringLiteral("stopwatch");
    case TimersMode::pomodoro:
        return QStringLiteral("pomodoro");
    default:
        return QStringLiteral("timer");
    }
}

[[nodiscard]] inline QString label(TimersMode mode) {
    switch (mode) {
    case TimersMode::stopwatch:
        return QStringLiteral("Stopwatch");
    case TimersMode::pomodoro:
        return QStringLiteral("Pomodoro");
    default:
        return QStringLiteral("Timer");
    }
}

// A text that names no mode gives none.
[[nodiscard]] inline std::optional<TimersMode> fromRaw(const QString& raw) {
    for (TimersMode mode : all)
        if (raw == rawValue(mode))
            return mode;
    return std::nullopt;
}

} // namespace timersMode
} // namespace kyrozand
