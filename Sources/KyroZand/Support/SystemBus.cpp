#include "Support/SystemBus.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QScopeGuard>
#include <QTimer>
#include <QtEndian>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "Support/QuitRequest.h"

namespace kyrozand {

namespace {

struct SocketAddress {
    sockaddr_un address{};
    socklen_t length = 0;
};

// The socket of the first entry of a bus address, when it is a plain Unix socket.
std::optional<SocketAddress> socketOf(const QByteArray& busAddress) {
    const QByteArray first = busAddress.split(';').front();
    if (!first.startsWith("unix:"))
        return std::nullopt;
    std::optional<QByteArray> path;
    bool abstract = false;
    for (const QByteArray& pair : first.mid(5).split(',')) {
        const qsizetype equals = pair.indexOf('=');
        if (equals < 0)
            continue;
        const QByteArray key = pair.left(equals);
        if (key == "path" || key == "abstract") {
            path = QByteArray::fromPercentEncoding(pair.mid(equals + 1));
            abstract = key == "abstract";
        }
    }
    SocketAddress result;
    result.address.sun_family = AF_UNIX;
    const std::size_t room = sizeof(result.address.sun_path) - (abstract ? 1 : 0);
    if (!path || path->isEmpty() || std::size_t(path->size()) >= room)
        return std::nullopt;
    char* name = result.address.sun_path + (abstract ? 1 : 0);
    std::memcpy(name, path->constData(), std::size_t(path->size()));
    result.length = socklen_t(offsetof(sockaddr_un, sun_path) + (abstract ? 1 : 0) +
                              std::size_t(path->size()) + (abstract ? 0 : 1));
    return result;
}

// The bus's Hello, the first message of every client after its authentication, as a
// little-endian message without a body.
QByteArray helloMessage() {
    QByteArray message;
    const auto pad = [&message](int alignment) {
        while (message.size() % alignment != 0)
            message.append('\0');
    };
    const auto number = [&message](quint32 value) {
        char bytes[4];
        qToLittleEndian(value, bytes);
        message.append(bytes, 4);
    };
    // Byte order, method call, no flags, protocol 1; no body; serial 1.
    message.append("l\x01\x00\x01", 4);
    number(0);
    number(1);
    const qsizetype lengthAt = message.size();
    number(0);
    const qsizetype fieldsStart = message.size();
    const auto field = [&](char code, char type, const QByteArray& text) {
        pad(8);
        message.append(code);
        message.append('\x01');
        message.append(type);
        message.append('\0');
        pad(4);
        number(quint32(text.size()));
        message.append(text);
        message.append('\0');
    };
    field(1, 'o', "/org/freedesktop/DBus");
    field(6, 's', "org.freedesktop.DBus");
    field(2, 's', "org.freedesktop.DBus");
    field(3, 's', "Hello");
    qToLittleEndian(quint32(message.size() - fieldsStart), message.data() + lengthAt);
    pad(8);
    return message;
}

// The services whose signals the program's users follow: logind (sleep and wake), UPower
// and the power profiles (the battery monitor), BlueZ (the Bluetooth monitor).
constexpr const char* kFollowedServices[] = {"org.freedesktop.login1", "org.freedesktop.UPower",
                                             "org.freedesktop.UPower.PowerProfiles",
                                             "net.hadess.PowerProfiles", "org.bluez"};

enum class Io { done, closed, timedOut };

// Waits for `events` on `fd` until the deadline.
bool waitFor(int fd, short events, const QDeadlineTimer& deadline) {
    for (;;) {
        pollfd watched{fd, events, 0};
        const qint64 remaining = deadline.remainingTime();
        if (remaining == 0)
            return false;
        const int ready = ::poll(&watched, 1, int(remaining));
        if (ready > 0)
            return true; // readiness, a hang-up or an error: the next call tells which
        if (ready == 0 || errno != EINTR)
            return false;
    }
}

Io sendAll(int fd, const QByteArray& bytes, const QDeadlineTimer& deadline) {
    qsizetype sent = 0;
    while (sent < bytes.size()) {
        const ssize_t wrote = ::send(fd, bytes.constData() + sent, std::size_t(bytes.size() - sent),
                                     MSG_NOSIGNAL | MSG_DONTWAIT);
        if (wrote > 0) {
            sent += wrote;
            continue;
        }
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote < 0 && errno == EAGAIN) {
            if (!waitFor(fd, POLLOUT, deadline))
                return Io::timedOut;
            continue;
        }
        return Io::closed;
    }
    return Io::done;
}

// Reads what comes next, appending it to `into`.
Io receive(int fd, QByteArray& into, const QDeadlineTimer& deadline) {
    for (;;) {
        char buffer[512];
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (got > 0) {
            into.append(buffer, got);
            return Io::done;
        }
        if (got == 0)
            return Io::closed;
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN)
            return Io::closed;
        if (!waitFor(fd, POLLIN, deadline))
            return Io::timedOut;
    }
}

