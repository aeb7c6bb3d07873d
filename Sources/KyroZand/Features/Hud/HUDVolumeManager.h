#pragma once

// The default audio output's volume and mute: follows the device the system uses,
// publishes its identity, level, mute and what may be changed, writes level and mute
// for the volume routing, and shows the peek for changes made elsewhere (unless the
// user turned that off or the output is routed to a plugin's control).
//
// Writes are asynchronous. A change is published when the device accepted it, nothing
// on a refusal. The device's own report of a write of ours, arriving within 0.35 s of
// it, is not taken for a change from elsewhere. A step taken while a write is on its way
// starts from that write's level, so quick steps add up.

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

#include "Features/Hud/AudioOutput.h"
#include "Features/Hud/SneakPeek.h"

namespace kyrozand {

class AudioOutputDevice;
class AudioOutputs;
class SneakPeekCoordinator;

class HUDVolumeManager final : public QObject {
    Q_OBJECT
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    static constexpr std::chrono::milliseconds ownChangeWindow{350};
    static constexpr const char* noOutputName = "No audio output";
    static constexpr const char* unnamedOutputName = "System audio output";

    [[nodiscard]] static HUDVolumeManager& shared();
    HUDVolumeManager(AudioOutputs& outputs, SneakPeekCoordinator& peek, Clock clock = {},
                     QObject* parent = nullptr);
    ~HUDVolumeManager() override;

    // Follows the default output from now on (once).
    void start();

    [[nodiscard]] float volume() const { return volume_; }
    [[nodiscard]] bool isMuted() const { return muted_; }
    [[nodiscard]] const std::optional<QDateTime>& lastChangedAt() const { return lastChangedAt_; }
    [[nodiscard]] HUDEventSource lastChangeSource() const { return lastChangeSource_; }
    [[nodiscard]] bool hasOutputDevice() const { return device_ != nullptr; }
    [[nodiscard]] const QString& outputUID() const { return outputUID_; }
    [[nodiscard]] const QString& outputName() const { return outputName_; }
    [[nodiscard]] bool canSetVolume() const { return canSetVolume_; }
    [[nodiscard]] bool canMute() const { return canMute_; }

    void setVolume(float value, HUDEventSource source);
    // Returns the published level afterwards (a write still on its way is not in it).
    float stepVolume(float delta, HUDEventSource source);
    void setMuted(bool muted, HUDEventSource source);

    // Whether the output `uid` is driven by a plugin's control; its changes are shown
    // by the routing then. Set by the routing.
    std::function<bool(const QString& uid)> isRouted;

    // Binds the current default output again (done on every change of it).
    void rebind();

Q_SIGNALS:
    // After any published value changed.
    void changed();

private:
    void refresh(HUDEventSource source, bool showHUD);
    void deviceReported(std::chrono::steady_clock::time_point noticedAt);
    void softwareMute(bool muted, HUDEventSource source);
    void stamp(HUDEventSource source);
    [[nodiscard]] std::optional<float> readVolume() const;

    AudioOutputs& outputs_;
    SneakPeekCoordinator& peek_;
    Clock clock_;
    bool started_ = false;

    AudioOutputDevice* device_ = nullptr;
    // Counts binds, so an answer for an earlier device is not taken for this one's.
    quint64 binding_ = 0;
    float volume_ = 0;
    bool muted_ = false;
    std::optional<QDateTime> lastChangedAt_;
    HUDEventSource lastChangeSource_ = HUDEventSource::external;
    QString outputUID_;
    QString outputName_ = QString::fromLatin1(noOutputName);
    bool canSetVolume_ = false;
    bool canMute_ = false;
    std::optional<float> softwareMuteRestoreVolume_;
    std::chrono::steady_clock::time_point suppressExternalUntil_{};
    // Level writes on their way and the level of the last one.
    int writesInFlight_ = 0;
    float inFlightTarget_ = 0;
};

} // namespace kyrozand
