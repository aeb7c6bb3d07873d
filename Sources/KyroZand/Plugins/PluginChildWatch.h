#pragma once

// Starts one plugin process under a guard of its own (kyrozand-plugin-guard in libexec)
// and follows it, on the one thread that follows them all and outlives whoever started
// them. The plugin's end is reported once. A termination request ends every process the
// plugin started: SIGTERM to each, SIGKILL 2 s later to those left; this holds also when
// the plugin has ended before, because what it started may still run.
//
// The guard does the ending: every process the plugin starts descends from it, and it
// holds the one end of a socket pair whose other end only this program holds. When the
// program dies, however (a crash, SIGKILL, the out-of-memory killer), the guard sees the
// end of that socket and ends the plugin's processes itself. A parent-death signal would
// not do: it follows the thread that started the child, not the program.
//
// What holds the plugin's processes when the guard itself is gone (killed by a person,
// or here when it did not finish a stop in time) is the kernel's, where it can be:
//   - The guard is the first process of a process-id namespace of its own, in a user
//     namespace that maps only the user's own ids, to themselves. Nothing the plugin
//     starts can leave it; the plugin cannot signal the guard, nor any process outside;
//     and the guard's end, however it comes, is the kernel's kill of everything left in
//     the namespace, done before the guard's end is told here.
//   - Where the kernel refuses user namespaces (a setting such as Debian's
//     kernel.unprivileged_userns_clone, a security module, a limit): a cgroup of its
//     own, killed at once with "cgroup.kill" (PluginCgroup), where the user may make one.
//   - Else the guard's session, ended by scanning /proc (PluginSessionScan).
// A fallback is said once a run in the log. A killed guard's cgroup or session is ended
// here before the guard is reaped (its unreaped end keeps the session's id from being
// taken meanwhile), and a line in the log says so when anything was left.

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include <sys/types.h>

#include "Support/ChildProcess.h"

namespace kyrozand {

class ChildOutputLog;

class PluginChildWatch {
public:
    // What holds the processes of a plugin whose guard is gone.
    enum class Hold { pidNamespace, cgroup, session };

    static constexpr std::chrono::milliseconds killDelay{2000};
    // Past the kill, the time the guard has to be done before it is killed itself (a
    // guard that does not end is broken, and only then would a process be left).
    static constexpr std::chrono::milliseconds guardGrace{3000};
    // The longest the guard takes to say whether the plugin runs.
    static constexpr std::chrono::milliseconds startLimit{10000};

    // What the watching thread reports of one plugin, each at most once: `started` when
    // the guard says the plugin runs, then `exited` when it has ended; or instead of both
    // `startFailed`, with the platform's error as "<executable's file name>: <reason>",
    // when the guard says the plugin could not run, ends without a word, or says nothing
    // within `startLimit` (it is killed then).
    struct Reports {
        std::function<void()> started;
        std::function<void()> exited;
        std::function<void(const std::string& error)> startFailed;
    };

    // Starts `request` (the plugin's executable, argv, environment, streams and folder)
    // under its guard, in the session the guard leads, and returns at once: the guard's word on
    // the start arrives later, on the watching thread. `errors`, the drain of the
    // plugin's standard error, is ended with the plugin's processes: no thread of ours
    // outlives what it drains. Throws std::system_error with the platform's error only
    // when the guard itself cannot be started.
    [[nodiscard]] static std::shared_ptr<PluginChildWatch>
    start(ChildProcess::SpawnRequest request, Reports reports,
          std::unique_ptr<ChildOutputLog> errors = nullptr);
    // A watch that goes away ends the plugin's processes, as `terminate()` does.
    ~PluginChildWatch();

    // SIGTERM to the plugin's processes now, SIGKILL after `killDelay` to those left.
    // Repeats do nothing more.
    void terminate();
    // Stops every report; the processes are still followed.
    void forget();

    // Time enough for every guard asked to terminate to be done: its kill, its grace, and
    // the watching thread's own end of the session after it.
    static constexpr std::chrono::milliseconds finishLimit{killDelay + guardGrace +
                                                           std::chrono::milliseconds(5000)};

    // Waits until every guard is gone and reaped, at most `limit`; whether all were. A
    // guard is reaped only once nothing its plugin started is left, so when this returns
    // true no process of any plugin runs. The program's end waits for it (up to
    // `finishLimit`), so a plugin that ignores SIGTERM, or stops or kills its guard, is
    // still ended before the program returns.
    static bool waitForAll(std::chrono::milliseconds limit);

    // The guard program: "<folder of the executable>/../libexec/kyrozand/
    // kyrozand-plugin-guard" unless set (a test or benchmark of the build tree sets it).
    [[nodiscard]] static std::string guardProgram();
    static void setGuardProgram(std::string path);

    struct State;

private:
    explicit PluginChildWatch(std::shared_ptr<State> state) : state_(std::move(state)) {}
    std::shared_ptr<State> state_;
};

} // namespace kyrozand
