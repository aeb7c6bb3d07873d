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

// What a plugin worker reports, from its own threads: one decoded message, the end of
// the plugin, a failure (bad data, a failed write, a broken transport), or that the
// plugin could not be started at all (the platform's error, as the screen shows it;
// nothing else is reported then).
struct PluginWorkerCallbacks {
    std::function<void(zand::PluginMessage)> message;
    std::function<void()> exit;
    std::function<void(PluginWorkerFailure)> failure;
    std::function<void(std::string)> startFailed;
};

// The callback slots, shared with the worker's threads. Clearing them is final: after
// `clear()` returns nothing is reported any more, apart from a report already under way.
class PluginWorkerReports {
public:
    explicit PluginWorkerReports(PluginWorkerCallbacks callbacks) : callbacks_(std::move(callbacks)) {}

    void message(zand::PluginMessage message) {
        if (auto call = take(&PluginWorkerCallbacks::message))
            call(std::move(message));
    }
    void exit() {
        if (auto call = take(&PluginWorkerCallbacks::exit))
            call();
    }
    void failure(PluginWorkerFailure why) {
        if (auto call = take(&PluginWorkerCallbacks::failure))
            call(std::move(why));
    }
    void startFailed(std::string sentence) {
        if (auto call = take(&PluginWorkerCallbacks::startFailed))
            call(std::move(sentence));
    }
    void clear() {
        std::lock_guard guard(lock_);
        callbacks_ = {};
    }

private:
    template <class Slot> Slot take(Slot PluginWorkerCallbacks::*slot) {
        std::lock_guard guard(lock_);
        return callbacks_.*slot;
    }

    std::mutex lock_;
    PluginWorkerCallbacks callbacks_;
};

} // namespace kyrozand
