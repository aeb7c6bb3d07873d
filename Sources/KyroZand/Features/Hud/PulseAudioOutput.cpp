/*
 * Presents the sound server client's default sink through the general output device interface. One
 * Sink object serves for the whole lifetime and asks the client for the current default on each
 * call, so a switch of the default needs no new object. The client's two signals are passed on as
 * the interface's own.
 */
#include "Features/Hud/PulseAudioOutput.h"

#include "Support/PulseAudioClient.h"

namespace kyrozand {

class PulseAudioOutput::Sink final : public AudioOutputDevice {
public:
    explicit Sink(PulseAudioClient& client) : client_(client) {}

    std::optional<QString> uid() const override {
        return bound() ? std::optional(bound()->name) : std::nullopt;
    }
    // An empty description counts as no name, so callers never get a blank one.
    std::optional<QString> name() const override {
        if (!bound() || bound()->description.isEmpty())
            return std::nullopt;
        return bound()->description;
    }
    // Element 0 is the only one: asking for element 1 gives no volume, and writing to it reports
    // failure.
    bool hasVolume(int element) const override { return element == 0 && bound() != nullptr; }
    bool isVolumeSettable(int element) const override { return hasVolume(element); }
    std::optional<float> volume(int element) const override {
        if (!hasVolume(element))
            return std::nullopt;
        return bound()->volume;
    }
    bool hasMute() const override { return bound() != nullptr; }
    bool isMuteSettable() const override { return hasMute(); }
    std::optional<bool> muted() const override {
        return bound() ? std::optional(bound()->muted) : std::nullopt;
    }
    // Without a volume to write, `done(false)` runs before this returns; otherwise the client
    // takes over `done`. The sink is named at the time of the call.
    void writeVolume(int element, float value, Done done) override {
        if (!hasVolume(element)) {
            done(false);
            return;
        }
        client_.setSinkVolume(bound()->name, value, std::move(done));
    }
    void writeMute(bool muted, Done done) override {
        if (!hasMute()) {
            done(false);
            return;
        }
        client_.setSinkMute(bound()->name, muted, std::move(done));
    }

private:
    // Looked up anew each time and not to be stored, since it points into the client's own value.
    const PulseAudioClient::Sink* bound() const {
        const auto& sink = client_.defaultSink();
        return sink ? &*sink : nullptr;
    }
    PulseAudioClient& client_;
};

// Connected before start() can run, so changes that the client announces from then on are passed
// on.
PulseAudioOutput::PulseAudioOutput(PulseAudioClient& client, QObject* parent)
    : AudioOutputs(parent), client_(client), sink_(std::make_unique<Sink>(client)) {
    connect(&client_, &PulseAudioClient::defaultSinkChanged, this, &AudioOutputs::defaultDeviceChanged);
    connect(&client_, &PulseAudioClient::defaultSinkUpdated, this, &AudioOutputs::deviceChanged);
}

PulseAudioOutput::~PulseAudioOutput() = default;

void PulseAudioOutput::start() {
    client_.start();
}

// The pointer is the same for every sink; a switch of the default shows in uid(), not in the
// address.
AudioOutputDevice* PulseAudioOutput::defaultDevice() {
    return client_.defaultSink() ? sink_.get() : nullptr;
}

} // namespace kyrozand
