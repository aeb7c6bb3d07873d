#pragma once

// Pairs each image request a web view sends to a running plugin with the plugin's
// answer. Bounds what plugins hold open (128 requests, 48 per plugin), ends every
// waiting request exactly once, tells the plugin (through the caller's cancel action)
// when a request is abandoned, and takes an answer only from the plugin and session
// that were asked.
//
// Used on one thread (the application's main thread); it never reads a clock or
// starts a timer itself: both are handed in, so tests move time by hand.

#include <chrono>
#include <cstddef>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "zand/Json.h"
#include "zand/PluginViewResource.h"

namespace zand {

// The error of a request that was given up: its timeout passed, its caller went away
// or its plugin stopped.
class RequestCancelled : public std::exception {
public:
    [[nodiscard]] const char* what() const noexcept override { return "The request was cancelled."; }
};

// Runs work later on the owner's thread. `after` runs `fire` once after `delay`
// unless the action it returns is called first.
struct PluginScheduler {
    using Cancel = std::function<void()>;
    std::function<Cancel(std::chrono::milliseconds delay, std::function<void()> fire)> after;
};

class PluginViewResourceBroker {
public:
    static constexpr std::size_t maximumPending = 128;
    static constexpr std::size_t maximumPerPlugin = 48;
    static constexpr std::chrono::milliseconds timeout{15'000};
    static constexpr const char* queueFull = "Resource queue is full.";
    static constexpr const char* sessionMismatch = "Resource session mismatch.";

    // The time that bounds a request; it must keep counting while the computer
    // sleeps (CLOCK_BOOTTIME by default).
    using Now = std::function<std::chrono::nanoseconds()>;
    [[nodiscard]] static std::chrono::nanoseconds bootTime();

    // Exactly one of the two: the plugin's valid image answer, or the error.
    struct Outcome {
        std::optional<PluginViewResourceResult> result;
        std::exception_ptr error;
    };
    using Completion = std::function<void(Outcome)>;

    explicit PluginViewResourceBroker(PluginScheduler scheduler, Now now = &bootTime);
    ~PluginViewResourceBroker();
    PluginViewResourceBroker(const PluginViewResourceBroker&) = delete;
    PluginViewResourceBroker& operator=(const PluginViewResourceBroker&) = delete;

    [[nodiscard]] std::size_t count() const { return pending_.size(); }

    // Registers the request, calls `send` once (its exception ends the request with
    // that very error, without `cancel`), and later calls `done` exactly once. A
    // refusal ("Resource queue is full.") calls `done` at once, nothing sent or kept.
    // `cancel` runs only when the request is abandoned.
    void request(const PluginViewResourceRequest& request, const std::string& plugin, const Uuid& session,
                 const std::function<void()>& send, std::function<void()> cancel, Completion done);

    // An answer that arrived from `plugin` in `session`. Nothing pending under its id:
    // nothing happens. Another plugin or session: "Resource session mismatch." and the
    // request keeps waiting. An invalid answer ends the request with the validation
    // error and throws it too; an error answer ends it with the plugin's sentence.
    void receive(const PluginViewResourceResult& result, const std::string& plugin, const Uuid& session);

    // Abandons every pending request of the plugin, whatever its session.
    void disconnect(const std::string& plugin);

    // The waiting caller gave up: abandons the request (its cancel action runs).
    void abandon(const Uuid& id);

private:
    struct Pending {
        std::string plugin;
        Uuid session;
        Completion done;
        PluginScheduler::Cancel timer;
        std::function<void()> cancel;
        std::chrono::nanoseconds deadline;
    };

    void arm(const Uuid& id, std::chrono::nanoseconds delay);
    void expire(const Uuid& id);
    void finish(const Uuid& id, Outcome outcome);

    PluginScheduler scheduler_;
    Now now_;
    std::map<Uuid, Pending> pending_;
    // Timers hold this weakly, so one firing after the broker went does nothing.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace zand
