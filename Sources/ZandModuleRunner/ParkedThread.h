#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace zand::runner {

// A thread started at one point of the lockdown and kept waiting, so that work can
// later run on a thread that existed at that point (where the engine starts its own
// threads), not only on one started afterwards.
class ParkedThread {
public:
    ParkedThread() = default;
    ~ParkedThread();
    ParkedThread(const ParkedThread&) = delete;
    ParkedThread& operator=(const ParkedThread&) = delete;

    // False when no thread could be started.
    bool start();
    [[nodiscard]] bool running() const { return thread_.joinable(); }

    // Runs `work` on the parked thread and waits for it; false when there is none.
    bool run(const std::function<void()>& work);

private:
    std::thread thread_;
    std::mutex lock_;
    std::condition_variable changed_;
    const std::function<void()>* work_ = nullptr;
    bool done_ = false;
    bool quit_ = false;
};

// Runs `work` on a thread started now and waits for it; false when no thread could
// be started.
bool runOnNewThread(const std::function<void()>& work);

} // namespace zand::runner
