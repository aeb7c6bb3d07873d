/*
 * Tracks the default audio output and turns requests for level and mute into device writes.
 * rebind() takes up the current device and finds out what it can do; device reports then pass
 * through deviceReported() to refresh(), which compares readings with the published values and
 * decides whether to show the peek. Requests go through setVolume() and setMuted(), whose answers
 * arrive in callbacks. Each callback carries the binding number of its request, so an answer for a
 * previous device changes nothing. start() must run before any of this has a device to work on.
 */
#include "Features/Hud/HUDVolumeManager.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "Features/Hud/PulseAudioOutput.h"
#include "Features/Hud/SneakPeekCoordinator.h"
#include "Support/PulseAudioClient.h"

namespace kyrozand {
namespace {

// Used when the main element has no volume of its own.
constexpr int fallbackChannels[] = {1, 2};
// Read levels closer than this to the published one are the same level.
constexpr float levelTolerance = 0.0005F;

} // namespace

// Both objects are created once and never deleted, so the reference the manager holds to its
// outputs stays valid until the program ends.
HUDVolumeManager& HUDVolumeManager::shared() {
    static auto* outputs = new PulseAudioOutput(PulseAudioClient::shared());
    static auto* manager = new HUDVolumeManager(*outputs, SneakPeekCoordinator::shared());
    return *manager;
}

// An empty clock is replaced by the steady clock. A supplied one must share its time base, because
// its times are compared with those of device reports.
HUDVolumeManager::HUDVolumeManager(AudioOutputs& outputs, SneakPeekCoordinator& peek, Clock clock,
                                   QObject* parent)
    : QObject(parent), outputs_(outputs), peek_(peek),
      clock_(clock ? std::move(clock) : Clock([] { return std::chrono::steady_clock::now(); })) {}

HUDVolumeManager::~HUDVolumeManager() = default;

void HUDVolumeManager::start() {
    if (started_)
        return;
    started_ = true;
    // Connected before the outputs start, so a signal sent during startup is not lost.
    connect(&outputs_, &AudioOutputs::defaultDeviceChanged, this, &HUDVolumeManager::rebind);
    connect(&outputs_, &AudioOutputs::deviceChanged, this, &HUDVolumeManager::deviceReported);
    outputs_.start();
    rebind();
}

void HUDVolumeManager::rebind() {
    // Callbacks of the previous binding return before lowering the count, so it is reset here;
    // otherwise later steps would keep starting from an old target.
    ++binding_;
    writesInFlight_ = 0;
    device_ = outputs_.defaultDevice();
    if (device_ == nullptr) {
        // Level and mute keep their last values; nothing can be changed now.
        outputUID_.clear();
        outputName_ = QString::fromLatin1(noOutputName);
        canSetVolume_ = false;
        canMute_ = false;
        Q_EMIT changed();
        return;
    }
    outputUID_ = device_->uid().value_or(QString());
    outputName_ = device_->name().value_or(QString::fromLatin1(unnamedOutputName));
    canSetVolume_ = false;
    // Element 0 is the main control, 1 and 2 the channels setVolume() falls back to. One settable
    // element is enough.
    for (int element : {0, 1, 2})
        if (device_->hasVolume(element) && device_->isVolumeSettable(element)) {
            canSetVolume_ = true;
            break;
        }
    // Without a mute switch, muting sets the level to 0 and back.
    canMute_ = (device_->hasMute() && device_->isMuteSettable()) || canSetVolume_;
    // The old device's state is dropped before reading, so its level or software mute cannot carry
    // over. The refresh below shows no peek, since a new output is not a volume change.
    volume_ = 0;
    muted_ = false;
    softwareMuteRestoreVolume_.reset();
    refresh(HUDEventSource::external, false);
    Q_EMIT changed();
}

void HUDVolumeManager::deviceReported(std::chrono::steady_clock::time_point noticedAt) {
    // Judged by when the report was noticed, not when it is handled. After a write at 10.000 s the
    // limit is 10.350 s: a report noticed at 10.200 is our own, one at 10.350 is external.
    if (noticedAt >= suppressExternalUntil_)
        refresh(HUDEventSource::external, true);
    else
        refresh(HUDEventSource::internalControl, false);
}

// Needs a bound device. The main element wins if it gives a finite level; otherwise the readable
// channels are averaged, so 0.4 and 0.6 give 0.5, and a single 0.4 stays 0.4.
std::optional<float> HUDVolumeManager::readVolume() const {
    if (device_->hasVolume(0))
        if (auto level = device_->volume(0); level && std::isfinite(*level))
            return std::clamp(*level, 0.0F, 1.0F);
    float sum = 0;
    int count = 0;
    for (int channel : fallbackChannels)
        if (device_->hasVolume(channel))
            if (auto level = device_->volume(channel); level && std::isfinite(*level)) {
                sum += *level;
                ++count;
            }
    if (count == 0)
        return std::nullopt;
    return std::clamp(sum / static_cast<float>(count), 0.0F, 1.0F);
}

void HUDVolumeManager::refresh(HUDEventSource source, bool showHUD) {
    if (device_ == nullptr)
        return;
    const std::optional<float> level = readVolume();
    const std::optional<bool> mute = device_->hasMute() ? device_->muted() : std::nullopt;
    bool volumeChanged = false;
    // With 0.5 published, a reading of 0.5003 is ignored and 0.501 is taken.
    if (level && std::fabs(*level - volume_) > levelTolerance) {
        volume_ = *level;
        volumeChanged = true;
    }
    SneakPeekType type = SneakPeekType::volume;
    // A mute reading from the device decides on its own. If level and mute changed together, the
    // peek is of the mute type.
    if (mute) {
        if (*mute != muted_) {
            muted_ = *mute;
            type = SneakPeekType::mute;
        } else if (!volumeChanged) {
            return;
        }
    } else if (muted_ && level && *level > 0.001F && source == HUDEventSource::external) {
        // Raised elsewhere while muted by level: that ends the software mute.
        muted_ = false;
        softwareMuteRestoreVolume_.reset();
        type = SneakPeekType::mute;
    } else if (!volumeChanged) {
        return;
    }
    // Stamped before the signal, so listeners read a time and source that match the new values.
    stamp(source);
    Q_EMIT changed();
    if (!showHUD || source != HUDEventSource::external)
        return;
    if (isRouted && isRouted(outputUID_))
        return;
    if (peek_.showsExternalChanges())
        peek_.show(type, volume_, HUDEventSource::external);
}

void HUDVolumeManager::stamp(HUDEventSource source) {
    lastChangedAt_ = QDateTime::currentDateTimeUtc();
    lastChangeSource_ = source;
}

void HUDVolumeManager::setVolume(float value, HUDEventSource source) {
    // NaN has to be refused here, as std::clamp would pass it on.
    if (!canSetVolume_ || !std::isfinite(value) || device_ == nullptr)
        return;
    const float level = std::clamp(value, 0.0F, 1.0F);
    // The window opens before the write is sent, because the device's report may come ahead of the
    // write's answer.
    if (source == HUDEventSource::internalControl)
        suppressExternalUntil_ = clock_() + ownChangeWindow;
    ++writesInFlight_;
    inFlightTarget_ = level;
    const QPointer<HUDVolumeManager> self(this);
    const quint64 binding = binding_;
    AudioOutputDevice* device = device_;
    // Ends a request: the count drops either way, but level, stamp and signal follow only on
    // acceptance.
    auto finished = [self, binding, level, source](bool accepted) {
        if (!self || self->binding_ != binding)
            return;
        self->writesInFlight_ = std::max(0, self->writesInFlight_ - 1);
        if (!accepted)
            return;
        self->volume_ = level;
        self->stamp(source);
        Q_EMIT self->changed();
    };
    // Element 0 first; when it is missing, fixed or refuses, each channel in turn, and
    // one channel that takes the level is enough.
    auto channels = [self, binding, device, level, finished](bool mainAccepted) {
        if (mainAccepted || !self || self->binding_ != binding) {
            finished(mainAccepted);
            return;
        }
        auto any = std::make_shared<bool>(false);
        // The function holds a pointer to itself, which keeps it alive between asynchronous
        // answers. Index 0 writes channel 1, index 1 writes channel 2, and index 2 ends the chain.
        auto writeChannel = std::make_shared<std::function<void(std::size_t)>>();
        *writeChannel = [self, binding, device, level, finished, any, writeChannel](std::size_t i) {
            // Checked before each channel, so the device pointer is not used after a rebind.
            if (!self || self->binding_ != binding || i >= std::size(fallbackChannels)) {
                finished(*any);
                *writeChannel = nullptr; // breaks the cycle
                return;
            }
            const int channel = fallbackChannels[i];
            if (!device->hasVolume(channel) || !device->isVolumeSettable(channel)) {
                (*writeChannel)(i + 1);
                return;
            }
            device->writeVolume(channel, level, [writeChannel, any, i](bool accepted) {
                *any = *any || accepted;
                if (*writeChannel)
                    (*writeChannel)(i + 1);
            });
        };
        (*writeChannel)(0);
    };
    if (device->hasVolume(0) && device->isVolumeSettable(0))
        device->writeVolume(0, level, channels);
    else
        channels(false);
}

// Raising the level unmutes first. After a software mute at 0.6, that sends 0.6 again, and a step
// of 0.05 then asks for 0.65.
float HUDVolumeManager::stepVolume(float delta, HUDEventSource source) {
    if (muted_ && delta > 0)
        setMuted(false, source);
    // With 0.5 published, two quick steps of 0.05 ask for 0.55 and then 0.60, even if the first is
    // unanswered.
    const float from = writesInFlight_ > 0 ? inFlightTarget_ : volume_;
    setVolume(std::clamp(from + delta, 0.0F, 1.0F), source);
    return volume_;
}

void HUDVolumeManager::setMuted(bool muted, HUDEventSource source) {
    if (!canMute_ || device_ == nullptr)
        return;
    if (source == HUDEventSource::internalControl)
        suppressExternalUntil_ = clock_() + ownChangeWindow;
    if (!device_->hasMute() || !device_->isMuteSettable()) {
        softwareMute(muted, source);
        return;
    }
    const QPointer<HUDVolumeManager> self(this);
    const quint64 binding = binding_;
    device_->writeMute(muted, [self, binding, muted, source](bool accepted) {
        if (!self || self->binding_ != binding)
            return;
        // A refused switch falls back to muting by level; softwareMute() stamps and signals
        // itself, hence the return.
        if (!accepted) {
            self->softwareMute(muted, source);
            return;
        }
        self->muted_ = muted;
        self->stamp(source);
        Q_EMIT self->changed();
    });
}

void HUDVolumeManager::softwareMute(bool muted, HUDEventSource source) {
    if (muted) {
        // Saved before the write, since its acceptance sets volume_ to 0.
        softwareMuteRestoreVolume_ = volume_;
        muted_ = true;
        setVolume(0, source);
    } else {
        // Half volume is used when no earlier level was saved.
        const float restore = softwareMuteRestoreVolume_.value_or(0.5F);
        softwareMuteRestoreVolume_.reset();
        muted_ = false;
        setVolume(restore, source);
    }
    // The mute state is announced at once; the level follows with its own signal when the write is
    // accepted.
    stamp(source);
    Q_EMIT changed();
}

} // namespace kyrozand
