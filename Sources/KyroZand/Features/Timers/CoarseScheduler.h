#pragma once

#include "Support/MainScheduler.h"

namespace kyrozand {

// Main-thread waits that may come a little late (up to 5 % of the wait), so the
// system can group wake-ups: for repeating ticks, never for an end that must be met.
class CoarseScheduler final : public MainScheduler {
public:
    [[nodiscard]] std::unique_ptr<ScheduledWork> after(std::chrono::milliseconds delay,
                                                       std::function<void()> work) override;

    [[nodiscard]] static CoarseScheduler& system();
};

} // namespace kyrozand
