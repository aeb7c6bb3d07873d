#pragma once

// Follows one plugin process from its start until it is reaped, on the one thread that
// follows them all and outlives whoever started them: the process's end is reported
// once, and a termination request becomes SIGKILL when the process is still there 2 s
// later. The signals go through the process's pidfd, so a reused process id is never
// hit.

#include <chrono>
#include <functional>
#include <memory>

namespace kyrozand {

class PluginChildWatch {
public:
    static constexpr std::chrono::milliseconds killDelay{2000};

    // Takes over `pidfd` (closed once the process is reaped). `exited` runs on the
    // watching thread after the process has ended and been reaped.
    [[nodiscard]] static std::shared_ptr<PluginChildWatch> watch(int pidfd, std::function<void()> exited);
    ~PluginChildWatch();

    // SIGTERM now, SIGKILL after `killDelay` unless the process has ended. Repeats do
    // nothing more.
    void terminate();
    // Stops reporting the end; the process is still reaped.
    void forget();

    // Waits until every watched process has been reaped, at most `limit`; whether all
    // were. The program's end uses it, so a plugin that ignores SIGTERM is still killed.
    static bool waitForAll(std::chrono::milliseconds limit);

    struct State;

private:
    explicit PluginChildWatch(std::shared_ptr<State> state) : state_(std::move(state)) {}
    std::shared_ptr<State> state_;
};

} // namespace kyrozand
