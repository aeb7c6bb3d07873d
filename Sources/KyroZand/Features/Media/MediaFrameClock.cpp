/*
 * Runs the frame callbacks of several views from one timer. Subscribing or leaving calls retime(),
 * which sets the timer to the shortest interval wanted, and tick() then calls those subscribers
 * whose own interval has passed.
 */
#include "Features/Media/MediaFrameClock.h"

#include <QCoreApplication>

#include <algorithm>

namespace kyrozand {

MediaFrameClock& MediaFrameClock::shared() {
    // The application object is the parent and deletes the clock, so it must exist before the
    // first call.
    static MediaFrameClock* clock = new MediaFrameClock;
    return *clock;
}

MediaFrameClock::MediaFrameClock() : QObject(QCoreApplication::instance()) {
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &MediaFrameClock::tick);
    clock_.start();
}

void MediaFrameClock::subscribe(const QObject* who, int minimumIntervalMs, std::function<void()> frame) {
    unsubscribe(who);
    subscribers_.push_back({who, std::max(minimumIntervalMs, 1), std::move(frame), clock_.elapsed()});
    retime();
}

void MediaFrameClock::unsubscribe(const QObject* who) {
    const auto gone = std::remove_if(subscribers_.begin(), subscribers_.end(),
                                     [who](const Subscriber& s) { return s.who == who; });
    if (gone == subscribers_.end())
        return;
    subscribers_.erase(gone, subscribers_.end());
    retime();
}

bool MediaFrameClock::isSubscribed(const QObject* who) const {
    return std::any_of(subscribers_.begin(), subscribers_.end(),
                       [who](const Subscriber& s) { return s.who == who; });
}

void MediaFrameClock::retime() {
    if (subscribers_.empty()) {
        timer_.stop();
        return;
    }
    const int shortest =
        std::min_element(subscribers_.begin(), subscribers_.end(), [](const auto& a, const auto& b) {
            return a.interval < b.interval;
        })->interval;
    // Starting a running timer begins its interval anew, so an unchanged interval is left alone
    // and no frame is put off.
    if (!timer_.isActive() || timer_.interval() != shortest)
        timer_.start(shortest);
}

void MediaFrameClock::tick() {
    const qint64 now = clock_.elapsed();
    // A frame may unsubscribe anyone, itself included: each is looked up again first.
    std::vector<const QObject*> due;
    // With subscribers at 16 and 50 ms the timer ticks every 16 ms. The slower one counts as due
    // from 50 - 10 = 40 ms, so it runs at 48 rather than waiting for 64.
    for (Subscriber& s : subscribers_)
        if (now - s.last >= s.interval - s.interval / 5)
            due.push_back(s.who);
    for (const QObject* who : due) {
        const auto found = std::find_if(subscribers_.begin(), subscribers_.end(),
                                        [who](const Subscriber& s) { return s.who == who; });
        if (found == subscribers_.end())
            continue;
        found->last = now;
        // Called through a copy: a frame that unsubscribes itself erases its entry, and with it
        // the function being run.
        const std::function<void()> frame = found->frame;
        frame();
    }
}

} // namespace kyrozand
