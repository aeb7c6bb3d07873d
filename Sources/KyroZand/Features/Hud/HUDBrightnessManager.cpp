/*
 * Reads the backlight level from sysfs and writes it through logind's SetBrightness call, or
 * straight into the device's brightness file when no bus is connected or logind is absent. The
 * device is looked up afresh for each read and write; what is kept between calls is the last
 * level, the availability flag and the state of writes in flight. A step runs from stepBrightness
 * through setBrightness to either the bus reply or writeFile, and both routes end in
 * writeFinished, which records the level once it was accepted.
 */
#include "Features/Hud/HUDBrightnessManager.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDir>
#include <QFile>
#include <QTimer>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <limits>
#include <unistd.h>

#include "Support/SystemBus.h"

namespace kyrozand {
namespace {

const char* const kNoDeviceLine = "KyroZand HUD: no backlight device \u2014 brightness HUD disabled";

// A non-negative integer in a small file; anything else (missing, larger than the
// limit, not a number, negative) is none.
std::optional<int> readValue(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // One byte more than the limit is requested, so a file that is too long shows itself by its
    // size instead of being cut to a plausible number.
    const QByteArray bytes = file.read(HUDBrightnessManager::valueFileLimit + 1);
    if (bytes.isEmpty() || bytes.size() > HUDBrightnessManager::valueFileLimit)
        return std::nullopt;
    bool ok = false;
    // Trimming drops the trailing newline: "255\n" gives 255. Values beyond int are refused below,
    // so the cast cannot change them.
    const qlonglong value = bytes.trimmed().toLongLong(&ok);
    if (!ok || value < 0 || value > std::numeric_limits<int>::max())
        return std::nullopt;
    return static_cast<int>(value);
}

// An empty file gives an empty type, not none; neither equals a rank in currentDevice, so such a
// device is passed over.
std::optional<QByteArray> readType(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.read(HUDBrightnessManager::valueFileLimit + 1);
    if (bytes.size() > HUDBrightnessManager::valueFileLimit)
        return std::nullopt;
    return bytes.trimmed();
}

// Errors that say logind (or its brightness call) is not there at all, so the file is
// the way; a refusal or a silence is an answer and is not worked around.
bool logindMissing(const QString& errorName) {
    static const std::array<QString, 5> names{
        QStringLiteral("org.freedesktop.DBus.Error.ServiceUnknown"),
        QStringLiteral("org.freedesktop.DBus.Error.NameHasNoOwner"),
        QStringLiteral("org.freedesktop.DBus.Error.UnknownObject"),
        QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"),
        QStringLiteral("org.freedesktop.DBus.Error.Disconnected"),
    };
    return std::find(names.begin(), names.end(), errorName) != names.end();
}

} // namespace

HUDBrightnessManager& HUDBrightnessManager::shared() {
    // Until the system bus is connected, brightness is written as without logind.
    static auto* manager = [] {
        auto* made = new HUDBrightnessManager(QStringLiteral("/sys"), std::nullopt);
        SystemBus::whenConnected(made, [made](const QDBusConnection& bus) { made->useBus(bus); });
        return made;
    }();
    return *manager;
}

void HUDBrightnessManager::useBus(QDBusConnection bus) {
    bus_ = std::move(bus);
    // Before start() nothing is checked or announced, because start() does that with whatever bus
    // is set by then. Later, a bus can turn a device with an unwritable file into an available
    // one.
    if (started_)
        updateAvailability();
}

HUDBrightnessManager::HUDBrightnessManager(QString sysfsRoot, std::optional<QDBusConnection> bus,
                                           QObject* parent)
    : QObject(parent), root_(std::move(sysfsRoot)), bus_(std::move(bus)) {}

void HUDBrightnessManager::start() {
    if (started_)
        return;
    started_ = true;
    updateAvailability();
    if (!available_)
        std::fprintf(stderr, "%s\n", kNoDeviceLine);
    refresh();
}

std::optional<HUDBrightnessManager::Device> HUDBrightnessManager::currentDevice() const {
    const QDir folder(root_ + QStringLiteral("/class/backlight"));
    static const std::array<QByteArray, 3> ranks{"firmware", "platform", "raw"};
    // Rank is the outer loop, so it outweighs the name: a firmware device "b" is chosen over a raw
    // device "a". Names only settle the order within one rank.
    for (const QByteArray& rank : ranks) {
        for (const QString& name : folder.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
            const QString path = folder.filePath(name);
            if (readType(path + QStringLiteral("/type")) != rank)
                continue;
            const std::optional<int> maximum = readValue(path + QStringLiteral("/max_brightness"));
            // The level the hardware reports comes first; the last requested one stands in when
            // that cannot be read.
            std::optional<int> level = readValue(path + QStringLiteral("/actual_brightness"));
            if (!level)
                level = readValue(path + QStringLiteral("/brightness"));
            // Without a maximum no level can be read or written; a level that cannot be
            // read is only a failed read.
            if (!maximum || *maximum <= 0)
                continue;
            // A level above the maximum, such as 300 of 255, counts as unread and is not clamped.
            // The device is still returned, so it can be written.
            if (level && *level > *maximum)
                level.reset();
            return Device{name, path, *maximum, level};
        }
    }
    return std::nullopt;
}

bool HUDBrightnessManager::hasWritePath(const Device& device) const {
    // A connected bus is enough here; whether logind takes the call is known only from its reply.
    if (bus_ && bus_->isConnected())
        return true;
    return ::access(QFile::encodeName(device.folder + QStringLiteral("/brightness")).constData(), W_OK) == 0;
}

void HUDBrightnessManager::updateAvailability() {
    const std::optional<Device> device = currentDevice();
    const bool available = device && hasWritePath(*device);
    if (available != available_) {
        available_ = available;
        Q_EMIT changed();
    }
}

std::optional<float> HUDBrightnessManager::refresh() {
    const std::optional<Device> device = currentDevice();
    if (!device || !device->level)
        return std::nullopt;
    const float level =
        std::clamp(static_cast<float>(*device->level) / static_cast<float>(device->maximum), 0.f, 1.f);
    // A failed read has already returned and left the old level in place. An unchanged level emits
    // nothing, so refreshing repeatedly is quiet.
    if (level != brightness_) {
        brightness_ = level;
        Q_EMIT changed();
    }
    return brightness_;
}

void HUDBrightnessManager::setBrightness(float value) {
    const std::optional<Device> device = currentDevice();
    if (!device || !hasWritePath(*device))
        return;
    const float level = std::clamp(value, 0.f, 1.f);
    // Rounds to the nearest device step: 0.5 of 255 is 127.5 and is written as 128, which reads
    // back as about 0.502.
    const int raw = static_cast<int>(std::lround(level * static_cast<float>(device->maximum)));
    // Raised once per write, before the route is chosen, and lowered once in writeFinished. The
    // fallback from logind to writeFile therefore must not count again.
    ++writesInFlight_;
    inFlightTarget_ = level;
    if (!bus_ || !bus_->isConnected()) {
        writeFile(*device, raw, level);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1/session/auto"),
        QStringLiteral("org.freedesktop.login1.Session"), QStringLiteral("SetBrightness"));
    // The raw value goes out as an unsigned 32-bit integer because the D-Bus method's signature
    // demands that type.
    call << QStringLiteral("backlight") << device->name << static_cast<quint32>(raw);
    auto* watcher = new QDBusPendingCallWatcher(bus_->asyncCall(call, writeTimeoutMs), this);
    // The device is captured by value, since the local one is gone when the reply arrives.
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, device = *device, raw, level] {
        watcher->deleteLater();
        const QDBusPendingReply<> reply = *watcher;
        if (reply.isError() && logindMissing(reply.error().name())) {
            writeFile(device, raw, level);
            return;
        }
        writeFinished(level, !reply.isError());
    });
}

