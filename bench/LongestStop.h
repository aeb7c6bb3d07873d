// The longest time the main thread did not turn its event loop, as a freeze meter sees
// it: a 1 ms timer notes the gap between its turns. `mark()` closes a gap by hand where
// the caller itself holds the loop (making a widget, say) before the timer can run.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <algorithm>

namespace benchstop {

class LongestStop {
public:
    LongestStop() {
        heartbeat_.setTimerType(Qt::PreciseTimer);
        heartbeat_.setInterval(1);
        QObject::connect(&heartbeat_, &QTimer::timeout, [this] { mark(); });
        sinceTurn_.start();
        heartbeat_.start();
    }

    void mark() {
        longest_ = std::max(longest_, static_cast<double>(sinceTurn_.nsecsElapsed()) / 1e9);
        sinceTurn_.start();
    }

    // Seconds; the meter stops here.
    double stop() {
        mark();
        heartbeat_.stop();
        return longest_;
    }

private:
    QTimer heartbeat_;
    QElapsedTimer sinceTurn_;
    double longest_ = 0;
};

// The reference for a stop: the longest time an event loop with nothing to do did not
// turn, over `seconds`, on the same machine right after (its load and its scheduler).
inline double idleLongest(double seconds) {
    LongestStop stops;
    QElapsedTimer spent;
    spent.start();
    while (spent.nsecsElapsed() < static_cast<qint64>(seconds * 1e9))
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    return stops.stop();
}

} // namespace benchstop
