#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace kyrozand::testing {

// Holds every writing thread of a store before it writes, as a slow disk would, until
// opened; counts the writes and notes whether any ran on the main thread.
struct WriteGate {
    std::mutex lock;
    std::condition_variable opened;
    bool open = false;
    int writes = 0;
    bool onMainThread = false;
    const std::thread::id mainThread = std::this_thread::get_id();

    void pass() {
        std::unique_lock held(lock);
        ++writes;
        onMainThread = onMainThread || std::this_thread::get_id() == mainThread;
        opened.wait(held, [this] { return open; });
    }
    std::function<void()> hook() {
        return [this] { pass(); };
    }
    void release() {
        {
            const std::lock_guard held(lock);
            open = true;
        }
        opened.notify_all();
    }
    int count() {
        const std::lock_guard held(lock);
        return writes;
    }
};

} // namespace kyrozand::testing