// Whether `peer`, a socket's peer address, is the bus's socket.
bool isBusSocket(const sockaddr_un& peer, socklen_t length, const SocketAddress& bus) {
    if (peer.sun_family != AF_UNIX || length <= socklen_t(offsetof(sockaddr_un, sun_path)))
        return false;
    if (bus.address.sun_path[0] != '\0') // a path: the kernel may give it with or without its end
        return std::strncmp(peer.sun_path, bus.address.sun_path, sizeof peer.sun_path) == 0;
    return length == bus.length && std::memcmp(peer.sun_path, bus.address.sun_path,
                                               std::size_t(length) - offsetof(sockaddr_un, sun_path)) == 0;
}

// Whether descriptor `fd` is a connection to the bus's socket; its identity in `inode`.
bool connectsTo(int fd, const SocketAddress& bus, ino_t& inode) {
    sockaddr_un peer{};
    socklen_t length = sizeof peer;
    struct stat status {};
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0 ||
        !isBusSocket(peer, length, bus) || ::fstat(fd, &status) != 0)
        return false;
    inode = status.st_ino;
    return true;
}

// The identities (inodes) of this process's connections to the bus's socket.
std::vector<ino_t> socketsTo(const SocketAddress& bus) {
    std::vector<ino_t> found;
    DIR* folder = ::opendir("/proc/self/fd");
    if (folder == nullptr)
        return found;
    while (const dirent* entry = ::readdir(folder)) {
        char* end = nullptr;
        const long fd = std::strtol(entry->d_name, &end, 10);
        ino_t inode = 0;
        if (end != entry->d_name && *end == '\0' && fd != ::dirfd(folder) && connectsTo(int(fd), bus, inode))
            found.push_back(inode);
    }
    ::closedir(folder);
    return found;
}

// Ends every connection of this process to the bus's socket that is not among `kept`.
// Each is ended through a descriptor of our own (a copy, checked again): a descriptor
// number that another thread closes and reuses meanwhile names another file, but the
// copy still names what was checked. Only descriptors that were such connections are
// copied (closing a copy of a file would let go of the process's locks on it).
void cutSocketsTo(const SocketAddress& bus, const std::vector<ino_t>& kept) {
    DIR* folder = ::opendir("/proc/self/fd");
    if (folder == nullptr)
        return;
    std::vector<int> found;
    while (const dirent* entry = ::readdir(folder)) {
        char* end = nullptr;
        const long fd = std::strtol(entry->d_name, &end, 10);
        ino_t inode = 0;
        if (end != entry->d_name && *end == '\0' && fd != ::dirfd(folder) &&
            connectsTo(int(fd), bus, inode) && std::find(kept.begin(), kept.end(), inode) == kept.end())
            found.push_back(int(fd));
    }
    ::closedir(folder);
    for (const int fd : found) {
        const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
        if (copy < 0)
            continue;
        ino_t inode = 0;
        if (connectsTo(copy, bus, inode) && std::find(kept.begin(), kept.end(), inode) == kept.end())
            ::shutdown(copy, SHUT_RDWR);
        ::close(copy);
    }
}

