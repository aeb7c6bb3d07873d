#pragma once

// The display's backlight: reads it from the kernel's backlight class and sets it
// through logind's session (which allows an unprivileged user to write it), else
// straight through the device's brightness file when that is writable.
//
// The device is chosen anew on every read and write (firmware before platform before
// raw), so it follows backlights that come and go. Writes are asynchronous and give up
// after 2 s; a level is published only once the write succeeded. A step taken while a
// write is on its way starts from that write's target, so quick key repeats add up.

#include <QDBusConnection>
#include <QDateTime>
#include <QObject>
#include <QString>

#include <optional>

namespace kyrozand {

class HUDBrightnessManager final : public QObject {
    Q_OBJECT
public:
    static constexpr int writeTimeoutMs = 2000;
    // Larger files in the backlight folder are not taken for a value.
    static constexpr qint64 valueFileLimit = 64;

    struct Device {
        QString name;
        QString folder;
        int maximum = 0;
        // None when the level cannot be read (the device can still be written).
        std::optional<int> level;
    };

    [[nodiscard]] static HUDBrightnessManager& shared();
    // `sysfsRoot` holds "class/backlight"; `bus` is the system bus, none where logind
    // is not to be asked.
    HUDBrightnessManager(QString sysfsRoot, std::optional<QDBusConnection> bus, QObject* parent = nullptr);

    [[nodiscard]] float brightness() const { return brightness_; }
    [[nodiscard]] const std::optional<QDateTime>& lastChangedAt() const { return lastChangedAt_; }
    [[nodiscard]] bool isAvailable() const { return available_; }

    // Once: settles availability (logging when there is no device) and reads the level.
    void start();
    // Writes through logind on `bus` from now on (the system bus, once it answers).
    void useBus(QDBusConnection bus);
    // Reads the current level and publishes it; none when no device can be read.
    std::optional<float> refresh();
    // Writes the level (clamped to 0...1); published when the write succeeded.
    void setBrightness(float value);
    // Relative change from the current level; returns the level written, none when
    // brightness cannot be controlled.
    std::optional<float> stepBrightness(float delta);

    // The device that reads and writes now, if any.
    [[nodiscard]] std::optional<Device> currentDevice() const;

Q_SIGNALS:
    // After any published value changed.
    void changed();

private:
    [[nodiscard]] bool hasWritePath(const Device& device) const;
    void updateAvailability();
    void writeFinished(float level, bool ok);
    void writeFile(const Device& device, int value, float level);

    QString root_;
    std::optional<QDBusConnection> bus_;
    bool started_ = false;
    float brightness_ = 0.5f;
    std::optional<QDateTime> lastChangedAt_;
    bool available_ = false;
    int writesInFlight_ = 0;
    float inFlightTarget_ = 0;
};

} // namespace kyrozand
