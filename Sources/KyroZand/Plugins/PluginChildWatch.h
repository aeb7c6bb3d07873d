#pragma once

// Follows one plugin process and the process group it leads, from its start until the
// group is gone, on the one thread that follows them all and outlives whoever started
// them. The leader's end is reported once. A termination request sends SIGTERM to the
// whole group and SIGKILL to it 2 s later unless the group is gone by then; this holds
// also when the leader has ended before, because what it started may still run.
//
// The leader is reaped only once its group is empty or killed: until then its process
// id stays taken, so the group's id can never name another program's group.

#include <chrono>
#include <functional>
#include <memory>

#include <sys/types.h>

namespace kyrozand {

class ChildOutputLog;

class PluginChildWatch {
public:
    static constexpr std::chrono::milliseconds killDelay{2000};
    // How often a group whose leader has ended is looked at while it is told to end.
    static constexpr std::chrono::milliseconds groupCheck{50};

    // Takes over `pidfd` of the process `leader`, which leads a process group (a session)
    // of its own; the pidfd is closed once the leader is reaped. `exited` runs on the
    // watching thread when the leader has ended. `errors`, the drain of the group's
    // standard error, is ended with the group: no thread of ours outlives what it drains.
    [[nodiscard]] static std::shared_ptr<PluginChildWatch>
    watch(int pidfd, pid_t leader, std::function<void()> exited,
          std::unique_ptr<ChildOutputLog> errors = nullptr);
    // A watch that goes away ends its group, as `terminate()` does.
    ~PluginChildWatch();

    // SIGTERM to the group now, SIGKILL to it after `killDelay` unless it is gone.
    // Repeats do nothing more.
    void terminate();
    // Stops reporting the end; the group is still followed.
    void forget();

    // Waits until every watched group is gone (its leader reaped), at most `limit`;
    // whether all were. The program's end uses it, so a plugin that ignores SIGTERM is
    // still killed.
    static bool waitForAll(std::chrono::milliseconds limit);

    // Whether a process other than `leader` is still in the process group `group`
    // (a zombie is not).
    [[nodiscard]] static bool groupHasOthers(pid_t group, pid_t leader);

    struct State;

private:
    explicit PluginChildWatch(std::shared_ptr<State> state) : state_(std::move(state)) {}
    std::shared_ptr<State> state_;
};

} // namespace kyrozand
