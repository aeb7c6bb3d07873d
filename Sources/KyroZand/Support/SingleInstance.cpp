#include "Support/SingleInstance.h"

#include "Support/AppPaths.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QScopeGuard>
#include <QSocketNotifier>
#include <QTextStream>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace kyrozand {

namespace {

QString systemError(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

QString folderOf(const QString& path) {
    return path.left(path.lastIndexOf(QLatin1Char('/')));
}

// The address of the socket in `folder`, open as `folderFd`. A socket's path holds at
// most 107 bytes and a profile's folder may lie deeper: it is then named through this
// process's own descriptor of the folder.
std::pair<sockaddr_un, socklen_t> socketAddress(const QString& folder, int folderFd) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    QByteArray path = QFile::encodeName(folder + QLatin1Char('/') + SingleInstance::socketName);
    if (path.size() >= static_cast<qsizetype>(sizeof address.sun_path))
        path = "/proc/self/fd/" + QByteArray::number(folderFd) + '/' +
               QFile::encodeName(SingleInstance::socketName);
    std::memcpy(address.sun_path, path.constData(), static_cast<size_t>(path.size()));
    return {address, static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1)};
}

int openFolder(const QString& folder) {
    return ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

// A connection whose other end is not this user is not talked to.
bool peerIsThisUser(int fd) {
    ucred peer{};
    socklen_t size = sizeof peer;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == ::geteuid();
}

// One later start's connection: what it sent so far, read as it comes on the main
// loop, never waited for.
class Caller final : public QObject {
public:
    Caller(int fd, QObject* parent) : QObject(parent), fd_(fd), readable_(fd, QSocketNotifier::Read, this) {}
    ~Caller() override { end(); }
    Caller(const Caller&) = delete;
    Caller& operator=(const Caller&) = delete;

    [[nodiscard]] int fd() const { return fd_; }
    [[nodiscard]] QSocketNotifier& readable() { return readable_; }
    // The descriptor goes back at once; the object goes on the next turn (it may be
    // in its own notifier's call).
    void end() {
        if (fd_ < 0)
            return;
        readable_.setEnabled(false);
        ::close(std::exchange(fd_, -1));
    }
    QByteArray received;

private:
    int fd_;
    QSocketNotifier readable_;
};

// Connections taken in at one turn of the main loop: a flood of them leaves the loop
// free between turns.
constexpr int kAcceptsPerTurn = 32;

} // namespace

SingleInstance::SingleInstance(QObject* parent) : QObject(parent) {}

SingleInstance::~SingleInstance() {
    // The sockets go while the locks are still held, so no later start's socket is
    // removed.
    const QByteArray name = QFile::encodeName(socketName);
    // The notifiers and callers go before the sockets they watch are closed.
    qDeleteAll(children());
    for (const int fd : listening_)
        ::close(fd);
    for (const int folder : socketFolders_) {
        ::unlinkat(folder, name.constData(), 0);
        ::close(folder);
    }
    for (const int fd : lockFds_)
        ::close(fd);
}

QStringList SingleInstance::lockPaths() {
    const QString data = AppPaths::applicationSupport();
    const QString settings = AppPaths::configuration();
    QStringList paths{data + QStringLiteral("/instance.lock")};
    if (settings != data)
        paths.append(settings + QStringLiteral("/instance.lock"));
    return paths;
}

bool SingleInstance::acquire() {
    if (!lockFds_.empty())
        return true;
    // Always taken in the same order, so two starts at once cannot each hold one and
    // both give up.
    std::vector<int> taken;
    QStringList takenPaths;
    for (const QString& path : lockPaths()) {
        AppPaths::makeDirectory(folderOf(path));
        const QByteArray native = QFile::encodeName(path);
        const int fd = ::open(native.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) {
            QTextStream(stderr) << "KyroZand: cannot make the instance lock " << path << ": "
                                << systemError(errno) << '\n';
            continue;
        }
        int result = 0;
        do
            result = ::flock(fd, LOCK_EX | LOCK_NB);
        while (result != 0 && errno == EINTR);
        if (result == 0) {
            taken.push_back(fd);
            takenPaths.append(path);
            continue;
        }
        const bool held = errno == EWOULDBLOCK;
        ::close(fd);
        if (held) {
            for (const int other : taken)
                ::close(other);
            heldLock_ = path;
            return false;
        }
    }
    lockFds_ = std::move(taken);
    heldPaths_ = takenPaths;
    return true;
}

namespace {

// A recorded display is a short line of text; anything else in a lock is not shown.
constexpr qsizetype kLongestRecord = 256;

QString recordedDisplay(int lockFd) {
    char buffer[kLongestRecord + 1];
    const ssize_t n = ::pread(lockFd, buffer, sizeof buffer, 0);
    if (n <= 0 || n > kLongestRecord)
        return {};
    const QString text = QString::fromLocal8Bit(buffer, n).trimmed();
    for (const QChar c : text)
        if (!c.isPrint())
            return {};
    return text;
}

} // namespace

