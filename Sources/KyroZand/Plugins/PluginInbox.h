#pragma once

// What a plugin's worker reported, waiting in order for the main thread to take it in.
// A plugin may send far faster than the host takes in, and whatever it sends, what
// waits for one plugin stays bounded:
//
// - What only says the latest state is kept once: a newer dashboard, presentation
//   request, heartbeat, media frame or caption replaces the waiting one of its kind,
//   which is dropped unread and counted. It replaces it only up to the last report that
//   must be taken in as it came (an answer on the action bus, a volume or view result,
//   the handshake, the end of the plugin): such a report is always taken in after what
//   was sent before it, and before what was sent after it. Calendar rows are all kept,
//   and a dashboard passes them. Nothing is ever moved, only dropped, so what is taken
//   in keeps the plugin's order (and its sequence numbers rise). A presentation request
//   reads only whether a dashboard was taken in; the worker's first dashboard is never
//   replaced, so a request sent after one always finds one.
// - The main thread takes in at most one dashboard per frame; whatever came after a
//   dashboard waits behind it, for at most that frame.
// - The rest has a budget: once what waits weighs more than `maximumWeight`, the worker
//   reads no more (`admit` says no) until the main thread has taken the inbox down to
//   half of it. The plugin's pipe or connection then fills and its writes wait.

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <mutex>
#include <optional>

namespace kyrozand {

class PluginInbox {
public:
    enum class Kind {
        snapshot,  // a dashboard
        present,   // a presentation request
        heartbeat, // a sign of life and nothing more
        frame,     // a media frame
        caption,   // a floating caption
        agenda,    // calendar rows: each is kept, a dashboard passes them
        ordered,   // everything else: kept, in order, and nothing passes it
    };
    using Job = std::function<void()>;
    using Clock = std::chrono::steady_clock;

    // What waiting reports may weigh before the worker stops reading: the bytes of their
    // lines plus `entryWeight` each.
    static constexpr std::size_t maximumWeight = 4 * 1024 * 1024;
    static constexpr std::size_t entryWeight = 4096;

    // The worker's side. Appends `job` (`bytes`: its line's), dropping the waiting report
    // it replaces. True when the main thread must be asked to take what waits: nothing
    // waited and no taking is under way.
    [[nodiscard]] bool put(Kind kind, Job job, std::size_t bytes = 0);

    // The worker's side, before each read: false when what waits is over its budget;
    // the main thread then says when to read again (`Taken::resumeReading`).
    [[nodiscard]] bool admit();

    // The main thread's side: the next report to take in. A dashboard waits while
    // `snapshotDue` is false (`held`, and the main thread is still to come back). With
    // nothing left, the inbox is idle again and the next report asks anew.
    struct Taken {
        Job job;
        Kind kind = Kind::ordered;
        bool held = false;
        // The worker stopped reading for the budget and may read again now.
        bool resumeReading = false;
        // With nothing left: the most that waited since the inbox was last empty.
        std::size_t spellWeight = 0;
    };
    [[nodiscard]] Taken take(bool snapshotDue);

    // Reports dropped unread so far because a newer one of their kind replaced them.
    [[nodiscard]] std::uint64_t dropped() const;
    [[nodiscard]] std::uint64_t dropped(Kind kind) const;
    // What waits now, and the most it ever weighed.
    [[nodiscard]] std::size_t waiting() const;
    [[nodiscard]] std::size_t weight() const;
    [[nodiscard]] std::size_t highestWeight() const;

    // When the main thread took in the last dashboard (main thread only).
    std::optional<Clock::time_point> lastSnapshot;

private:
    static constexpr std::size_t kinds = 7;
    struct Entry {
        Kind kind;
        Job job;
        std::size_t weight;
        bool keep; // the worker's first dashboard
    };
    using Entries = std::list<Entry>;

    mutable std::mutex lock_;
    Entries waiting_;
    // Per kind, its waiting report since the last ordered one: what a newer one replaces.
    std::array<std::optional<Entries::iterator>, kinds> latest_;
    std::size_t weight_ = 0;
    std::size_t highestWeight_ = 0;
    std::size_t spellWeight_ = 0;
    bool asked_ = false;
    bool readerWaits_ = false;
    bool snapshotSeen_ = false;
    std::array<std::uint64_t, kinds> dropped_{};
};

} // namespace kyrozand
