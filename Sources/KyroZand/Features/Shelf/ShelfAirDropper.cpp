/*
 * Runs each transfer as a chain of asynchronous D-Bus calls, each step started from the reply to
 * the one before. airDrop() looks the devices up afresh, settles on one and hands over to send(),
 * which skips the lookup and passes the items to sendNext(). The lookup also feeds the stored
 * device list behind isAvailable(), and refresh() does the same without sending. Failures meet in
 * fail(), which sounds the alert and reports the outcome.
 */
#include "Features/Shelf/ShelfAirDropper.h"

#include <QApplication>
#include <QCursor>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QMenu>

#include <memory>

namespace kyrozand {

namespace {

const QString kDaemonPath = QStringLiteral("/modules/kdeconnect");
const QString kDaemonInterface = QStringLiteral("org.kde.kdeconnect.daemon");
const QString kDeviceInterface = QStringLiteral("org.kde.kdeconnect.device");
const QString kShareInterface = QStringLiteral("org.kde.kdeconnect.device.share");

QString devicePath(const QString& id) {
    return kDaemonPath + QStringLiteral("/devices/") + id;
}

// One asynchronous call; `done` gets the reply, an error reply included.
void call(QDBusMessage message, int timeoutMs, QObject* context, std::function<void(const QDBusMessage&)> done) {
    // The context is the watcher's parent as well as the receiver, so destroying it drops the
    // pending call and `done` never runs on a dead object.
    auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(message, timeoutMs), context);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context,
                     [done = std::move(done)](QDBusPendingCallWatcher* w) {
                         // The watcher is still emitting its signal here, so it can't be deleted
                         // directly.
                         w->deleteLater();
                         done(w->reply());
                     });
}

void menuChooser(const QList<ShelfAirDropper::Device>& devices,
                 std::function<void(std::optional<ShelfAirDropper::Device>)> chosen) {
    auto* menu = new QMenu;
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // Shared by the actions and the hide handler, so that `chosen` runs once, with a device or
    // with none. The queued check below hangs on the application, as the menu may be gone by then.
    auto answered = std::make_shared<bool>(false);
    for (const ShelfAirDropper::Device& device : devices) {
        menu->addAction(device.name, [device, chosen, answered] {
            *answered = true;
            chosen(device);
        });
    }
    QObject::connect(menu, &QMenu::aboutToHide, menu, [chosen, answered] {
        // The triggered action runs after the menu hides: decide on the next turn.
        QMetaObject::invokeMethod(
            qApp, [chosen, answered] {
                if (!*answered)
                    chosen(std::nullopt);
            },
            Qt::QueuedConnection);
    });
    // popup() returns at once, so the answer arrives only through `chosen`.
    menu->popup(QCursor::pos());
}

} // namespace

ShelfAirDropper& ShelfAirDropper::shared() {
    static auto* dropper = new ShelfAirDropper;
    return *dropper;
}

// Makes no lookup itself: the device list stays empty, and isAvailable() false, until refresh(),
// airDrop() or a change of the service's owner fills it.
ShelfAirDropper::ShelfAirDropper(QObject* parent)
    : QObject(parent), beeper_([] { QApplication::beep(); }), chooser_(&menuChooser) {
    if (QDBusConnection::sessionBus().isConnected()) {
        watcher_ = new QDBusServiceWatcher(kService, QDBusConnection::sessionBus(),
                                           QDBusServiceWatcher::WatchForOwnerChange, this);
        // Fires when the service goes as well as when it comes; a lookup that ends in an error
        // then yields an empty list and turns availability off.
        connect(watcher_, &QDBusServiceWatcher::serviceOwnerChanged, this, [this] { refresh(); });
    }
}

ShelfAirDropper::~ShelfAirDropper() = default;

const QString& ShelfAirDropper::unavailableMessage() {
    static const QString message =
        QStringLiteral("Send to Device needs KDE Connect and a paired device within reach.");
    return message;
}

void ShelfAirDropper::refresh() {
    lookUp([this](QList<Device> devices) { setDevices(devices); });
}

void ShelfAirDropper::setDevices(const QList<Device>& devices) {
    // Read before the list is replaced. Only a change between empty and not empty is announced:
    // going from one device to two emits nothing, though devices() differs.
    const bool was = isAvailable();
    devices_ = devices;
    if (was != isAvailable())
        Q_EMIT availabilityChanged(isAvailable());
}

