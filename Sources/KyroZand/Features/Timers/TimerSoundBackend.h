#pragma once

// What plays the timers' sound files. It lives in a module of its own, loaded at the
// first sound, so the program does not carry the multimedia libraries (and their
// memory) from its start.

#include <QString>

#include <functional>

namespace kyrozand {

class TimerSoundBackend {
public:
    virtual ~TimerSoundBackend() = default;
    // Plays the file once, stopping and releasing a sound still playing. `released`
    // runs once the sound has ended (or could not play) and its objects are gone.
    virtual void play(const QString& file, std::function<void()> released) = 0;
    // Stops and releases the playing sound, if any; its `released` runs.
    virtual void stop() = 0;
    [[nodiscard]] virtual bool isHoldingSound() const = 0;
};

// The module's one entry point, an extern "C" function of this name and type.
inline constexpr const char* timerSoundBackendEntry = "kyrozand_create_timer_sound_backend";
using CreateTimerSoundBackend = TimerSoundBackend* (*)();

} // namespace kyrozand
