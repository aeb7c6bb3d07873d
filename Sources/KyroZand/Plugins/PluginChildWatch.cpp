#include "Plugins/PluginChildWatch.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <QDebug>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include "Plugins/PluginCgroup.h"
#include "Plugins/PluginLog.h"
#include "Plugins/PluginSessionScan.h"
#include "Support/ChildOutputLog.h"

namespace kyrozand {

using Clock = std::chrono::steady_clock;
using ChildProcess::Fd;

// Guarded by the reaper's lock.
struct PluginChildWatch::State {
    Reports reports;
    // Until the guard's first line: "started", or "failed <errno>".
    bool starting = true;
    Clock::time_point startBy;
    std::string startLine;
    std::string name; // the plugin executable's file name, for a failed start
    bool pluginEnded = false;
    bool terminateRequested = false;
    bool terminated = false;
    bool killed = false;
    std::optional<Clock::time_point> killAt;
    pid_t pid = 0; // the guard's, which is its plugin's session's id
    Fd pidfd;      // the guard
    Hold hold = Hold::pidNamespace;
    std::string cgroup; // with `Hold::cgroup`, its folder
    Fd lifeline;        // our end of the guard's socket pair
    std::unique_ptr<ChildOutputLog> errors;
};

namespace {

std::mutex guardLock;
std::string guardPath;

// One thread follows every guard: it sleeps in one poll on their pidfds and sockets and
// wakes only when a plugin or a guard ends, when a termination is asked for, or when a
// guard's grace runs out. A thread per plugin would cost a stack and an arena each for
// the same work.
class Reaper {
public:
    static Reaper& shared() {
        // Never destroyed: a guard may still be followed while the program ends.
        static Reaper* reaper = new Reaper;
        return *reaper;
    }

    void add(const std::shared_ptr<PluginChildWatch::State>& state) {
        {
            std::lock_guard guard(lock_);
            live_.push_back(state);
            if (!running_) {
                running_ = true;
                std::thread([this] { run(); }).detach();
            }
        }
        notify();
    }

    void notify() const {
        const std::uint64_t one = 1;
        (void)!::write(wake_.get(), &one, sizeof one);
    }

    std::mutex& lock() { return lock_; }

    bool waitForAll(std::chrono::milliseconds limit) {
        std::unique_lock guard(lock_);
        return changed_.wait_for(guard, limit, [this] { return live_.empty() && finishing_ == 0; });
    }

private:
    Reaper() { wake_.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)); }

    struct Polled {
        std::shared_ptr<PluginChildWatch::State> state;
        bool guard; // its pidfd; otherwise its socket
    };

    // The start failed: the guard is killed (one that failed ends itself; one that said
    // nothing in time is ended) and reaped when its pidfd says so, and the failure is the
    // one report of this plugin.
    static void startFailed(PluginChildWatch::State& state, int error,
                            std::vector<std::function<void()>>& reports) {
        state.starting = false;
        state.pluginEnded = true;
        if (!state.killed) {
            ChildProcess::sendSignal(state.pidfd.get(), SIGKILL);
            state.killed = true;
        }
        if (auto report = std::move(state.reports.startFailed))
            reports.push_back(
                [report = std::move(report),
                 text = std::string(std::system_error(error, std::generic_category(), state.name).what())] {
                    report(text);
                });
        state.reports = {};
    }

