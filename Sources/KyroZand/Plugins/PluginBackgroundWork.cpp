#include "Plugins/PluginBackgroundWork.h"

namespace kyrozand {

PluginBackgroundWork::PluginBackgroundWork(QObject* parent) : QObject(parent) {
    // One piece runs at a time in practice; a second thread lets new work start while
    // work that ran out of time winds down.
    pool_.setMaxThreadCount(2);
    // Work comes in bursts (a scan at start, a launch); idle threads must not linger
    // and wake up only to expire.
    pool_.setExpiryTimeout(0);
}

PluginBackgroundWork::~PluginBackgroundWork() {
    pool_.clear();
    for (const auto& weak : jobs_)
        if (const auto job = weak.lock())
            job->cancelled.store(true);
    pool_.waitForDone();
}

void PluginBackgroundWork::remember(const std::shared_ptr<Job>& job) {
    std::erase_if(jobs_, [](const std::weak_ptr<Job>& weak) { return weak.expired(); });
    jobs_.push_back(job);
}

} // namespace kyrozand
