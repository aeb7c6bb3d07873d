#include "Plugins/PluginInbox.h"

#include <utility>

namespace kyrozand {

bool PluginInbox::put(Kind kind, Job job) {
    std::lock_guard guard(lock_);
    if (kind == Kind::snapshot) {
        // The waiting dashboard this one replaces, past what never reads it.
        for (auto it = waiting_.rbegin(); it != waiting_.rend(); ++it) {
            if (it->kind == Kind::independent)
                continue;
            if (it->kind == Kind::snapshot) {
                waiting_.erase(std::next(it).base());
                ++dropped_;
            }
            break;
        }
    }
    waiting_.push_back({kind, std::move(job)});
    return !std::exchange(asked_, true);
}

PluginInbox::Taken PluginInbox::take(bool snapshotDue) {
    std::lock_guard guard(lock_);
    if (waiting_.empty()) {
        asked_ = false;
        return {};
    }
    if (waiting_.front().kind == Kind::snapshot && !snapshotDue)
        return {{}, Kind::snapshot, true};
    Entry next = std::move(waiting_.front());
    waiting_.pop_front();
    return {std::move(next.job), next.kind, false};
}

std::uint64_t PluginInbox::dropped() const {
    std::lock_guard guard(lock_);
    return dropped_;
}

} // namespace kyrozand