void SingleInstance::recordDisplay(const QString& display) const {
    const QByteArray line = display.toLocal8Bit().left(kLongestRecord - 1) + '\n';
    for (const int fd : lockFds_) {
        // Written first and cut after, so a reader never meets an empty lock between.
        if (::pwrite(fd, line.constData(), size_t(line.size()), 0) == line.size())
            (void)!::ftruncate(fd, line.size());
    }
}

std::optional<QString> SingleInstance::runningCopy() {
    for (const QString& path : lockPaths()) {
        // A lock that does not exist is held by nobody; none is made here.
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0)
            continue;
        const auto closeLock = qScopeGuard([fd] { ::close(fd); });
        int result = 0;
        do
            result = ::flock(fd, LOCK_SH | LOCK_NB);
        while (result != 0 && errno == EINTR);
        if (result == 0) {
            ::flock(fd, LOCK_UN);
            continue;
        }
        if (errno == EWOULDBLOCK)
            return recordedDisplay(fd);
    }
    return std::nullopt;
}

QStringList SingleInstance::serve() {
    QStringList problems;
    if (!listening_.empty())
        return problems;
    const QByteArray name = QFile::encodeName(socketName);
    for (const QString& lock : std::as_const(heldPaths_)) {
        const QString folder = folderOf(lock);
        const QString path = folder + QLatin1Char('/') + socketName;
        const int folderFd = openFolder(folder);
        if (folderFd < 0) {
            problems.append(folder + QStringLiteral(": ") + systemError(errno));
            continue;
        }
        auto closeFolder = qScopeGuard([folderFd] { ::close(folderFd); });
        // One left by a copy that was killed. Anything else of that name is not ours to
        // remove.
        struct stat st {};
        if (::fstatat(folderFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
            if (!S_ISSOCK(st.st_mode)) {
                problems.append(path + QStringLiteral(": not a socket"));
                continue;
            }
            if (::unlinkat(folderFd, name.constData(), 0) != 0) {
                problems.append(path + QStringLiteral(": ") + systemError(errno));
                continue;
            }
        }
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0) {
            problems.append(path + QStringLiteral(": ") + systemError(errno));
            continue;
        }
        const auto [address, length] = socketAddress(folder, folderFd);
        if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0 ||
            ::fchmodat(folderFd, name.constData(), 0600, 0) != 0 || ::listen(fd, 16) != 0) {
            problems.append(path + QStringLiteral(": ") + systemError(errno));
            ::unlinkat(folderFd, name.constData(), 0);
            ::close(fd);
            continue;
        }
        auto* notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
        connect(notifier, &QSocketNotifier::activated, this,
                [this, fd, notifier] { acceptWaiting(fd, *notifier); });
        closeFolder.dismiss();
        listening_.push_back(fd);
        socketFolders_.push_back(folderFd);
    }
    return problems;
}

void SingleInstance::acceptWaiting(int listening, QSocketNotifier& notifier) {
    for (int taken = 0; taken < kAcceptsPerTurn; ++taken) {
        const int fd = ::accept4(listening, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK) {
                // Out of descriptors or memory: the waiting caller stays readable, so the
                // notifier would fire again at once. Listen again a second later.
                notifier.setEnabled(false);
                QTimer::singleShot(std::chrono::seconds(1), &notifier,
                                   [&notifier] { notifier.setEnabled(true); });
            }
            return;
        }
        if (!peerIsThisUser(fd)) {
            ::close(fd);
            continue;
        }
        take(fd);
    }
    // More are waiting: the notifier, still readable, brings them on the next turn.
}

void SingleInstance::take(int fd) {
    auto* caller = new Caller(fd, this);
    // A later start sends its request as soon as it has connected: mostly it is here
    // already, and the caller is answered without being held at all.
    if (hear(caller))
        return;
    if (static_cast<int>(callers_.size()) >= mostCallers)
        letGo(callers_.front());
    callers_.push_back(caller);
    connect(&caller->readable(), &QSocketNotifier::activated, caller, [this, caller] { hear(caller); });
    // What it sent by its deadline is still heard (the main loop may come to the
    // deadline before the bytes that came in time); then it is let go.
    QTimer::singleShot(requestTime, caller, [this, caller] {
        if (!hear(caller))
            letGo(caller);
    });
}

