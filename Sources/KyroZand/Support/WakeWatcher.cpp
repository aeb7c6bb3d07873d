#include "Support/WakeWatcher.h"

namespace kyrozand {

WakeWatcher& WakeWatcher::shared() {
    static auto* watcher = new WakeWatcher(QDBusConnection::systemBus());
    return *watcher;
}

WakeWatcher::WakeWatcher(QDBusConnection bus, QObject* parent) : QObject(parent) {
    bus.connect(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
                QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"), this,
                SLOT(prepareForSleep(bool)));
}

void WakeWatcher::prepareForSleep(bool starting) {
    if (starting)
        Q_EMIT willSleep();
    else
        Q_EMIT didWake();
}

} // namespace kyrozand