// Qt's own login to the bus, then `followUp` with the connection it made, each step of
// which may take `deadlineMs` at most. Qt logs in on its one bus thread, and libdbus sends
// the bus's Hello only once the daemon has taken the authentication, waiting for that
// without any limit: a daemon that stopped in the moment between our look and Qt's login
// held Qt's bus thread for good, and with it every bus call of the process (the
// accessibility bridge's connection on the main thread among them). The follow-up's
// look-ups of owners wait on that same thread (25 s each): a daemon that stopped right
// after answering the login held every bus call of the process, the main thread's
// included, for minutes. Past a step's deadline, the connection Qt made is ended under
// it; Qt then gives up at once, and the login is tried again later.
//
// The follow-up begins each step with `beginStep`, which restarts the deadline and says
// whether the connection may still be used: Qt 6.4 aborts the process when an owner is
// looked up on its bus thread over a connection it already knows to be ended, so nothing
// is looked up once the connection was ended. Nullopt when it was ended, or when no
// thread could start to watch it (then Qt's login is not begun).
using FollowUp = std::function<void(QDBusConnection&, const std::function<bool()>& beginStep)>;
std::optional<QDBusConnection> watchedLogin(const QString& name, const QByteArray& address, int deadlineMs,
                                            const FollowUp& followUp) {
    const std::optional<SocketAddress> bus =
        socketOf(address.isEmpty() ? QByteArray("unix:path=/run/dbus/system_bus_socket") : address);
    if (!bus) { // not a socket of ours to watch: Qt's login as it always was
        QDBusConnection made = QDBusConnection::connectToBus(QDBusConnection::SystemBus, name);
        followUp(made, [&made] { return made.isConnected(); });
        return made;
    }
    const std::vector<ino_t> before = socketsTo(*bus);
    std::mutex mutex;
    std::condition_variable changed;
    int step = 0; // the login is the first
    bool over = false;
    std::atomic<bool> cut = false;
    std::thread watch;
    try {
        watch = std::thread([&] {
            std::unique_lock lock(mutex);
            while (!over) {
                const int watched = step;
                if (!changed.wait_for(lock, std::chrono::milliseconds(deadlineMs),
                                      [&] { return over || step != watched; })) {
                    cut = true;
                    cutSocketsTo(*bus, before);
                    return;
                }
            }
        });
    } catch (const std::system_error&) {
        return std::nullopt;
    }
    const auto advance = [&](bool last) {
        {
            const std::lock_guard lock(mutex);
            ++step;
            over = last;
        }
        changed.notify_one();
    };
    QDBusConnection made = QDBusConnection::connectToBus(QDBusConnection::SystemBus, name);
    followUp(made, [&] {
        advance(false);
        // Taken after the step began: a cut in progress has ended by then.
        const std::lock_guard lock(mutex);
        return !cut && made.isConnected();
    });
    advance(true);
    watch.join();
    if (cut)
        return std::nullopt;
    return made;
}

} // namespace

SystemBus::Look SystemBus::look(const QByteArray& address, int deadlineMs) {
    const std::optional<SocketAddress> socket =
        socketOf(address.isEmpty() ? QByteArray("unix:path=/run/dbus/system_bus_socket") : address);
    if (!socket)
        return Look::notThere; // an address of another kind: Qt connects as it always did
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return Look::notAnswering; // no descriptor now; perhaps at the next try
    const auto closeSocket = qScopeGuard([fd] { ::close(fd); });
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&socket->address), socket->length) != 0) {
        // A full backlog is a daemon that is not taking its connections; anything else
        // is a bus that is not there, which its users already handle.
        return errno == EAGAIN || errno == EINPROGRESS ? Look::notAnswering : Look::notThere;
    }
    const QDeadlineTimer deadline(deadlineMs);
    const auto failed = [](Io io) { return io == Io::timedOut ? Look::notAnswering : Look::refused; };
    // The bus's own authentication: a NUL byte, then our uid.
    QByteArray greeting(1, '\0');
    greeting += "AUTH EXTERNAL " + QByteArray::number(::getuid()).toHex() + "\r\n";
    if (const Io io = sendAll(fd, greeting, deadline); io != Io::done)
        return failed(io);
    QByteArray reply;
    while (!reply.contains("\r\n"))
        if (const Io io = receive(fd, reply, deadline); io != Io::done)
            return failed(io);
    // "REJECTED …": a daemon at work, which refuses Qt's login as quickly.
    if (!reply.startsWith("OK "))
        return Look::refused;
    if (const Io io = sendAll(fd, QByteArray("BEGIN\r\n") + helloMessage(), deadline); io != Io::done)
        return failed(io);
    // The answer to the Hello (or anything else the daemon says now).
    QByteArray answer;
    if (const Io io = receive(fd, answer, deadline); io != Io::done)
        return failed(io);
    return Look::answered;
}

SystemBus& SystemBus::shared() {
    static auto* bus = new SystemBus(QCoreApplication::instance());
    return *bus;
}

SystemBus::SystemBus(QObject* parent)
    // Made by name now, while no connection is being made: a name looked up later waits
    // for any login Qt is in the middle of.
    : QObject(parent), unconnected_(QStringLiteral("kyrozand-no-system-bus")) {
    // Past the look's own deadline, only Qt's login can still be waited for.
    deadline_ = new QTimer(this);
    deadline_->setSingleShot(true);
    connect(deadline_, &QTimer::timeout, this, [this] { setWaiting(true); });
    retry_ = new QTimer(this);
    retry_->setSingleShot(true);
    connect(retry_, &QTimer::timeout, this, &SystemBus::attempt);
}

