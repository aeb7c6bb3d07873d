#include "Support/SystemBusProbe.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace kyrozand::SystemBusProbe {

namespace {

// How long one look waits for the daemon's first answer, and how long between looks.
constexpr int kAnswerDeadlineMs = 3000;
constexpr int kRetryMs = 5000;

struct SocketAddress {
    sockaddr_un address{};
    socklen_t length = 0;
};

QByteArray unescaped(const QByteArray& value) {
    return QByteArray::fromPercentEncoding(value);
}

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
            path = unescaped(pair.mid(equals + 1));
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

class Probe : public QObject {
public:
    static Probe& shared() {
        static auto* probe = new Probe(QCoreApplication::instance());
        return *probe;
    }

    bool ready() const { return ready_; }

    void add(QObject* context, std::function<void()> work) {
        waiting_.push_back({QPointer<QObject>(context), std::move(work)});
        if (!started_) {
            started_ = true;
            look();
        }
    }

private:
    struct Waiting {
        QPointer<QObject> context;
        std::function<void()> work;
    };

    explicit Probe(QObject* parent) : QObject(parent) {
        deadline_.setSingleShot(true);
        connect(&deadline_, &QTimer::timeout, this, [this] { notAnswering(); });
        retry_.setSingleShot(true);
        connect(&retry_, &QTimer::timeout, this, [this] { look(); });
    }
    ~Probe() override { closeSocket(); }

    void look() {
        const QByteArray configured = qgetenv("DBUS_SYSTEM_BUS_ADDRESS");
        const std::optional<SocketAddress> socket =
            socketOf(configured.isEmpty() ? QByteArray("unix:path=/run/dbus/system_bus_socket") : configured);
        if (!socket) {
            // An address of another kind: the bus is used as it always was.
            answer();
            return;
        }
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd_ < 0) {
            answer();
            return;
        }
        if (::connect(fd_, reinterpret_cast<const sockaddr*>(&socket->address), socket->length) != 0) {
            const int error = errno;
            closeSocket();
            // A full backlog is a daemon that is not taking its connections; anything
            // else is a bus that is not there, which its users already handle.
            if (error == EAGAIN || error == EINPROGRESS)
                notAnswering();
            else
                answer();
            return;
        }
        // The opening of the bus's own authentication: a NUL byte, then our uid.
        QByteArray greeting(1, '\0');
        greeting += "AUTH EXTERNAL " + QByteArray::number(::getuid()).toHex() + "\r\n";
        if (::send(fd_, greeting.constData(), std::size_t(greeting.size()), MSG_NOSIGNAL) !=
            greeting.size()) {
            closeSocket();
            notAnswering();
            return;
        }
        reply_.clear();
        notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
        connect(notifier_, &QSocketNotifier::activated, this, [this] { readReply(); });
        deadline_.start(kAnswerDeadlineMs);
    }

    void readReply() {
        char buffer[256];
        const ssize_t got = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
        if (got < 0 && (errno == EAGAIN || errno == EINTR))
            return;
        // Any line ("OK <guid>", "REJECTED …"), or the daemon closing, is a daemon at
        // work: the bus's users go ahead.
        if (got > 0)
            reply_.append(buffer, got);
        if (got <= 0 || reply_.contains('\n'))
            answer();
    }

    void notAnswering() {
        closeSocket();
        if (!said_) {
            said_ = true;
            std::fprintf(
                stderr,
                "KyroZand: the system bus did not answer; power, Bluetooth and sleep events wait for it\n");
        }
        retry_.start(kRetryMs);
    }

    void answer() {
        closeSocket();
        ready_ = true;
        if (said_)
            std::fprintf(stderr, "KyroZand: the system bus answers\n");
        // Work added by work that runs here runs at once (ready_ is set).
        std::vector<Waiting> waiting = std::exchange(waiting_, {});
        for (Waiting& each : waiting)
            if (each.context)
                each.work();
    }

    void closeSocket() {
        deadline_.stop();
        // Closed from its own signal at times: it goes once that signal is done.
        if (notifier_) {
            notifier_->setEnabled(false);
            notifier_->deleteLater();
        }
        notifier_ = nullptr;
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

    bool started_ = false;
    bool ready_ = false;
    bool said_ = false;
    int fd_ = -1;
    QSocketNotifier* notifier_ = nullptr;
    QTimer deadline_;
    QTimer retry_;
    QByteArray reply_;
    std::vector<Waiting> waiting_;
};

} // namespace

void whenAnswering(QObject* context, std::function<void()> work) {
    Probe& probe = Probe::shared();
    if (probe.ready()) {
        work();
        return;
    }
    probe.add(context, std::move(work));
}

bool answered() {
    return Probe::shared().ready();
}

} // namespace kyrozand::SystemBusProbe
