#pragma once

namespace kyrozand {

class TimerManager;

// Where the completion banners plug into the timer manager. The manager says when a
// banner for the running countdown or pomodoro phase is due to be handed to the
// desktop and when a pending one is to be withdrawn; the banner service reads what it
// needs (phase, end instant, total) from the manager itself when its task runs, so a
// timer paused or cancelled in the meantime gets no banner. Without a service the
// timers work the same, only without banners.
class TimerBanners {
public:
    enum class Kind { countdown, pomodoro };

    virtual ~TimerBanners() = default;
    // A countdown or phase started or resumed.
    virtual void schedule(Kind kind, TimerManager& manager) = 0;
    // The countdown was paused or cancelled, or the pomodoro paused, reset or advanced.
    // Only a banner whose end has not come is withdrawn: one due at or before
    // `endedUpTo` (wall clock, seconds since 1970) marks an end that happened and is
    // posted all the same.
    virtual void withdraw(Kind kind, double endedUpTo) = 0;
};

} // namespace kyrozand
