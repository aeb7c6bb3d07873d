#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "Support/OffThreadRead.h"

namespace kyrozand::testing {

// Holds every reading started off the main thread while it lives (a store's file, a
// note's count) at its first step, until `letGo()`; a reading started before it is not
// held. Lets go on the way out.
class HeldReadings {
public:
    HeldReadings() {
        OffThreadRead::setBeforeEachRead([state = state_] {
            std::unique_lock guard(state->lock);
            ++state->arrived;
            state->reader = std::this_thread::get_id();
            state->changed.notify_all();
            state->changed.wait(guard, [&] { return state->open; });
        });
    }
    ~HeldReadings() {
        OffThreadRead::setBeforeEachRead({});
        letGo();
    }
    HeldReadings(const HeldReadings&) = delete;
    HeldReadings& operator=(const HeldReadings&) = delete;

    void letGo() {
        const std::lock_guard guard(state_->lock);
        state_->open = true;
        state_->changed.notify_all();
    }
    // Readings that have reached the hold (and passed it, once let go).
    [[nodiscard]] int arrived() const {
        const std::lock_guard guard(state_->lock);
        return state_->arrived;
    }
    // The thread of the last reading that arrived.
    [[nodiscard]] std::thread::id reader() const {
        const std::lock_guard guard(state_->lock);
        return state_->reader;
    }

private:
    struct State {
        mutable std::mutex lock;
        std::condition_variable changed;
        bool open = false;
        int arrived = 0;
        std::thread::id reader;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

} // namespace kyrozand::testing