    // Reads what there is of the guard's first line, a byte at a time, so that an
    // "ended" right behind it stays for the next pass. `guardGone`: nothing more will come.
    static void readStart(PluginChildWatch::State& state, bool guardGone,
                          std::vector<std::function<void()>>& reports) {
        while (state.starting) {
            char c = 0;
            const ssize_t n = ::recv(state.lifeline.get(), &c, 1, MSG_DONTWAIT);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                if (guardGone)
                    startFailed(state, ECHILD, reports);
                return;
            }
            // The guard ended before saying anything: it could not be run as it should.
            if (n <= 0) {
                startFailed(state, n == 0 ? ECHILD : errno, reports);
                return;
            }
            if (c != '\n') {
                state.startLine += c;
                if (state.startLine.size() >= 64)
                    startFailed(state, EIO, reports);
                continue;
            }
            if (state.startLine == "started") {
                state.starting = false;
                if (state.reports.started)
                    reports.push_back(std::move(state.reports.started));
                state.reports.started = nullptr;
                return;
            }
            int error = EIO;
            if (state.startLine.starts_with("failed ")) {
                error = std::atoi(state.startLine.c_str() + 7);
                error = error > 0 ? error : EIO;
            }
            startFailed(state, error, reports);
        }
    }

    // Signals what is due; the poll timeout. A start that ran out of time is reported
    // into `reports`.
    int step(std::vector<pollfd>& fds, std::vector<Polled>& polled,
             std::vector<std::function<void()>>& reports) {
        int timeout = -1;
        std::lock_guard guard(lock_);
        const auto now = Clock::now();
        fds.assign(1, pollfd{wake_.get(), POLLIN, 0});
        polled.clear();
        for (const auto& entry : live_) {
            auto& state = *entry;
            if (state.starting) {
                if (now >= state.startBy) {
                    startFailed(state, ETIMEDOUT, reports);
                } else {
                    const auto left =
                        std::chrono::ceil<std::chrono::milliseconds>(state.startBy - now).count();
                    timeout =
                        timeout < 0 ? static_cast<int>(left) : std::min(timeout, static_cast<int>(left));
                }
            }
            if (state.terminateRequested && !state.terminated) {
                state.terminated = true;
                // The guard passes it on to every process of the plugin and kills them
                // 2 s later.
                ChildProcess::sendSignal(state.pidfd.get(), SIGTERM);
                state.killAt = now + PluginChildWatch::killDelay + PluginChildWatch::guardGrace;
            }
            if (state.killAt && !state.killed && now >= *state.killAt) {
                ChildProcess::sendSignal(state.pidfd.get(), SIGKILL);
                state.killed = true;
            }
            if (state.killAt && !state.killed) {
                const auto left = std::chrono::ceil<std::chrono::milliseconds>(*state.killAt - now).count();
                const int value = static_cast<int>(std::max<long long>(left, 0));
                timeout = timeout < 0 ? value : std::min(timeout, value);
            }
            fds.push_back(pollfd{state.pidfd.get(), POLLIN, 0});
            polled.push_back({entry, true});
            // Once the plugin's end is known, its socket says nothing more.
            if (!state.pluginEnded) {
                fds.push_back(pollfd{state.lifeline.get(), POLLIN, 0});
                polled.push_back({entry, false});
            }
        }
        return timeout;
    }

    void run() {
        std::vector<pollfd> fds;
        std::vector<Polled> polled;
        for (;;) {
            std::vector<std::function<void()>> reports;
            const int timeout = step(fds, polled, reports);
            for (const auto& report : reports)
                report();
            reports.clear();
            if (::poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR)
                continue;
            if (fds[0].revents & POLLIN) {
                std::uint64_t count;
                (void)!::read(wake_.get(), &count, sizeof count);
            }
            std::vector<std::shared_ptr<PluginChildWatch::State>> guardsEnded;
            {
                std::lock_guard guard(lock_);
                // Sockets before pidfds: a plugin's "ended" comes before its guard's end.
                for (const bool guardPass : {false, true})
                    for (std::size_t i = 0; i < polled.size(); ++i) {
                        auto& [entry, isGuard] = polled[i];
                        if (isGuard != guardPass ||
                            !(fds[i + 1].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)))
                            continue;
                        auto& state = *entry;
                        if (state.starting) {
                            readStart(state, isGuard, reports);
                            if (!isGuard || state.starting)
                                continue;
                        }
                        if (!isGuard) {
                            // Once the start failed, its socket says nothing more.
                            if (state.pluginEnded)
                                continue;
                            // "ended", or the guard's end of file: either way the plugin is over.
                            char buffer[64];
                            const ssize_t n =
                                ::recv(state.lifeline.get(), buffer, sizeof buffer, MSG_DONTWAIT);
                            if (n < 0 && (errno == EAGAIN || errno == EINTR))
                                continue;
                        } else {
                            // Reaped once its session is ended below; until then it is
                            // not followed again.
                            guardsEnded.push_back(entry);
                            ++finishing_;
                            std::erase(live_, entry);
                        }
                        if (!state.pluginEnded) {
                            state.pluginEnded = true;
                            if (state.reports.exited)
                                reports.push_back(std::move(state.reports.exited));
                            state.reports.exited = nullptr;
                        }
                    }
            }
            for (const auto& report : reports)
                report();
            finish(guardsEnded);
        }
    }

    // A guard has ended: by itself once nothing its plugin started was left, or killed
    // (by the plugin or a person, or here when it did not finish a stop in time). The
    // first process of a namespace ends only once the kernel has ended everything in
    // it. A cgroup is killed here; and a session, as far as a scan finds it: the
    // guard's unreaped end keeps the session's id from being taken, so what is left of
    // the session is exactly that session's, and is ended before the guard is reaped.
    void finish(const std::vector<std::shared_ptr<PluginChildWatch::State>>& guards) {
        if (guards.empty())
            return;
        for (const auto& state : guards) {
            int killed = 0;
            if (state->hold == PluginChildWatch::Hold::cgroup) {
                const auto left = PluginCgroup::members(state->cgroup);
                if (!left.empty() && PluginCgroup::kill(state->cgroup))
                    killed += static_cast<int>(left.size());
                (void)PluginCgroup::remove(state->cgroup, PluginChildWatch::guardGrace);
            }
            if (state->hold != PluginChildWatch::Hold::pidNamespace)
                killed += PluginSessionScan::endSession(state->pid);
            if (killed > 0)
                qWarning().noquote() << PluginLog::sanitized(
                    QStringLiteral("KyroZand: the guard of plugin program %1 ended before its session; "
                                   "%2 of the session's processes were killed")
                        .arg(QString::fromStdString(state->name), QString::number(killed)));
            std::unique_ptr<ChildOutputLog> errors;
            {
                std::lock_guard guard(lock_);
                (void)ChildProcess::reap(state->pidfd.get());
                state->pidfd.reset();
                state->lifeline.reset();
                errors = std::move(state->errors);
                --finishing_;
            }
            if (errors)
                errors->finish();
        }
        // Once all of them are reaped: the program's end waits for this.
        std::lock_guard guard(lock_);
        changed_.notify_all();
    }

    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<std::shared_ptr<PluginChildWatch::State>> live_;
    // Guards that have ended, whose sessions are being ended before they are reaped.
    std::size_t finishing_ = 0;
    bool running_ = false;
    Fd wake_;
};

} // namespace

