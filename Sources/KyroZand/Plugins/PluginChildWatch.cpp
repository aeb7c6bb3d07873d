#include "Plugins/PluginChildWatch.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include "Support/ChildOutputLog.h"
#include "Support/ChildProcess.h"

namespace kyrozand {

using Clock = std::chrono::steady_clock;

// Guarded by the reaper's lock.
struct PluginChildWatch::State {
    std::function<void()> exited;
    pid_t leader = 0;
    bool leaderEnded = false;
    bool terminateRequested = false;
    bool terminated = false;
    bool killed = false;
    std::optional<Clock::time_point> killAt;
    ChildProcess::Fd pidfd;
    std::unique_ptr<ChildOutputLog> errors;
};

namespace {

// The whole group: the leader is not reaped yet, so its id still names this group.
void signalGroup(const PluginChildWatch::State& state, int signal) {
    (void)::kill(-state.leader, signal);
}

// One thread follows every plugin process: it sleeps in one poll on all their pidfds
// and wakes only when one ends, when a termination is asked for, when a kill is due,
// or while an ended leader's group is told to end. A thread per plugin would cost a
// stack and an arena each for the same work.
class Reaper {
public:
    static Reaper& shared() {
        // Never destroyed: a process may still be followed while the program ends.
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
        return changed_.wait_for(guard, limit, [this] { return live_.empty(); });
    }

private:
    Reaper() { wake_.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)); }

    static void lower(int& timeout, long long milliseconds) {
        const int value = static_cast<int>(std::max<long long>(milliseconds, 0));
        if (timeout < 0 || value < timeout)
            timeout = value;
    }

    // Signals what is due and reaps the leaders whose groups are gone; the poll timeout.
    int step(std::vector<pollfd>& fds, std::vector<std::shared_ptr<PluginChildWatch::State>>& polled,
             std::vector<std::unique_ptr<ChildOutputLog>>& ended) {
        int timeout = -1;
        std::lock_guard guard(lock_);
        const auto now = Clock::now();
        fds.assign(1, pollfd{wake_.get(), POLLIN, 0});
        polled.clear();
        bool gone = false;
        for (auto it = live_.begin(); it != live_.end();) {
            auto& state = **it;
            if (state.terminateRequested && !state.terminated) {
                state.terminated = true;
                signalGroup(state, SIGTERM);
                state.killAt = now + PluginChildWatch::killDelay;
            }
            if (state.killAt && !state.killed && now >= *state.killAt) {
                signalGroup(state, SIGKILL);
                state.killed = true;
            }
            if (state.leaderEnded) {
                // Until the group is told to end, an ended leader's children are left
                // alone: its owner decides (and a watch that goes away ends them).
                if (state.killed || !PluginChildWatch::groupHasOthers(state.leader, state.leader)) {
                    (void)ChildProcess::reap(state.pidfd.get());
                    state.pidfd.reset();
                    if (state.errors)
                        ended.push_back(std::move(state.errors));
                    it = live_.erase(it);
                    gone = true;
                    continue;
                }
                if (state.terminated)
                    lower(timeout, PluginChildWatch::groupCheck.count());
            } else {
                // A leader that ended stays readable: it is no longer polled.
                fds.push_back(pollfd{state.pidfd.get(), POLLIN, 0});
                polled.push_back(*it);
            }
            if (state.killAt && !state.killed)
                lower(timeout, std::chrono::ceil<std::chrono::milliseconds>(*state.killAt - now).count());
            ++it;
        }
        if (gone)
            changed_.notify_all();
        return timeout;
    }

    void run() {
        std::vector<pollfd> fds;
        std::vector<std::shared_ptr<PluginChildWatch::State>> polled;
        for (;;) {
            std::vector<std::unique_ptr<ChildOutputLog>> ended;
            const int timeout = step(fds, polled, ended);
            for (const auto& errors : ended)
                errors->finish();
            ended.clear();
            if (::poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR)
                continue;
            if (fds[0].revents & POLLIN) {
                std::uint64_t count;
                (void)!::read(wake_.get(), &count, sizeof count);
            }
            std::vector<std::function<void()>> reports;
            {
                std::lock_guard guard(lock_);
                for (std::size_t i = 0; i < polled.size(); ++i) {
                    if (!(fds[i + 1].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)))
                        continue;
                    auto& state = *polled[i];
                    state.leaderEnded = true;
                    if (state.exited)
                        reports.push_back(std::move(state.exited));
                    state.exited = nullptr;
                }
            }
            for (const auto& report : reports)
                report();
        }
    }

    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<std::shared_ptr<PluginChildWatch::State>> live_;
    bool running_ = false;
    ChildProcess::Fd wake_;
};

// The process group of /proc/<pid>/stat and whether the process still runs.
std::optional<pid_t> runningGroup(const char* pid) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%s/stat", pid);
    const ChildProcess::Fd fd(::open(path, O_RDONLY | O_CLOEXEC));
    if (!fd.valid())
        return std::nullopt;
    char buffer[512];
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer - 1);
    if (n <= 0)
        return std::nullopt;
    buffer[n] = '\0';
    // "pid (name) state ppid pgrp ...": the name may hold anything, so it ends at the last ')'.
    const char* close = std::strrchr(buffer, ')');
    if (close == nullptr)
        return std::nullopt;
    char state = 0;
    int parent = 0, group = 0;
    if (std::sscanf(close + 1, " %c %d %d", &state, &parent, &group) != 3 || state == 'Z' || state == 'X')
        return std::nullopt;
    return static_cast<pid_t>(group);
}

} // namespace

bool PluginChildWatch::groupHasOthers(pid_t group, pid_t leader) {
    DIR* proc = ::opendir("/proc");
    // Without a way to look, the group counts as there: it is killed at the deadline.
    if (proc == nullptr)
        return true;
    bool found = false;
    while (const dirent* entry = ::readdir(proc)) {
        pid_t pid = 0;
        const char* name = entry->d_name;
        const auto [end, error] = std::from_chars(name, name + std::strlen(name), pid);
        if (error != std::errc() || *end != '\0' || pid == leader)
            continue;
        if (runningGroup(name) == group) {
            found = true;
            break;
        }
    }
    ::closedir(proc);
    return found;
}

bool PluginChildWatch::waitForAll(std::chrono::milliseconds limit) {
    return Reaper::shared().waitForAll(limit);
}

std::shared_ptr<PluginChildWatch> PluginChildWatch::watch(int pidfd, pid_t leader,
                                                          std::function<void()> exited,
                                                          std::unique_ptr<ChildOutputLog> errors) {
    auto state = std::make_shared<State>();
    state->pidfd.reset(pidfd);
    state->leader = leader;
    state->exited = std::move(exited);
    state->errors = std::move(errors);
    Reaper::shared().add(state);
    return std::shared_ptr<PluginChildWatch>(new PluginChildWatch(state));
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
    state_->exited = nullptr;
}

} // namespace kyrozand
