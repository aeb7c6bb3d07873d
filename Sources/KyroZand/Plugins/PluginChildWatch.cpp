#include "Plugins/PluginChildWatch.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include "Support/ChildProcess.h"

namespace kyrozand {

using Clock = std::chrono::steady_clock;

// Guarded by the reaper's lock.
struct PluginChildWatch::State {
    std::function<void()> exited;
    bool terminateRequested = false;
    bool terminated = false;
    bool killed = false;
    std::optional<Clock::time_point> killAt;
    ChildProcess::Fd pidfd;
};

namespace {

// One thread follows every plugin process: it sleeps in one poll on all their pidfds
// and wakes only when one ends, when a termination is asked for, or when a kill is
// due. A thread per plugin would cost a stack and an arena each for the same work.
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

    void run() {
        std::vector<pollfd> fds;
        std::vector<std::shared_ptr<PluginChildWatch::State>> polled;
        for (;;) {
            int timeout = -1;
            {
                std::lock_guard guard(lock_);
                const auto now = Clock::now();
                fds.assign(1, pollfd{wake_.get(), POLLIN, 0});
                polled.clear();
                for (const auto& state : live_) {
                    if (state->terminateRequested && !state->terminated) {
                        state->terminated = true;
                        ChildProcess::sendSignal(state->pidfd.get(), SIGTERM);
                        state->killAt = now + PluginChildWatch::killDelay;
                    }
                    if (state->killAt && !state->killed) {
                        const auto left = std::chrono::ceil<std::chrono::milliseconds>(*state->killAt - now);
                        if (left.count() <= 0) {
                            ChildProcess::sendSignal(state->pidfd.get(), SIGKILL);
                            state->killed = true;
                        } else if (timeout < 0 || left.count() < timeout) {
                            timeout = static_cast<int>(left.count());
                        }
                    }
                    fds.push_back(pollfd{state->pidfd.get(), POLLIN, 0});
                    polled.push_back(state);
                }
            }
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
                    const auto& state = polled[i];
                    (void)ChildProcess::reap(state->pidfd.get());
                    state->pidfd.reset();
                    if (state->exited)
                        reports.push_back(std::move(state->exited));
                    state->exited = nullptr;
                    std::erase(live_, state);
                }
            }
            for (const auto& report : reports)
                report();
            if (!reports.empty())
                changed_.notify_all();
        }
    }

    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<std::shared_ptr<PluginChildWatch::State>> live_;
    bool running_ = false;
    ChildProcess::Fd wake_;
};

} // namespace

bool PluginChildWatch::waitForAll(std::chrono::milliseconds limit) {
    return Reaper::shared().waitForAll(limit);
}

std::shared_ptr<PluginChildWatch> PluginChildWatch::watch(int pidfd, std::function<void()> exited) {
    auto state = std::make_shared<State>();
    state->pidfd.reset(pidfd);
    state->exited = std::move(exited);
    Reaper::shared().add(state);
    return std::shared_ptr<PluginChildWatch>(new PluginChildWatch(state));
}

PluginChildWatch::~PluginChildWatch() = default;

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
