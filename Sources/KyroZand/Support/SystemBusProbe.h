#pragma once

#include <QObject>

#include <functional>

namespace kyrozand::SystemBusProbe {

// Runs `work` once the system bus is known to answer, on the main thread, or now if
// that is already known. Qt makes every bus connection on one shared thread and the
// caller waits for it, so a first QDBusConnection::systemBus() against a daemon that
// takes connections and never answers would hold the main thread for good. The first
// call starts an asynchronous look at the bus's socket (a connection and the first
// line of its authentication, never a wait); a bus that answers, or one that is not
// there at all, or an address of a kind that cannot be looked at this way, lets the
// work run as before. A bus that does not answer is said once in the log and looked at
// again every few seconds. Work whose `context` is gone by then is dropped.
void whenAnswering(QObject* context, std::function<void()> work);

// Whether waiting work may run now (the bus answered, or there is nothing to wait for).
bool answered();

} // namespace kyrozand::SystemBusProbe