void HUDBrightnessManager::writeFile(const Device& device, int value, float level) {
    QFile file(device.folder + QStringLiteral("/brightness"));
    const QByteArray text = QByteArray::number(value) + '\n';
    // Unbuffered, so a refusal by the driver shows in the result of write() and not only at a
    // later flush.
    const bool ok = file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered) &&
                    file.write(text) == text.size();
    // Answered on a later turn, like the bus, so callers see one behaviour.
    QTimer::singleShot(0, this, [this, level, ok] { writeFinished(level, ok); });
}

void HUDBrightnessManager::writeFinished(float level, bool ok) {
    // The count falls on failure too, or later steps would keep starting from a target that was
    // never reached.
    writesInFlight_ = std::max(0, writesInFlight_ - 1);
    if (!ok)
        return;
    brightness_ = level;
    lastChangedAt_ = QDateTime::currentDateTimeUtc();
    // Emitted for every accepted write, even one that leaves the level as it was, unlike in
    // refresh().
    Q_EMIT changed();
}

std::optional<float> HUDBrightnessManager::stepBrightness(float delta) {
    updateAvailability();
    if (!available_)
        return std::nullopt;
    float current = brightness_;
    // While a write is pending, the file may still hold the old level. From 0.5, two quick steps
    // of 0.1 aim at 0.6 and then 0.7, where reading the file could give 0.6 twice.
    if (writesInFlight_ > 0)
        current = inFlightTarget_;
    else if (const std::optional<float> read = refresh())
        current = *read;
    const float target = std::clamp(current + delta, 0.f, 1.f);
    setBrightness(target);
    // This is the level asked for, returned before the write is answered; a failed write shows
    // only in brightness_ staying unchanged.
    return target;
}

} // namespace kyrozand
