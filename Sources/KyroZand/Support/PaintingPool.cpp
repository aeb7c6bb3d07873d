#include "Support/PaintingPool.h"

#include <QThreadPool>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>

namespace kyrozand::PaintingPool {

namespace {

// Every thread's first task waits here until all have arrived, so that each runs on a
// thread of its own: the pool must start one per task.
struct Roll {
    std::mutex mutex;
    std::condition_variable arrived;
    int count = 0;
    bool released = false;
};

constexpr int kMostThreads = 4;
// Threads that start come within milliseconds; the rest did not start at all.
constexpr auto kStartDeadline = std::chrono::seconds(5);

} // namespace

bool prepare() {
    QThreadPool* pool = QThreadPool::globalInstance();
    pool->setExpiryTimeout(-1);
    // Pieces beyond the pool's threads wait their turn; more than a few threads would
    // only be kept for nothing on a machine with many cores.
    pool->setMaxThreadCount(std::clamp(pool->maxThreadCount(), 1, kMostThreads));
    const int wanted = pool->maxThreadCount();
    auto roll = std::make_shared<Roll>();
    for (int i = 0; i < wanted; ++i)
        pool->start([roll, wanted] {
            std::unique_lock lock(roll->mutex);
            ++roll->count;
            roll->arrived.notify_all();
            roll->arrived.wait(lock, [&] { return roll->released || roll->count >= wanted; });
        });
    std::unique_lock lock(roll->mutex);
    roll->arrived.wait_for(lock, kStartDeadline, [&] { return roll->count >= wanted; });
    const int started = roll->count;
    roll->released = true;
    roll->arrived.notify_all();
    if (started == wanted)
        return true;
    // A thread that failed to start stays counted as busy with its task, which never
    // runs, so the pool's limit is already at the threads it holds: work waits for a
    // running thread instead of going to another start that may fail.
    std::fprintf(stderr, "KyroZand: only %d of %d painting threads could start\n", started, wanted);
    std::fflush(stderr);
    return started > 0;
}

} // namespace kyrozand::PaintingPool
