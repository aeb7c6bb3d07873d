#pragma once

// Sends files, links and texts to a nearby device through KDE Connect's share plugin on
// the session bus: a file or link by `shareUrl`, a text by `shareText`, to the one
// reachable paired device that can share, or to the one the user picks from a menu at
// the pointer when there are several. Every call is asynchronous with a time limit.
// Nothing to send, no such device, a dismissed menu or an error: the alert sound.

#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariant>

#include <functional>

class QDBusServiceWatcher;

namespace kyrozand {

class ShelfAirDropper final : public QObject {
    Q_OBJECT
public:
    static constexpr int kCallTimeoutMs = 5000;
    static inline const QString kService = QStringLiteral("org.kde.kdeconnect");

    struct Device {
        QString id;
        QString name;
        friend bool operator==(const Device&, const Device&) = default;
    };
    // One thing to send: a QUrl (file or link) or a QString (text).
    using Payload = QList<QVariant>;
    using Beeper = std::function<void()>;
    // Picks one of several devices; none: dismissed.
    using Chooser = std::function<void(const QList<Device>&, std::function<void(std::optional<Device>)>)>;

    [[nodiscard]] static ShelfAirDropper& shared();
    explicit ShelfAirDropper(QObject* parent = nullptr);
    ~ShelfAirDropper() override;

    // Sends the payload; `finished` tells the outcome.
    void airDrop(const Payload& items);
    // Sends the payload to a device chosen already (the "Share…" menu).
    void send(const Device& device, const Payload& items);
    // The devices found by the last look at the bus (looked at again when the service
    // comes or goes, and before every send).
    [[nodiscard]] const QList<Device>& devices() const { return devices_; }
    [[nodiscard]] bool isAvailable() const { return !devices_.isEmpty(); }
    void refresh();

    void setBeeper(Beeper beeper) { beeper_ = std::move(beeper); }
    void setChooser(Chooser chooser) { chooser_ = std::move(chooser); }
    // How long a call may take before it counts as failed.
    void setCallTimeout(int milliseconds) { callTimeoutMs_ = milliseconds; }

    [[nodiscard]] static const QString& unavailableMessage();

Q_SIGNALS:
    void availabilityChanged(bool available);
    // True when every item was taken by the device.
    void finished(bool shared);

private:
    void lookUp(std::function<void(QList<Device>)> done);
    void setDevices(const QList<Device>& devices);
    void fail();
    void sendNext(const QString& deviceId, Payload rest);

    QList<Device> devices_;
    Beeper beeper_;
    Chooser chooser_;
    QDBusServiceWatcher* watcher_ = nullptr;
    int callTimeoutMs_ = kCallTimeoutMs;
};

} // namespace kyrozand
