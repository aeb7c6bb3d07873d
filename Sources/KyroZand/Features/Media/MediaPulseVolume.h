#pragma once

// The system output volume of the player card: the sound server's default sink, read
// and set through the program's one libpulse client. Nothing here waits for the server;
// a reading asked for before the sink is bound is answered when it binds, or as missing
// once the wait runs out.

#include <QObject>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "Features/Media/MediaScriptPlayers.h"

namespace kyrozand {

class MainScheduler;
class PulseAudioClient;
class ScheduledWork;

class MediaPulseVolume final : public QObject, public MediaSystemVolume {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kReadWait{2000};

    MediaPulseVolume(PulseAudioClient& client, MainScheduler& scheduler);
    ~MediaPulseVolume() override;

    [[nodiscard]] std::optional<double> read() override;
    void readWhenReady(std::function<void(std::optional<double>)> done) override;
    void write(double volume) override;

    // The whole percent a write sets: rounded half away from zero, within 0…100; none
    // for a value that is not a number.
    [[nodiscard]] static std::optional<int> percentFor(double volume);

private:
    void answerWaiting(std::optional<double> value);

    PulseAudioClient& client_;
    MainScheduler& scheduler_;
    std::vector<std::function<void(std::optional<double>)>> waiting_;
    std::unique_ptr<ScheduledWork> waitLimit_;
};

} // namespace kyrozand
