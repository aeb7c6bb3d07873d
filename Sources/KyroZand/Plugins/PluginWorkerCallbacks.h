#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "zand/PluginLines.h"
#include "zand/PluginMessage.h"

namespace kyrozand {

// Why a worker failed, for the log (the screen says "Plugin sent invalid data.",
// whatever it was): the message type when a line named one, the rule and the field.
using PluginWorkerFailure = zand::PluginLines::Refusal;

// What a plugin worker reports, from its own threads: one decoded message (with the
// bytes of its line), the end of the plugin, a failure (bad data, a failed write, a
// broken transport), or that the plugin could not be started at all (the platform's
// error, as the screen shows it; nothing else is reported then). Before each read the
// worker asks `mayRead`: while it says no, the worker reads nothing more until it is
// told to resume, and the plugin's writes wait.
struct PluginWorkerCallbacks {
    std::function<void(zand::PluginMessage, std::size_t bytes)> message;
    std::function<void()> exit;
    std::function<void(PluginWorkerFailure)> failure;
    std::function<void(std::string)> startFailed;
    std::function<bool()> mayRead;
};

// The callback slots, shared with the worker's threads. Clearing them is final: after
// `clear()` returns nothing is reported any more, apart from a report already under way.
// A report holds the slots it calls for its own length (one reference, not a copy of
// each callback: a plugin may report thousands of messages a second).
class PluginWorkerReports {
public:
    explicit PluginWorkerReports(PluginWorkerCallbacks callbacks)
        : callbacks_(std::make_shared<const PluginWorkerCallbacks>(std::move(callbacks))) {}

    void message(zand::PluginMessage message, std::size_t bytes) {
        if (const auto held = current(); held && held->message)
            held->message(std::move(message), bytes);
    }
    void exit() {
        if (const auto held = current(); held && held->exit)
            held->exit();
    }
    void failure(PluginWorkerFailure why) {
        if (const auto held = current(); held && held->failure)
            held->failure(std::move(why));
    }
    void startFailed(std::string sentence) {
        if (const auto held = current(); held && held->startFailed)
            held->startFailed(std::move(sentence));
    }
    // Without a slot (none set, or cleared by a stop) reading goes on: a stopped worker
    // drops what it reads.
    [[nodiscard]] bool mayRead() {
        const auto held = current();
        return !held || !held->mayRead || held->mayRead();
    }
    void clear() {
        std::lock_guard guard(lock_);
        callbacks_.reset();
    }

private:
    std::shared_ptr<const PluginWorkerCallbacks> current() {
        std::lock_guard guard(lock_);
        return callbacks_;
    }

    std::mutex lock_;
    std::shared_ptr<const PluginWorkerCallbacks> callbacks_;
};

} // namespace kyrozand