namespace {

// Said once a run, when plugins are held less tightly than a namespace would hold them:
// the reason is the system's, the same for every plugin.
void tellHold(PluginChildWatch::Hold hold, const std::string& namespaceRefused,
              const std::string& cgroupRefused) {
    static std::once_flag cgroupOnce, sessionOnce;
    const QString refused = QString::fromStdString(namespaceRefused);
    if (hold == PluginChildWatch::Hold::cgroup)
        std::call_once(cgroupOnce, [&] {
            qWarning().noquote() << PluginLog::sanitized(
                QStringLiteral(
                    "KyroZand: plugins run in a cgroup of their own, not in a process-id namespace "
                    "(the kernel refused a user namespace: %1); a plugin process that moves itself "
                    "out of its cgroup can outlive the plugin")
                    .arg(refused));
        });
    else
        std::call_once(sessionOnce, [&] {
            qWarning().noquote() << PluginLog::sanitized(
                QStringLiteral(
                    "KyroZand: plugins run without a process-id namespace or a cgroup of their own "
                    "(the kernel refused a user namespace: %1; %2); their processes are ended by "
                    "scanning their sessions, and one that leaves its session, or whose guard is "
                    "killed, can outlive the plugin")
                    .arg(refused, QString::fromStdString(cgroupRefused)));
        });
}

} // namespace

std::string PluginChildWatch::guardProgram() {
    {
        std::lock_guard guard(guardLock);
        if (!guardPath.empty())
            return guardPath;
    }
    std::error_code error;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    return (self.parent_path() / "../libexec/kyrozand/kyrozand-plugin-guard").lexically_normal().string();
}

void PluginChildWatch::setGuardProgram(std::string path) {
    std::lock_guard guard(guardLock);
    guardPath = std::move(path);
}

