#pragma once

// The system's default audio output as the HUD sees it: a device with volume elements
// (0 is the main one, 1 and 2 the two channels used when it has none), a mute control,
// and asynchronous writes that report whether the device took them.

#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

namespace kyrozand {

class AudioOutputDevice {
public:
    using Done = std::function<void(bool accepted)>;

    virtual ~AudioOutputDevice() = default;

    // None when the device does not say.
    [[nodiscard]] virtual std::optional<QString> uid() const = 0;
    [[nodiscard]] virtual std::optional<QString> name() const = 0;

    [[nodiscard]] virtual bool hasVolume(int element) const = 0;
    [[nodiscard]] virtual bool isVolumeSettable(int element) const = 0;
    // 0...1; none when it cannot be read.
    [[nodiscard]] virtual std::optional<float> volume(int element) const = 0;
    [[nodiscard]] virtual bool hasMute() const = 0;
    [[nodiscard]] virtual bool isMuteSettable() const = 0;
    [[nodiscard]] virtual std::optional<bool> muted() const = 0;

    // `done` runs once, later or at once, on the main thread.
    virtual void writeVolume(int element, float value, Done done) = 0;
    virtual void writeMute(bool muted, Done done) = 0;
};

// Which device is the default output, and when its values change.
class AudioOutputs : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // Starts following the system (once).
    virtual void start() {}
    // The default output; none while there is none.
    [[nodiscard]] virtual AudioOutputDevice* defaultDevice() = 0;

Q_SIGNALS:
    // Another device (or none) is the default output now.
    void defaultDeviceChanged();
    // The default device's values were read again after the system reported a change,
    // which it noticed at `noticedAt`.
    void deviceChanged(std::chrono::steady_clock::time_point noticedAt);
};

} // namespace kyrozand
