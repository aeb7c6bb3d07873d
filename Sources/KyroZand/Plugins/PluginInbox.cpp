/*
 * Queues a plugin's reports between the worker, which calls `admit` and `put`, and the main
 * thread, which calls `take`. One mutex guards the list, the weights and the flags they share.
 * `latest_` holds iterators into the list, so an entry must leave both together. `asked_` lets one
 * request to the main thread stand for many reports, and `readerWaits_` carries the worker's pause
 * back to `take`.
 */
#include "Plugins/PluginInbox.h"

#include <algorithm>
#include <numeric>
#include <utility>

namespace kyrozand {

bool PluginInbox::put(Kind kind, Job job, std::size_t bytes) {
    // The job and whatever it holds leave here, outside the lock.
    Job replaced;
    std::lock_guard guard(lock_);
    const auto index = static_cast<std::size_t>(kind);
    if (kind == Kind::ordered) {
        // Nothing sent after it replaces anything sent before it.
        latest_.fill(std::nullopt);
    } else if (auto& latest = latest_[index]; latest && kind != Kind::agenda && !(*latest)->keep) {
        weight_ -= (*latest)->weight;
        replaced = std::move((*latest)->job);
        waiting_.erase(*latest);
        ++dropped_[index];
    }
    // `&&` leaves the flag untouched for other kinds. The first dashboard gets `keep`, the second
    // is queued behind it, and a third replaces the second.
    const bool keep = kind == Kind::snapshot && !std::exchange(snapshotSeen_, true);
    // A line of 100 bytes weighs 4196, so even empty reports reach the budget, after 1024 of them.
    const std::size_t weight = bytes + entryWeight;
    waiting_.push_back({kind, std::move(job), weight, keep});
    if (kind != Kind::ordered && kind != Kind::agenda)
        latest_[index] = std::prev(waiting_.end());
    weight_ += weight;
    highestWeight_ = std::max(highestWeight_, weight_);
    spellWeight_ = std::max(spellWeight_, weight_);
    return !std::exchange(asked_, true);
}

bool PluginInbox::admit() {
    std::lock_guard guard(lock_);
    if (weight_ < maximumWeight)
        return true;
    // Remembered so that a later `take` can set `resumeReading`.
    readerWaits_ = true;
    return false;
}

PluginInbox::Taken PluginInbox::take(bool snapshotDue) {
    std::lock_guard guard(lock_);
    Taken taken;
    if (waiting_.empty()) {
        // The request ends when `take` finds nothing, not when it hands out the last report, so
        // the main thread must keep calling until the job is empty and `held` is false.
        asked_ = false;
        taken.spellWeight = std::exchange(spellWeight_, 0);
    } else if (waiting_.front().kind == Kind::snapshot && !snapshotDue) {
        taken.kind = Kind::snapshot;
        taken.held = true;
    } else {
        Entry& next = waiting_.front();
        auto& latest = latest_[static_cast<std::size_t>(next.kind)];
        // The iterator must be cleared before `pop_front`, or the next `put` of this kind would
        // erase an entry that no longer exists.
        if (latest && *latest == waiting_.begin())
            latest.reset();
        weight_ -= next.weight;
        taken.job = std::move(next.job);
        taken.kind = next.kind;
        waiting_.pop_front();
    }
    // Read again once half the budget is free, not at the first byte below it: the
    // worker then reads in spells, not a line at a time.
    if (readerWaits_ && weight_ <= maximumWeight / 2) {
        readerWaits_ = false;
        taken.resumeReading = true;
    }
    return taken;
}

std::uint64_t PluginInbox::dropped() const {
    std::lock_guard guard(lock_);
    return std::accumulate(dropped_.begin(), dropped_.end(), std::uint64_t{0});
}

std::uint64_t PluginInbox::dropped(Kind kind) const {
    std::lock_guard guard(lock_);
    return dropped_[static_cast<std::size_t>(kind)];
}

std::size_t PluginInbox::waiting() const {
    std::lock_guard guard(lock_);
    return waiting_.size();
}

std::size_t PluginInbox::weight() const {
    std::lock_guard guard(lock_);
    return weight_;
}

std::size_t PluginInbox::highestWeight() const {
    std::lock_guard guard(lock_);
    return highestWeight_;
}

} // namespace kyrozand
