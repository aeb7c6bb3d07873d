#pragma once

// The sound server's default sink as the HUD's output device: UID = the sink's name,
// name = its description. A sink always has one volume (element 0, its loudest
// channel, written so that the balance stays) and a mute switch, both settable.

#include <memory>

#include "Features/Hud/AudioOutput.h"

namespace kyrozand {

class PulseAudioClient;

class PulseAudioOutput final : public AudioOutputs {
    Q_OBJECT
public:
    explicit PulseAudioOutput(PulseAudioClient& client, QObject* parent = nullptr);
    ~PulseAudioOutput() override;

    void start() override;
    [[nodiscard]] AudioOutputDevice* defaultDevice() override;

private:
    class Sink;
    PulseAudioClient& client_;
    std::unique_ptr<Sink> sink_;
};

} // namespace kyrozand
