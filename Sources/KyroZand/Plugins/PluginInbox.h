#pragma once

// What a plugin's worker reported, from the worker's threads, waiting in order for the
// main thread to take it in. A plugin may send dashboards far faster than any display
// shows them; the main thread takes in at most one per frame, and a dashboard that a
// newer one replaces while it waits is dropped unread and counted. Only a dashboard is
// ever dropped, and only when nothing between it and its replacement depends on the
// dashboard the plugin showed (a heartbeat, a media frame, a caption, calendar rows);
// everything else is taken in, in the order it came, and the newest dashboard always is.

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>

namespace kyrozand {

class PluginInbox {
public:
    // What a report is to the dashboard.
    enum class Kind {
        snapshot,    // a dashboard
        independent, // never reads the dashboard: it may be taken in before or after one
        other,       // anything else: a dashboard never passes it
    };
    using Job = std::function<void()>;
    using Clock = std::chrono::steady_clock;

    // The worker's side. Appends `job`, dropping a waiting dashboard that `job` replaces.
    // True when the main thread must be asked to take what waits: nothing waited and no
    // taking is under way.
    [[nodiscard]] bool put(Kind kind, Job job);

    // The main thread's side: the next report to take in. A dashboard waits while
    // `snapshotDue` is false (`held`, and the main thread is still to come back). With
    // nothing left, the inbox is idle again and the next report asks anew.
    struct Taken {
        Job job;
        Kind kind = Kind::other;
        bool held = false;
    };
    [[nodiscard]] Taken take(bool snapshotDue);

    // Dashboards dropped unread so far.
    [[nodiscard]] std::uint64_t dropped() const;

    // When the main thread took in the last dashboard (main thread only).
    std::optional<Clock::time_point> lastSnapshot;

private:
    struct Entry {
        Kind kind;
        Job job;
    };
    mutable std::mutex lock_;
    std::deque<Entry> waiting_;
    bool asked_ = false;
    std::uint64_t dropped_ = 0;
};

} // namespace kyrozand
