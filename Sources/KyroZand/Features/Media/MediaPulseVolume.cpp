/*
 * Reads the default sink's volume as a fraction in whole-percent steps and sets it the same way,
 * without blocking. Callers that ask before a sink exists are queued, and answerWaiting empties
 * the queue for all of them, called either by a sink signal or by the one timer they share.
 */
#include "Features/Media/MediaPulseVolume.h"

#include <algorithm>
#include <cmath>

#include "Support/MainScheduler.h"
#include "Support/PulseAudioClient.h"

namespace kyrozand {

MediaPulseVolume::MediaPulseVolume(PulseAudioClient& client, MainScheduler& scheduler)
    : client_(client), scheduler_(scheduler) {
    const auto bound = [this] {
        if (!waiting_.empty() && client_.defaultSink())
            answerWaiting(read());
    };
    connect(&client_, &PulseAudioClient::defaultSinkChanged, this, bound);
    connect(&client_, &PulseAudioClient::defaultSinkUpdated, this, bound);
}

MediaPulseVolume::~MediaPulseVolume() = default;

std::optional<double> MediaPulseVolume::read() {
    const std::optional<PulseAudioClient::Sink>& sink = client_.defaultSink();
    if (!sink || !std::isfinite(sink->volume))
        return std::nullopt;
    // Whole percent, like the server's own tools show it; above normal reads as full.
    const double percent = std::round(static_cast<double>(sink->volume) * 100.0);
    return std::clamp(percent, 0.0, 100.0) / 100.0;
}

void MediaPulseVolume::readWhenReady(std::function<void(std::optional<double>)> done) {
    if (client_.defaultSink()) {
        done(read());
        return;
    }
    client_.start();
    waiting_.push_back(std::move(done));
    // The first waiter starts the timer and later ones join it, so a caller arriving 1.5 s in
    // waits at most about 0.5 s more.
    if (!waitLimit_)
        waitLimit_ = scheduler_.after(kReadWait, [this] { answerWaiting(std::nullopt); });
}

void MediaPulseVolume::answerWaiting(std::optional<double> value) {
    waitLimit_.reset();
    // The queue is emptied before the callbacks run, so one that asks again starts a new queue
    // instead of growing the vector being walked.
    auto waiting = std::exchange(waiting_, {});
    for (auto& done : waiting)
        done(value);
}

std::optional<int> MediaPulseVolume::percentFor(double volume) {
    if (!std::isfinite(volume))
        return std::nullopt;
    return static_cast<int>(std::clamp(std::round(volume * 100.0), 0.0, 100.0));
}

void MediaPulseVolume::write(double volume) {
    const std::optional<int> percent = percentFor(volume);
    const std::optional<PulseAudioClient::Sink>& sink = client_.defaultSink();
    if (!percent || !sink)
        return;
    client_.setSinkVolume(sink->name, static_cast<float>(*percent) / 100.0F, {});
}

} // namespace kyrozand
