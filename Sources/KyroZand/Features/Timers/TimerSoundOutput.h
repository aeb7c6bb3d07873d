#pragma once

#include <QString>

namespace kyrozand {

// Plays the timers' completion sounds. "None" leaves a playing sound alone; any other
// name stops it first, and a name that is not one of the known sounds plays nothing.
class TimerSoundOutput {
public:
    virtual ~TimerSoundOutput() = default;
    virtual void play(const QString& soundName) = 0;
};

} // namespace kyrozand