bool SingleInstance::hear(QObject* heard) {
    auto* caller = static_cast<Caller*>(heard);
    if (caller->fd() < 0)
        return true;
    for (;;) {
        // What is read is bounded by the request's size.
        char buffer[16];
        const qsizetype wanted = openHereRequest.size() - caller->received.size();
        const ssize_t n =
            ::recv(caller->fd(), buffer, static_cast<size_t>(std::min<qsizetype>(wanted, 16)), 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return false;
        if (n <= 0) {
            letGo(caller);
            return true;
        }
        caller->received.append(buffer, n);
        if (!openHereRequest.startsWith(caller->received)) {
            letGo(caller);
            return true;
        }
        if (caller->received == openHereRequest)
            break;
    }
    // A caller that closed its end gave up waiting and told its user that nothing
    // opened: its request is not carried out late.
    char next = 0;
    if (::recv(caller->fd(), &next, 1, MSG_PEEK | MSG_DONTWAIT) != 0) {
        Q_EMIT openHereRequested();
        // A few bytes into an empty socket: the send does not wait.
        ::send(caller->fd(), openedAnswer.constData(), static_cast<size_t>(openedAnswer.size()),
               MSG_NOSIGNAL | MSG_DONTWAIT);
    }
    letGo(caller);
    return true;
}

void SingleInstance::letGo(QObject* gone) {
    auto* caller = static_cast<Caller*>(gone);
    if (caller->fd() < 0)
        return;
    caller->end();
    callers_.erase(std::remove(callers_.begin(), callers_.end(), gone), callers_.end());
    caller->deleteLater();
}

QString SingleInstance::askRunningInstanceToOpenHere(int timeoutMs) const {
    if (heldLock_.isEmpty())
        return QStringLiteral("no running copy was met");
    const QString folder = folderOf(heldLock_);
    const QString path = folder + QLatin1Char('/') + socketName;
    const int folderFd = openFolder(folder);
    if (folderFd < 0)
        return folder + QStringLiteral(": ") + systemError(errno);
    const auto closeFolder = qScopeGuard([folderFd] { ::close(folderFd); });
    const auto [address, length] = socketAddress(folder, folderFd);
    const QDeadlineTimer deadline(timeoutMs);
    const QString noAnswer = QStringLiteral("no answer within %1 s").arg(timeoutMs / 1000);
    // A running copy that has more callers than it hears at once (someone connects
    // again and again) lets this one go unheard, having done nothing for it: it is
    // asked again, until the deadline.
    for (;;) {
        int fd = -1;
        // The running copy takes its locks a moment before it listens: until then there
        // is no socket, or one a killed copy left, that refuses.
        for (;;) {
            fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            if (fd < 0)
                return systemError(errno);
            if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0)
                break;
            const int error = errno;
            ::close(fd);
            if (error != ENOENT && error != ECONNREFUSED && error != EAGAIN && error != EINTR)
                return path + QStringLiteral(": ") + systemError(error);
            if (deadline.hasExpired())
                return QStringLiteral("nothing listens on %1 (%2)").arg(path, systemError(error));
            QThread::msleep(50);
        }
        const auto closeSocket = qScopeGuard([fd] { ::close(fd); });
        if (!peerIsThisUser(fd))
            return path + QStringLiteral(" belongs to another user");
        // Bounded both ways: a copy that stopped answering leaves this start waiting no
        // longer than the deadline.
        const auto waitFor = [&](short event) {
            pollfd p{fd, event, 0};
            for (;;) {
                const int result = ::poll(&p, 1, static_cast<int>(deadline.remainingTime()));
                if (result >= 0 || errno != EINTR)
                    return result > 0;
            }
        };
        bool unheard = false;
        qsizetype sent = 0;
        while (sent < openHereRequest.size() && !unheard) {
            if (!waitFor(POLLOUT))
                return noAnswer;
            const ssize_t n = ::send(fd, openHereRequest.constData() + sent,
                                     static_cast<size_t>(openHereRequest.size() - sent), MSG_NOSIGNAL);
            if (n < 0 && (errno == EPIPE || errno == ECONNRESET))
                unheard = true;
            else if (n < 0 && errno != EAGAIN && errno != EINTR)
                return systemError(errno);
            if (n > 0)
                sent += n;
        }
        QByteArray answer;
        while (!unheard && !answer.endsWith('\n')) {
            if (!waitFor(POLLIN))
                return noAnswer;
            char buffer[64];
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n == 0 || (n < 0 && errno == ECONNRESET)) {
                // Closed without a word: let go before it was heard.
                unheard = answer.isEmpty();
                break;
            }
            if (n < 0 && errno != EAGAIN && errno != EINTR)
                return systemError(errno);
            if (n > 0)
                answer.append(buffer, n);
            if (answer.size() > openedAnswer.size())
                break;
        }
        if (!unheard)
            return answer == openedAnswer ? QString() : QStringLiteral("it did not open its panel");
        if (deadline.hasExpired())
            return noAnswer;
        QThread::msleep(50);
    }
}

} // namespace kyrozand
