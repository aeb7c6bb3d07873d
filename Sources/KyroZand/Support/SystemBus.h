#pragma once

#include <QByteArray>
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
// connections and never answers holds no window.
//
// Qt makes every bus connection on one thread of its own and waits there for the
// daemon's answer to the login (25 s at most), while every other bus call of the process
// that needs that thread, the session bus's and Qt's own included, waits behind it: a
// first QDBusConnection::systemBus() against such a daemon held the main thread 25 s, and
// the same login made from another thread still held the main thread as soon as it made
// a tray icon or watched a bus name. So a thread of ours first logs in itself, on a
// socket of its own, within a short deadline (authentication and the bus's Hello, the
// whole of what Qt's login waits for), and has Qt connect, under a name, at once after
// the daemon answered; the main thread takes that connection by its name. A daemon that
// does not answer is said once in the log, and asked again every few seconds; the bus's
// users wait meanwhile. A bus that is not there (no socket) is handed over as Qt leaves
// it, not connected, as before.
//
// Qt also looks a service's owner up synchronously the first time one of its signals is
// followed: the same thread follows every service the program's users follow at once
// after the login, so their own subscriptions, later on the main thread, wait for no one.
//
// A daemon that stops in the moment between answering our Hello and answering Qt's login
// would hold Qt's bus thread for good (libdbus waits for the authentication without a
// limit), and with it every bus call of the process: Qt's login has a deadline of its
// own, past which the connection it is making is ended under it and the login is tried
// again later. The look-ups of owners after the login wait on Qt's bus thread as well
// (25 s each), so one that stops during them would hold every bus call of the process,
// the main thread's included: each has the same deadline, past which the connection is
// ended the same way. The thread of ours counts as outside work, so a quit does not wait
// for it.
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

    // How long the daemon has to answer the login, and how long between two tries.
    static constexpr int answerDeadlineMs = 3000;
    static constexpr int retryMs = 5000;
    // How long Qt's own login, and then the look-ups after it, may each take once the
    // daemon answered ours: any call of the main thread that needs Qt's bus thread (the
    // accessibility bridge's connection) may wait that long behind either.
    static constexpr int loginDeadlineMs = 750;

    // What one look at the bus found, on the looking thread.
    enum class Look {
        notAnswering, // nothing, or not all, of the login was answered in time
        answered,     // the whole login was answered: Qt's login may be asked again
        refused,      // the daemon answered and refused (it would refuse Qt as well)
        notThere,     // no daemon at that socket, or an address that cannot be looked at
    };
    // Logs in to the bus at `address` on a socket of its own, waiting `deadlineMs` at most.
    static Look look(const QByteArray& address, int deadlineMs);

private Q_SLOTS:
    // The receiver of the followed services' placeholder signal, which none sends.
    void neverSent() {}

private:
    explicit SystemBus(QObject* parent);

    struct Waiting {
        QPointer<QObject> context;
        std::function<void(const QDBusConnection&)> work;
    };

    void add(QObject* context, std::function<void(const QDBusConnection&)> work);
    void attempt();
    void attemptEnded(Look look, bool isConnected);
    void handOver();
    void setWaiting(bool waiting);

    bool started_ = false;
    bool waiting_ = false;
    bool said_ = false;
    QTimer* deadline_ = nullptr;
    QTimer* retry_ = nullptr;
    std::vector<Waiting> pending_;
    QDBusConnection unconnected_;
    std::optional<QDBusConnection> handed_;
};

} // namespace kyrozand
