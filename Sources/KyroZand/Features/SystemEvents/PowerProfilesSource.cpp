/*
 * Keeps one boolean, whether the active power profile is "power-saver", in step with D-Bus.
 * watch() subscribes to property changes under two service names and then sends a first Get
 * through query(), which moves along the name list when a name is absent. The reply and
 * propertiesChanged() both end in learn(), the one place that updates the state and picks which
 * callback runs.
 */
#include "Features/SystemEvents/PowerProfilesSource.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>

#include <array>

namespace kyrozand {

namespace {

struct Name {
    QString service;
    QString path;
};

// Newest first.
const std::array<Name, 2>& names() {
    static const std::array<Name, 2> list{{
        {QStringLiteral("org.freedesktop.UPower.PowerProfiles"),
         QStringLiteral("/org/freedesktop/UPower/PowerProfiles")},
        {QStringLiteral("net.hadess.PowerProfiles"), QStringLiteral("/net/hadess/PowerProfiles")},
    }};
    return list;
}

const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");
const QString kActiveProfile = QStringLiteral("ActiveProfile");

} // namespace

PowerProfilesSource::PowerProfilesSource(QDBusConnection bus, QObject* parent)
    : QObject(parent), bus_(std::move(bus)) {}

void PowerProfilesSource::watch(std::function<void()> firstAnswer, std::function<void()> changed) {
    // Only the first call counts; callbacks passed by a later one are dropped.
    if (watching_)
        return;
    watching_ = true;
    firstAnswer_ = std::move(firstAnswer);
    changed_ = std::move(changed);
    if (!bus_.isConnected())
        return;
    QStringList services;
    for (const Name& name : names()) {
        // Subscribing before the first Get means a switch made while the reply is under way is
        // still heard. The slot is looked up by its text signature at run time, so it must follow
        // any change to the parameters of propertiesChanged().
        bus_.connect(name.service, name.path, kProperties, QStringLiteral("PropertiesChanged"), this,
                     SLOT(propertiesChanged(QString, QVariantMap, QStringList, QDBusMessage)));
        services << name.service;
    }
    auto* watcher = new QDBusServiceWatcher(this);
    watcher->setConnection(bus_);
    watcher->setWatchMode(QDBusServiceWatcher::WatchForRegistration);
    watcher->setWatchedServices(services);
    // A daemon that starts later is asked at once.
    connect(watcher, &QDBusServiceWatcher::serviceRegistered, this, [this] { query(0); });
    query(0);
}

void PowerProfilesSource::query(int nameIndex) {
    // Past the last name the search ends without calling learn(), so neither callback runs and a
    // later registration can start it again.
    if (nameIndex >= int(names().size()))
        return;
    const Name& name = names()[nameIndex];
    QDBusMessage get =
        QDBusMessage::createMethodCall(name.service, name.path, kProperties, QStringLiteral("Get"));
    // The daemon's interface is named like its service, so the same string serves as the interface
    // argument of Get.
    get << name.service << kActiveProfile;
    auto* call = new QDBusPendingCallWatcher(bus_.asyncCall(get, kCallTimeoutMs), this);
    connect(call, &QDBusPendingCallWatcher::finished, this, [this, nameIndex](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        QDBusPendingReply<QDBusVariant> reply = *w;
        if (reply.isError()) {
            // Not under this name: the older one may answer. A timeout keeps what we knew.
            const QDBusError error = reply.error();
            // NameHasNoOwner is compared by its text because QDBusError has no enum value for it.
            const auto type = error.type();
            if (type == QDBusError::ServiceUnknown || type == QDBusError::UnknownObject ||
                type == QDBusError::UnknownInterface ||
                error.name() == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner"))
                query(nameIndex + 1);
            return;
        }
        learn(reply.value().variant());
    });
}

void PowerProfilesSource::propertiesChanged(const QString& interface, const QVariantMap& changed,
                                            const QStringList&, const QDBusMessage&) {
    bool known = false;
    for (const Name& name : names())
        known = known || name.service == interface;
    if (known && changed.contains(kActiveProfile))
        learn(changed.value(kActiveProfile));
}

void PowerProfilesSource::learn(const QVariant& activeProfile) {
    // A value that is not a string leaves the state and the pending first answer untouched.
    if (activeProfile.typeId() != QMetaType::QString)
        return;
    const bool enabled = activeProfile.toString() == QLatin1String("power-saver");
    const bool first = !answered_;
    answered_ = true;
    // The first reading must pass even when it equals the initial false. Thus "balanced" first
    // runs firstAnswer_, "performance" after it stops here, and "power-saver" then runs changed_.
    if (!first && enabled == enabled_)
        return;
    // Stored before the callbacks, so that isLowPowerModeEnabled() already gives the new state
    // inside them.
    enabled_ = enabled;
    if (first) {
        if (firstAnswer_)
            firstAnswer_();
    } else if (changed_) {
        changed_();
    }
}

} // namespace kyrozand