std::shared_ptr<PluginChildWatch> PluginChildWatch::start(ChildProcess::SpawnRequest request, Reports reports,
                                                          std::unique_ptr<ChildOutputLog> errors) {
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
        throw std::system_error(errno, std::generic_category());
    Fd ours(pair[0]), theirs(pair[1]);
    const std::string guard = guardProgram();
    ChildProcess::SpawnRequest guarded = std::move(request);
    std::vector<std::string> arguments{guard, guarded.executable};
    arguments.insert(arguments.end(), guarded.arguments.begin(), guarded.arguments.end());
    guarded.executable = guard;
    guarded.arguments = std::move(arguments);
    guarded.descriptor3 = theirs.get();
    // No signal meant for our terminal or process group reaches the guard.
    guarded.newSession = true;
    Hold hold = Hold::pidNamespace;
    std::string cgroup;
    guarded.newPidNamespace = true;
    ChildProcess::SpawnFailure failure = ChildProcess::SpawnFailure::none;
    pid_t pid = ChildProcess::spawn(guarded, &failure);
    int spawnError = errno;
    if (pid < 0 && failure == ChildProcess::SpawnFailure::containment) {
        // The kernel refuses user namespaces here (a setting, a security module, a
        // limit): a cgroup of the plugin's own, where the user may make one; else its
        // session alone.
        const std::string namespaceRefused = std::strerror(spawnError);
        guarded.newPidNamespace = false;
        std::string cgroupRefused;
        cgroup = PluginCgroup::make(&cgroupRefused);
        if (!cgroup.empty()) {
            const Fd procs(::open((cgroup + "/cgroup.procs").c_str(), O_WRONLY | O_CLOEXEC));
            failure = ChildProcess::SpawnFailure::containment;
            spawnError = errno;
            if (procs.valid()) {
                guarded.cgroupProcs = procs.get();
                pid = ChildProcess::spawn(guarded, &failure);
                spawnError = errno;
                guarded.cgroupProcs = ChildProcess::nullDevice;
            }
            if (pid < 0) {
                if (failure == ChildProcess::SpawnFailure::containment)
                    cgroupRefused = "the kernel refused to move a process into " + cgroup + ": " +
                                    std::strerror(spawnError);
                (void)PluginCgroup::remove(cgroup, std::chrono::milliseconds(0));
                cgroup.clear();
            }
        }
        hold = pid >= 0 ? Hold::cgroup : Hold::session;
        if (pid < 0 && failure == ChildProcess::SpawnFailure::containment) {
            pid = ChildProcess::spawn(guarded, &failure);
            spawnError = errno;
        }
        if (pid >= 0)
            tellHold(hold, namespaceRefused, cgroupRefused);
    }
    theirs.reset();
    if (errors)
        errors->closeChildEnd();
    const int pidfd = pid < 0 ? -1 : ChildProcess::openPidfd(pid);
    if (pidfd < 0) {
        if (pid >= 0)
            spawnError = errno;
        if (!cgroup.empty())
            (void)PluginCgroup::remove(cgroup, guardGrace);
        throw std::system_error(spawnError, std::generic_category(), guard);
    }
    auto state = std::make_shared<State>();
    state->pid = pid;
    state->pidfd.reset(pidfd);
    state->hold = hold;
    state->cgroup = std::move(cgroup);
    // The guard's word on the start is read by the watching thread: the caller may be
    // the main thread, and a guard on a loaded machine or a slow file system, or a hung
    // one, must not hold it.
    state->startBy = Clock::now() + startLimit;
    state->name = std::filesystem::path(guarded.arguments[1]).filename().string();
    ChildProcess::setNonBlocking(ours.get());
    state->lifeline = std::move(ours);
    state->reports = std::move(reports);
    state->errors = std::move(errors);
    Reaper::shared().add(state);
    return std::shared_ptr<PluginChildWatch>(new PluginChildWatch(state));
}

bool PluginChildWatch::waitForAll(std::chrono::milliseconds limit) {
    return Reaper::shared().waitForAll(limit);
}

PluginChildWatch::~PluginChildWatch() {
    terminate();
}

void PluginChildWatch::terminate() {
    Reaper& reaper = Reaper::shared();
    {
        std::lock_guard guard(reaper.lock());
        if (state_->terminateRequested || !state_->pidfd.valid())
            return;
        state_->terminateRequested = true;
    }
    reaper.notify();
}

void PluginChildWatch::forget() {
    std::lock_guard guard(Reaper::shared().lock());
    state_->reports = {};
}

} // namespace kyrozand
