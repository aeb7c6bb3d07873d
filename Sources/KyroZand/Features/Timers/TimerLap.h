#pragma once

#include <QUuid>

namespace kyrozand {

// One recorded lap of the stopwatch: kept in memory only, never on disk.
struct TimerLap {
    QUuid id;
    int index = 0;    // 1 for the first lap after a reset
    double total = 0; // elapsed seconds when the lap was taken
    double delta = 0; // total minus the previous lap's total

    friend bool operator==(const TimerLap&, const TimerLap&) = default;
};

} // namespace kyrozand
