/*
 * Subscribes to logind's PrepareForSleep over D-Bus and splits its one boolean into two Qt
 * signals, with a shared instance whose subscription is made when SystemBus hands over a
 * connection.
 */
#include "Support/WakeWatcher.h"

#include <QCoreApplication>

#include "Support/SystemBus.h"

namespace kyrozand {

WakeWatcher& WakeWatcher::shared() {
    // Made at once; it listens once the system bus is connected (never waited for).
    static auto* watcher = [] {
        // No parent and no delete: the watcher lives until the process ends.
        auto* made = new WakeWatcher();
        SystemBus::whenConnected(made, [made](const QDBusConnection& bus) { made->watch(bus); });
        return made;
    }();
    return *watcher;
}

WakeWatcher::WakeWatcher(QObject* parent) : QObject(parent) {}

WakeWatcher::WakeWatcher(QDBusConnection bus, QObject* parent) : QObject(parent) {
    watch(std::move(bus));
}

void WakeWatcher::watch(QDBusConnection bus) {
    bus.connect(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
                QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"), this,
                SLOT(prepareForSleep(bool)));
}

// logind sends true just before sleep and false after resume.
void WakeWatcher::prepareForSleep(bool starting) {
    if (starting)
        Q_EMIT willSleep();
    else
        Q_EMIT didWake();
}

} // namespace kyrozand
