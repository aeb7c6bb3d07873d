#include "Plugins/PluginChildWatch.h"

#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <optional>
#include <thread>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include "Support/ChildProcess.h"

namespace kyrozand {

struct PluginChildWatch::State {
    std::mutex lock;
    std::function<void()> exited;
    bool terminateRequested = false;
    ChildProcess::Fd pidfd;
    ChildProcess::Fd wake;

    void notify() const {
        const std::uint64_t one = 1;
        (void)!::write(wake.get(), &one, sizeof one);
    }
};

namespace {

// How many processes are watched and not yet reaped, across all watches.
std::mutex liveLock;
std::condition_variable liveChanged;
int live = 0;

void follow(const std::shared_ptr<PluginChildWatch::State>& state) {
    using Clock = std::chrono::steady_clock;
    std::optional<Clock::time_point> killAt;
    bool killed = false;
    bool terminated = false;
    for (;;) {
        {
            std::lock_guard guard(state->lock);
            if (state->terminateRequested && !terminated) {
                terminated = true;
                ChildProcess::sendSignal(state->pidfd.get(), SIGTERM);
                killAt = Clock::now() + PluginChildWatch::killDelay;
            }
        }
        int timeout = -1;
        if (killAt && !killed) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(*killAt - Clock::now()).count();
            if (left <= 0) {
                ChildProcess::sendSignal(state->pidfd.get(), SIGKILL);
                killed = true;
            } else {
                timeout = static_cast<int>(left);
            }
        }
        pollfd fds[2] = {{state->pidfd.get(), POLLIN, 0}, {state->wake.get(), POLLIN, 0}};
        const int ready = ::poll(fds, 2, timeout);
        if (ready < 0 && errno != EINTR)
            break;
        if (fds[1].revents & POLLIN) {
            std::uint64_t count;
            (void)!::read(state->wake.get(), &count, sizeof count);
        }
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR))
            break;
    }
    (void)ChildProcess::reap(state->pidfd.get());
    std::function<void()> exited;
    {
        std::lock_guard guard(state->lock);
        exited = std::move(state->exited);
        state->pidfd.reset();
    }
    if (exited)
        exited();
    {
        std::lock_guard guard(liveLock);
        --live;
    }
    liveChanged.notify_all();
}

} // namespace

bool PluginChildWatch::waitForAll(std::chrono::milliseconds limit) {
    std::unique_lock guard(liveLock);
    return liveChanged.wait_for(guard, limit, [] { return live == 0; });
}

std::shared_ptr<PluginChildWatch> PluginChildWatch::watch(int pidfd, std::function<void()> exited) {
    auto state = std::make_shared<State>();
    state->pidfd.reset(pidfd);
    state->wake.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    state->exited = std::move(exited);
    {
        std::lock_guard guard(liveLock);
        ++live;
    }
    std::thread([state] { follow(state); }).detach();
    return std::shared_ptr<PluginChildWatch>(new PluginChildWatch(state));
}

PluginChildWatch::~PluginChildWatch() = default;

void PluginChildWatch::terminate() {
    {
        std::lock_guard guard(state_->lock);
        if (state_->terminateRequested)
            return;
        state_->terminateRequested = true;
    }
    state_->notify();
}

void PluginChildWatch::forget() {
    std::lock_guard guard(state_->lock);
    state_->exited = nullptr;
}

} // namespace kyrozand
