#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QDBusConnection>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

class QTimer;

namespace kyrozand {

// The program's one connection to the system bus, made so that a daemon that takes
// connections and never answers, or answers slowly, holds no window.
//
// Qt makes every bus connection on one thread of its own and waits there for the
// daemon's answers to the login, while every other bus call of the process that needs
// that thread, the session bus's and Qt's own included, waits behind it: a first
// QDBusConnection::systemBus() against a daemon that never answered held the main thread
// 25 s, and one that answers every message a second late held it seconds at every
// login. So a thread of ours logs in (BusWire), waiting as long as the daemon keeps to
// it, and learns the owners of the services the program follows; Qt then connects to
// that login through a relay of ours (BusRelay), where its own login is answered at
// once, and so are its look-ups of those owners (Qt makes one, synchronously on its bus
// thread, the first time a service's signals are followed). A daemon that has not
// answered for a while is said once in the log, and its users wait meanwhile; it is
// used whenever it answers. A bus that is not there (no socket) is handed over as Qt
// leaves it, not connected, as before; one whose address is not a plain socket is
// connected to by Qt itself, as before.
//
// The thread of ours counts as outside work while it uses Qt, so a quit does not wait for
// it.
class SystemBus : public QObject {
    Q_OBJECT
public:
    static inline const QString connectionName = QStringLiteral("kyrozand-system-bus");

    static SystemBus& shared();

    // Runs `work` with the connection once it is handed over, on the main thread, or now
    // if it already is. Work whose `context` is gone by then is dropped.
    static void whenConnected(QObject* context, std::function<void(const QDBusConnection&)> work);
    // The handed-over connection; before then, a connection that is not connected (a user
    // made too early waits for no one, and is never given a half-made one).
    static QDBusConnection connection();

    // How long the daemon may say nothing before the log says that its users wait, and
    // how long after a connection the daemon ended before it is tried again.
    static constexpr int answerDeadlineMs = 3000;
    static constexpr int retryMs = 5000;

    // The services whose signals the program's users follow: their owners are known to
    // the relay from the login on.
    static const QByteArrayList& followedServices();

private:
    explicit SystemBus(QObject* parent);

    struct Waiting {
        QPointer<QObject> context;
        std::function<void(const QDBusConnection&)> work;
    };

    enum class Outcome { connected, notThere, tryAgain };

    void add(QObject* context, std::function<void(const QDBusConnection&)> work);
    void attempt();
    void attemptEnded(Outcome outcome);
    void handOver();
    void setWaiting(bool waiting);

    bool started_ = false;
    bool waiting_ = false;
    bool said_ = false;
    QTimer* retry_ = nullptr;
    std::vector<Waiting> pending_;
    QDBusConnection unconnected_;
    std::optional<QDBusConnection> handed_;
};

} // namespace kyrozand
