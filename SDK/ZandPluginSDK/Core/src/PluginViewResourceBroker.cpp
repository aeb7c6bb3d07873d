/*
 * Keeps track of resource requests that wait for a plugin's answer and ends each with a result, an
 * error or a cancellation. A request is stored, given a timer and then sent; receive matches the
 * answer to it by id. Timeout and disconnect both go through abandon, which tells the plugin
 * before finish reports to the requester. The pending map is the shared state, and finish is where
 * entries leave it while the broker lives.
 */
#include "zand/PluginViewResourceBroker.h"

#include <time.h>

#include <vector>

#include "zand/ModuleProblem.h"

namespace zand {

std::chrono::nanoseconds PluginViewResourceBroker::bootTime() {
    timespec ts{};
    clock_gettime(CLOCK_BOOTTIME, &ts);
    return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
}

PluginViewResourceBroker::PluginViewResourceBroker(PluginScheduler scheduler, Now now)
    : scheduler_(std::move(scheduler)), now_(std::move(now)) {}

// Dropping alive_ first turns a timer callback that still arrives into a no-op, as it would
// otherwise use a destroyed broker. Completions still waiting are not called.
PluginViewResourceBroker::~PluginViewResourceBroker() {
    alive_.reset();
    for (auto& [id, entry] : pending_)
        if (entry.timer)
            entry.timer();
}

void PluginViewResourceBroker::request(const PluginViewResourceRequest& request, const std::string& plugin,
                                       const Uuid& session, const std::function<void()>& send,
                                       std::function<void()> cancel, Completion done) {
    std::size_t mine = 0;
    for (const auto& [id, entry] : pending_)
        mine += entry.plugin == plugin ? 1 : 0;
    // A full queue, a plugin at its own share and an id already in use get the same answer. The
    // first entry under an id is left untouched.
    if (pending_.size() >= maximumPending || mine >= maximumPerPlugin || pending_.contains(request.id)) {
        done(Outcome{std::nullopt, std::make_exception_ptr(ModuleProblem(queueFull))});
        return;
    }
    const Uuid id = request.id;
    pending_.emplace(id, Pending{plugin, session, std::move(done), nullptr, std::move(cancel),
                                 now_() + std::chrono::duration_cast<std::chrono::nanoseconds>(timeout)});
    // The entry must be in the map by now, because arm looks it up, and before send, so that an
    // answer arriving during the send finds it.
    arm(id, timeout);
    try {
        send();
    } catch (...) {
        // The plugin never got it, so there is nothing to tell it.
        finish(id, Outcome{std::nullopt, std::current_exception()});
    }
}

void PluginViewResourceBroker::arm(const Uuid& id, std::chrono::nanoseconds delay) {
    const auto it = pending_.find(id);
    // Without a scheduler function no timer is set, and the request waits for an answer or a
    // disconnect.
    if (it == pending_.end() || !scheduler_.after)
        return;
    std::weak_ptr<bool> alive = alive_;
    // At least a millisecond, so a deadline a hair away cannot spin.
    const auto wait =
        std::max(std::chrono::milliseconds(1), std::chrono::ceil<std::chrono::milliseconds>(delay));
    // The wait is rounded up to whole milliseconds: 1.2 ms left becomes 2 ms, so the timer does
    // not fire just short of the deadline.
    it->second.timer = scheduler_.after(wait, [this, alive, id] {
        if (alive.lock())
            expire(id);
    });
}

void PluginViewResourceBroker::expire(const Uuid& id) {
    const auto it = pending_.find(id);
    if (it == pending_.end())
        return;
    // The scheduler's timers may stand still while the computer sleeps; the boot
    // clock does not. A timer that fires early is set again for what is left.
    const auto left = it->second.deadline - now_();
    // If the timer fires with 4 s left on the boot clock, it is set again for 4 s. The old handle
    // is cleared because that timer has already run.
    if (left > std::chrono::nanoseconds::zero()) {
        it->second.timer = nullptr;
        arm(id, left);
        return;
    }
    it->second.timer = nullptr;
    abandon(id);
}

void PluginViewResourceBroker::abandon(const Uuid& id) {
    const auto it = pending_.find(id);
    if (it == pending_.end())
        return;
    // This is a copy, so the function stays alive even if the entry is removed while it runs. For
    // the same reason finish looks the id up again.
    const auto cancel = it->second.cancel;
    if (cancel)
        cancel();
    finish(id, Outcome{std::nullopt, std::make_exception_ptr(RequestCancelled())});
}

void PluginViewResourceBroker::finish(const Uuid& id, Outcome outcome) {
    const auto it = pending_.find(id);
    if (it == pending_.end())
        return;
    // The entry is taken out before done runs. A completion may then start a new request in the
    // freed place, and a second finish for the id finds nothing, so done runs at most once.
    Pending entry = std::move(it->second);
    pending_.erase(it);
    if (entry.timer)
        entry.timer();
    if (entry.done)
        entry.done(std::move(outcome));
}

void PluginViewResourceBroker::receive(const PluginViewResourceResult& result, const std::string& plugin,
                                       const Uuid& session) {
    const auto it = pending_.find(result.id);
    if (it == pending_.end())
        return;
    // An answer from another plugin or an earlier session throws and leaves the request pending,
    // so the right worker can still answer it.
    if (it->second.plugin != plugin || it->second.session != session)
        throw ModuleProblem(sessionMismatch);
    try {
        result.validate();
    } catch (...) {
        // The failure goes two ways: the requester gets it through its completion, and the caller
        // that passed on the answer gets it as an exception.
        const auto error = std::current_exception();
        finish(result.id, Outcome{std::nullopt, error});
        std::rethrow_exception(error);
    }
    if (result.error)
        finish(result.id, Outcome{std::nullopt, std::make_exception_ptr(ModuleProblem(*result.error))});
    else
        finish(result.id, Outcome{result, nullptr});
}

void PluginViewResourceBroker::disconnect(const std::string& plugin) {
    // The ids are collected first, since abandon erases entries and runs callbacks that may change
    // the map during the loop.
    std::vector<Uuid> ids;
    for (const auto& [id, entry] : pending_)
        if (entry.plugin == plugin)
            ids.push_back(id);
    for (const auto& id : ids)
        abandon(id);
}

} // namespace zand
