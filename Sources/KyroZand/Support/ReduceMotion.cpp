/*
 * Keeps one flag that is the opposite of the desktop's animation switch. The constructor
 * subscribes to changes and then sends one asynchronous read; the answer and later change signals
 * both end in apply, which unwraps the value and emits only when the flag flips. Without a session
 * bus connection neither is set up, and the flag stays false.
 */
#include "Support/ReduceMotion.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace kyrozand {
namespace {

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString settingsInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString group = QStringLiteral("org.gnome.desktop.interface");
const QString key = QStringLiteral("enable-animations");

// The portal's Read answers a variant inside a variant (older versions) or a variant.
QVariant unwrap(QVariant value) {
    // The type is compared exactly because canConvert alone also accepts values that can merely be
    // converted; the loop ends at the first value that is no wrapper.
    while (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>())
        value = qvariant_cast<QDBusVariant>(value).variant();
    return value;
}

} // namespace

ReduceMotion& ReduceMotion::shared() {
    static auto* instance = new ReduceMotion(QDBusConnection::sessionBus());
    return *instance;
}

ReduceMotion::ReduceMotion(QDBusConnection bus, QObject* parent) : QObject(parent) {
    if (!bus.isConnected())
        return;
    // The slot is found by its parameter types' names, which Qt knows only once the
    // type is registered.
    qRegisterMetaType<QDBusVariant>();
    // Subscribed before the read goes out, so a change made while the answer is under way still
    // arrives.
    bus.connect(portalService, portalPath, settingsInterface, QStringLiteral("SettingChanged"), this,
                SLOT(settingChanged(QString,QString,QDBusVariant)));
    QDBusMessage read = QDBusMessage::createMethodCall(portalService, portalPath, settingsInterface,
                                                       QStringLiteral("Read"));
    read << group << key;
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(read, 5000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
        const QDBusMessage reply = call->reply();
        // An error reply, a timeout after 5000 ms among them, leaves the flag as it was.
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
            apply(reply.arguments().constFirst());
        call->deleteLater();
    });
}

void ReduceMotion::settingChanged(const QString& changedGroup, const QString& changedKey,
                                  const QDBusVariant& value) {
    if (changedGroup == group && changedKey == key)
        apply(value.variant());
}

void ReduceMotion::apply(const QVariant& enableAnimations) {
    const QVariant value = unwrap(enableAnimations);
    if (value.userType() != QMetaType::Bool)
        return;
    // Inverted: enable-animations false gives on = true.
    const bool on = !value.toBool();
    if (on == on_)
        return;
    on_ = on;
    Q_EMIT changed(on);
}

} // namespace kyrozand