void SystemBus::whenConnected(QObject* context, std::function<void(const QDBusConnection&)> work) {
    SystemBus& bus = shared();
    if (bus.handed_) {
        work(*bus.handed_);
        return;
    }
    bus.add(context, std::move(work));
}

QDBusConnection SystemBus::connection() {
    SystemBus& bus = shared();
    return bus.handed_ ? *bus.handed_ : bus.unconnected_;
}

void SystemBus::add(QObject* context, std::function<void(const QDBusConnection&)> work) {
    pending_.push_back({QPointer<QObject>(context), std::move(work)});
    if (!started_) {
        started_ = true;
        attempt();
    }
}

void SystemBus::attempt() {
    deadline_->start(2 * answerDeadlineMs);
    const QByteArray address = qgetenv("DBUS_SYSTEM_BUS_ADDRESS");
    try {
        // Detached: a quit never waits for it. It counts as outside work, so the process's
        // end neither tears Qt's bus threads down under it nor takes its report.
        std::thread([this, address] {
            const QuitRequest::OutsideWork outside;
            if (!outside.entered())
                return;
            const Look found = look(address, answerDeadlineMs);
            bool isConnected = false;
            if (found != Look::notAnswering) {
                // At once: the daemon answered the same login a moment ago.
                // The first time a signal of a service is followed, Qt looks its owner up
                // synchronously (on its bus thread, the caller waiting), and never again
                // while any signal of it is followed: a daemon that stopped before a user's
                // first subscription held the main thread 25 s there. So each service the
                // users follow is followed here once, at once after the login, for the
                // whole run; theirs then wait for no one.
                const auto followServices = [this](QDBusConnection& made,
                                                   const std::function<bool()>& beginStep) {
                    for (const char* service : kFollowedServices)
                        if (beginStep())
                            made.connect(QString::fromLatin1(service), QStringLiteral("/"),
                                         QStringLiteral("org.freedesktop.DBus.Peer"),
                                         QStringLiteral("KyroZandNeverSent"), this, SLOT(neverSent()));
                };
                const std::optional<QDBusConnection> login =
                    watchedLogin(connectionName, address, loginDeadlineMs, followServices);
                if (!login) {
                    // Ended at its deadline: an answered look, then a login, or the
                    // look-ups after it, that were not.
                    QMetaObject::invokeMethod(
                        this, [this] { attemptEnded(Look::answered, false); }, Qt::QueuedConnection);
                    return;
                }
                isConnected = login->isConnected();
            }
            QMetaObject::invokeMethod(
                this, [this, found, isConnected] { attemptEnded(found, isConnected); }, Qt::QueuedConnection);
        }).detach();
    } catch (const std::system_error&) {
        deadline_->stop();
        std::fputs("KyroZand: no thread could start to connect to the system bus; trying again shortly\n",
                   stderr);
        setWaiting(true);
        retry_->start(retryMs);
    }
}

void SystemBus::attemptEnded(Look look, bool isConnected) {
    deadline_->stop();
    // A bus that is not there, or that refuses us, is handed over as Qt leaves it.
    if (isConnected || look == Look::refused || look == Look::notThere) {
        handOver();
        return;
    }
    // The daemon answered our login and then not Qt's: the named connection is let go
    // before the next try.
    if (look == Look::answered)
        QDBusConnection::disconnectFromBus(connectionName);
    setWaiting(true);
    retry_->start(retryMs);
}

void SystemBus::handOver() {
    handed_ = QDBusConnection(connectionName);
    setWaiting(false);
    // Work added by work that runs here runs at once (the connection is handed over).
    std::vector<Waiting> pending = std::exchange(pending_, {});
    for (Waiting& each : pending)
        if (each.context)
            each.work(*handed_);
}

void SystemBus::setWaiting(bool waiting) {
    if (waiting && !said_) {
        said_ = true;
        std::fputs("KyroZand: the system bus did not answer; power, Bluetooth and sleep events wait for it\n",
                   stderr);
    } else if (!waiting && waiting_) {
        std::fputs("KyroZand: the system bus answers\n", stderr);
    }
    waiting_ = waiting;
}

} // namespace kyrozand
