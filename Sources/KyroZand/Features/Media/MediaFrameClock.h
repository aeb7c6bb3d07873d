#pragma once

// One frame timer for the media's animations: views that move at the same time redraw
// in the same turn of the event loop, so the window is painted and sent to the display
// server once for all of them instead of once for each.

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <functional>
#include <vector>

namespace kyrozand {

class MediaFrameClock final : public QObject {
public:
    [[nodiscard]] static MediaFrameClock& shared();

    // Calls `frame` on the clock's ticks, at most once per `minimumIntervalMs` (a tick a
    // fifth early counts as due), until `unsubscribe`. Subscribing again replaces it.
    void subscribe(const QObject* who, int minimumIntervalMs, std::function<void()> frame);
    void unsubscribe(const QObject* who);
    [[nodiscard]] bool isSubscribed(const QObject* who) const;
    // The tick interval: the shortest interval asked for; 0 while nobody listens.
    [[nodiscard]] int interval() const { return timer_.isActive() ? timer_.interval() : 0; }

private:
    MediaFrameClock();
    void tick();
    void retime();

    struct Subscriber {
        const QObject* who;
        int interval;
        std::function<void()> frame;
        qint64 last;
    };
    std::vector<Subscriber> subscribers_;
    QTimer timer_;
    QElapsedTimer clock_;
};

} // namespace kyrozand