// The reachable paired devices, then each one's name and whether it can share; a device
// that does not answer is left out.
void ShelfAirDropper::lookUp(std::function<void(QList<Device>)> done) {
    // Without a bus `done` runs before lookUp() returns; otherwise it runs later, from the event
    // loop.
    if (!QDBusConnection::sessionBus().isConnected()) {
        done({});
        return;
    }
    QDBusMessage list = QDBusMessage::createMethodCall(kService, kDaemonPath, kDaemonInterface, QStringLiteral("devices"));
    list << true << true;
    call(list, callTimeoutMs_, this, [this, done](const QDBusMessage& reply) {
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
            done({});
            return;
        }
        const QStringList ids = reply.arguments().first().toStringList();
        // With no devices there would be no further replies to count down, and `done` would never
        // be called.
        if (ids.isEmpty()) {
            done({});
            return;
        }
        struct Gathering {
            QList<std::optional<Device>> found;
            int pending = 0;
        };
        auto gathering = std::make_shared<Gathering>();
        gathering->found.resize(ids.size());
        // Each device gets two calls, so three devices start at 6. Errors and timeouts count down
        // too, and whichever reply brings the count to 0 delivers the list.
        gathering->pending = int(ids.size()) * 2;
        // Starts out as the ids, so a device whose name can't be read is listed under its id.
        // Sharing starts as false and has to be confirmed by a reply.
        auto names = std::make_shared<QStringList>(ids);
        auto canShare = std::make_shared<QList<bool>>(QList<bool>(ids.size(), false));
        auto step = [gathering, names, canShare, ids, done] {
            if (--gathering->pending > 0)
                return;
            QList<Device> devices;
            // Walks the ids and not the replies, so the devices keep the service's order whatever
            // order the answers came in.
            for (int i = 0; i < ids.size(); ++i) {
                if (canShare->at(i))
                    devices.append({ids.at(i), names->at(i)});
            }
            done(devices);
        };
        for (int i = 0; i < ids.size(); ++i) {
            const QString id = ids.at(i);
            QDBusMessage name = QDBusMessage::createMethodCall(kService, devicePath(id),
                                                               QStringLiteral("org.freedesktop.DBus.Properties"),
                                                               QStringLiteral("Get"));
            name << kDeviceInterface << QStringLiteral("name");
            call(name, callTimeoutMs_, this, [names, i, step](const QDBusMessage& r) {
                if (r.type() == QDBusMessage::ReplyMessage && !r.arguments().isEmpty()) {
                    // A property read through D-Bus comes wrapped in a variant, which has to be
                    // opened before the text can be taken.
                    const QString text = r.arguments().first().value<QDBusVariant>().variant().toString();
                    if (!text.isEmpty())
                        (*names)[i] = text;
                }
                step();
            });
            QDBusMessage plugin =
                QDBusMessage::createMethodCall(kService, devicePath(id), kDeviceInterface, QStringLiteral("hasPlugin"));
            plugin << QStringLiteral("kdeconnect_share");
            call(plugin, callTimeoutMs_, this, [canShare, i, step](const QDBusMessage& r) {
                (*canShare)[i] = r.type() == QDBusMessage::ReplyMessage && !r.arguments().isEmpty() &&
                                 r.arguments().first().toBool();
                step();
            });
        }
    });
}

void ShelfAirDropper::fail() {
    if (beeper_)
        beeper_();
    Q_EMIT finished(false);
}

void ShelfAirDropper::airDrop(const Payload& items) {
    if (items.isEmpty()) {
        fail();
        return;
    }
    // The lookup finishes after airDrop() has returned, so the items are captured by copy.
    lookUp([this, items](QList<Device> devices) {
        // Stored before the outcome is decided, so a send that finds no device also updates the
        // availability.
        setDevices(devices);
        if (devices.isEmpty()) {
            fail();
        } else if (devices.size() == 1) {
            send(devices.first(), items);
        } else {
            chooser_(devices, [this, items](std::optional<Device> device) {
                if (device)
                    send(*device, items);
                else
                    fail();
            });
        }
    });
}

void ShelfAirDropper::send(const Device& device, const Payload& items) {
    // sendNext() takes an empty list to mean that everything was sent, so without this check an
    // empty payload would be reported as a success.
    if (items.isEmpty()) {
        fail();
        return;
    }
    sendNext(device.id, items);
}

// One item after the other, so the device receives them in order; the first error ends it.
void ShelfAirDropper::sendNext(const QString& deviceId, Payload rest) {
    if (rest.isEmpty()) {
        Q_EMIT finished(true);
        return;
    }
    // `rest` is this call's own copy. Three items go out with 2, 1 and 0 left behind them, and the
    // call that finds none left reports success.
    const QVariant item = rest.takeFirst();
    const bool isUrl = item.userType() == QMetaType::QUrl;
    QDBusMessage message =
        QDBusMessage::createMethodCall(kService, devicePath(deviceId) + QStringLiteral("/share"), kShareInterface,
                                       isUrl ? QStringLiteral("shareUrl") : QStringLiteral("shareText"));
    // Full encoding sends a space in a file name as %20, so the address travels as plain ASCII.
    message << (isUrl ? item.toUrl().toString(QUrl::FullyEncoded) : item.toString());
    call(message, callTimeoutMs_, this, [this, deviceId, rest](const QDBusMessage& reply) {
        // Items the device took before the error stay sent; the outcome is still false for the
        // payload as a whole.
        if (reply.type() != QDBusMessage::ReplyMessage) {
            fail();
            return;
        }
        sendNext(deviceId, rest);
    });
}

} // namespace kyrozand
