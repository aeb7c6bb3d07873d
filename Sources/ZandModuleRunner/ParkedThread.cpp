/*
 * Hands one piece of work at a time to a waiting thread and blocks the caller until it is
 * finished. Both sides share the work pointer and two flags under one mutex, and a single
 * condition variable carries the wake-ups in both directions.
 */
#include "ParkedThread.h"

#include <system_error>

namespace zand::runner {

ParkedThread::~ParkedThread() {
    if (!thread_.joinable())
        return;
    {
        std::lock_guard guard(lock_);
        quit_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

bool ParkedThread::start() {
    if (thread_.joinable())
        return true;
    try {
        thread_ = std::thread([this] {
            std::unique_lock guard(lock_);
            for (;;) {
                // done_ stays true after a run, so the worker waits again rather than repeating
                // work whose pointer is not yet cleared.
                changed_.wait(guard, [this] { return quit_ || (work_ != nullptr && !done_); });
                if (quit_)
                    return;
                (*work_)();
                done_ = true;
                changed_.notify_all();
            }
        });
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

bool ParkedThread::run(const std::function<void()>& work) {
    if (!thread_.joinable())
        return false;
    std::unique_lock guard(lock_);
    work_ = &work;
    done_ = false;
    changed_.notify_all();
    changed_.wait(guard, [this] { return done_; });
    work_ = nullptr;
    return true;
}

bool runOnNewThread(const std::function<void()>& work) {
    try {
        std::thread thread(work);
        thread.join();
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

} // namespace zand::runner
