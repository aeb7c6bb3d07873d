#pragma once

#include <QDBusConnection>
#include <QObject>

namespace kyrozand {

// Tells when the machine goes to sleep and when it has woken, from logind's
// PrepareForSleep signal on the system bus. Without logind (or a system bus) it
// simply never signals.
class WakeWatcher : public QObject {
    Q_OBJECT
public:
    // The watcher of the system bus, created on first use.
    static WakeWatcher& shared();
    explicit WakeWatcher(QDBusConnection bus, QObject* parent = nullptr);
    explicit WakeWatcher(QObject* parent = nullptr);
    // Listens for logind's signal on `bus`.
    void watch(QDBusConnection bus);

Q_SIGNALS:
    void willSleep();
    void didWake();

private Q_SLOTS:
    void prepareForSleep(bool starting);
};

} // namespace kyrozand
