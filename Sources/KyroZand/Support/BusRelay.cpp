#include "Support/BusRelay.h"

#include <QRandomGenerator>
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <map>
#include <system_error>
#include <thread>
#include <utility>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kyrozand {

namespace {

using Clock = std::chrono::steady_clock;

// Beyond this much waiting to be written one way, nothing more is read the other way.
constexpr qsizetype kBacklog = 4 * 1024 * 1024;
// Calls answered here whose late answers are still awaited, to be dropped.
constexpr std::size_t kRememberedAnswers = 4096;

// Plain texts: the relay's thread may outlive every object of static storage.
constexpr char kBusName[] = "org.freedesktop.DBus";
constexpr char kNoReply[] = "org.freedesktop.DBus.Error.NoReply";

class Relay {
public:
    Relay(BusWire::Login login, int listening, BusRelay::Options options)
        : login_(std::move(login)), listening_(listening), deadline_(options.answerDeadlineMs),
          owners_(std::move(options.owners)), events_(std::move(options.events)) {
        fromUp_ = std::exchange(login_.unread, {});
    }
    ~Relay() {
        for (const int fd : {login_.fd, listening_, down_})
            if (fd >= 0)
                ::close(fd);
    }

    void run() {
        if (!accept() || !answerLogin())
            return;
        pump();
    }

private:
    enum class Read { some, none, closed };

    // Reads what `fd` has now into `into`.
    static Read readInto(int fd, QByteArray& into) {
        char buffer[16384];
        for (;;) {
            const ssize_t got = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (got > 0) {
                into.append(buffer, got);
                return Read::some;
            }
            if (got == 0)
                return Read::closed;
            if (errno == EINTR)
                continue;
            return errno == EAGAIN ? Read::none : Read::closed;
        }
    }
    // Writes what it can of `from`; false when the other end is gone.
    static bool writeFrom(int fd, QByteArray& from) {
        while (!from.isEmpty()) {
            const ssize_t wrote =
                ::send(fd, from.constData(), std::size_t(from.size()), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (wrote > 0) {
                from.remove(0, wrote);
                continue;
            }
            if (wrote < 0 && errno == EINTR)
                continue;
            return wrote < 0 && errno == EAGAIN;
        }
        return true;
    }

    // Waits for Qt's connection: the first from this process. What the bus says meanwhile
    // is kept for it.
    bool accept() {
        for (;;) {
            pollfd watched[2] = {{listening_, POLLIN, 0}, {login_.fd, POLLIN, 0}};
            if (::poll(watched, 2, -1) < 0) {
                if (errno == EINTR)
                    continue;
                return false;
            }
            if (watched[1].revents != 0 && readInto(login_.fd, fromUp_) == Read::closed) {
                ended();
                return false;
            }
            if (watched[0].revents == 0)
                continue;
            const int fd = ::accept4(listening_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (fd < 0)
                continue;
            ucred peer{};
            socklen_t length = sizeof peer;
            if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.pid != ::getpid()) {
                ::close(fd);
                continue;
            }
            down_ = fd;
            ::close(std::exchange(listening_, -1));
            return true;
        }
    }

    // Waits for something from Qt (the bus is read meanwhile, and kept).
    Read waitForDown(QByteArray& into) {
        for (;;) {
            pollfd watched[2] = {{down_, POLLIN, 0}, {login_.fd, POLLIN, 0}};
            if (::poll(watched, 2, -1) < 0) {
                if (errno == EINTR)
                    continue;
                return Read::closed;
            }
            if (watched[1].revents != 0 && readInto(login_.fd, fromUp_) == Read::closed) {
                ended();
                return Read::closed;
            }
            if (watched[0].revents != 0) {
                const Read read = readInto(down_, into);
                if (read != Read::none)
                    return read;
            }
        }
    }

    bool sendDown(QByteArray bytes) {
        while (!bytes.isEmpty()) {
            if (!writeFrom(down_, bytes))
                return false;
            if (!bytes.isEmpty()) {
                pollfd watched{down_, POLLOUT, 0};
                ::poll(&watched, 1, -1);
            }
        }
        return true;
    }

    // The server's side of Qt's login, answered from ours: its authentication (no
    // descriptors are passed), then its Hello.
    bool answerLogin() {
        QByteArray in;
        bool begun = false;
        while (!begun) {
            const qsizetype end = in.indexOf("\r\n");
            if (end < 0) {
                if (in.size() > 16384 || waitForDown(in) != Read::some)
                    return false;
                continue;
            }
            QByteArray line = in.left(end);
            in.remove(0, end + 2);
            while (line.startsWith('\0'))
                line.remove(0, 1);
            QByteArray answer;
            if (line.startsWith("AUTH EXTERNAL "))
                answer = "OK " + login_.guid + "\r\n";
            else if (line.startsWith("AUTH") || line.startsWith("CANCEL") || line.startsWith("ERROR"))
                answer = "REJECTED EXTERNAL\r\n";
            else if (line == "BEGIN")
                begun = true;
            else
                answer = "ERROR\r\n"; // descriptors are not passed, nor anything else asked
            if (!answer.isEmpty() && !sendDown(answer))
                return false;
        }
        // The Hello, every client's first message.
        std::optional<qsizetype> length;
        while (!(length = BusWire::frameLength(in)) || (*length > 0 && in.size() < *length))
            if (waitForDown(in) != Read::some)
                return false;
        const std::optional<BusWire::Frame> hello =
            *length > 0 ? BusWire::readFrame(in.left(*length)) : std::nullopt;
        if (!hello || hello->type != BusWire::Frame::methodCall)
            return false;
        fromDown_ = in.mid(*length);
        return sendDown(
            BusWire::reply(++serial_, hello->serial, login_.uniqueName, kBusName, login_.uniqueName));
    }

    void ended() {
        if (events_.ended)
            events_.ended();
    }

    bool tracking() const { return deadline_ > 0; }
    // Whether messages are read one by one (else bytes are passed on as they come).
    bool reading() const { return tracking() || !owners_.isEmpty(); }

    // Stops reading messages: bytes that are not the bus's protocol are passed on as
    // they are, and Qt's client sees what it makes of them.
    void stopReading() {
        deadline_ = 0;
        owners_.clear();
        waiting_.clear();
        silentPeers_.clear();
    }

    // The next whole message of `from`; nullopt until it is all there. Bytes that are not
    // the bus's protocol end the reading: they go to `to` as they are.
    std::optional<QByteArray> nextMessage(QByteArray& from, QByteArray& to) {
        const std::optional<qsizetype> length = BusWire::frameLength(from);
        if (!length || (*length > 0 && from.size() < *length))
            return std::nullopt;
        if (*length <= 0) {
            stopReading();
            to += std::exchange(from, {});
            return std::nullopt;
        }
        QByteArray message = from.left(*length);
        from.remove(0, *length);
        return message;
    }

    // Passes Qt's whole messages on, noting its calls, and answers here its look-ups of
    // the owners known here.
    void passDown() {
        if (!reading()) {
            toUp_ += std::exchange(fromDown_, {});
            return;
        }
        while (const std::optional<QByteArray> message = nextMessage(fromDown_, toUp_)) {
            const std::optional<BusWire::Frame> frame = BusWire::readFrame(*message);
            if (frame && answeredOwner(*frame))
                continue;
            toUp_ += *message;
            if (!tracking() || !frame || frame->type != BusWire::Frame::methodCall ||
                (frame->flags & BusWire::Frame::noReplyExpected) != 0)
                continue;
            const QByteArray peer = frame->destination.isEmpty() ? QByteArray(kBusName) : frame->destination;
            if (silentPeers_.contains(peer))
                answerHere(frame->serial, peer);
            else
                waiting_.push_back({frame->serial, peer, Clock::now()});
        }
    }

    // Answers a look-up of the owner of a name known here.
    bool answeredOwner(const BusWire::Frame& frame) {
        if (frame.type != BusWire::Frame::methodCall || frame.destination != kBusName ||
            frame.member != "GetNameOwner" || frame.texts.isEmpty())
            return false;
        const auto known = owners_.constFind(frame.texts.front());
        if (known == owners_.cend())
            return false;
        if ((frame.flags & BusWire::Frame::noReplyExpected) != 0)
            return true;
        if (known->isEmpty())
            toDown_ += BusWire::reply(++serial_, frame.serial, login_.uniqueName, kBusName,
                                      "Could not get owner of name '" + known.key() + "': no such name",
                                      "org.freedesktop.DBus.Error.NameHasNoOwner");
        else
            toDown_ += BusWire::reply(++serial_, frame.serial, login_.uniqueName, kBusName, *known);
        return true;
    }

    // Follows the bus's news of a new owner of a name known here.
    void noteOwner(const BusWire::Frame& frame) {
        if (owners_.isEmpty() || frame.type != BusWire::Frame::signal || frame.sender != kBusName ||
            frame.member != "NameOwnerChanged" || frame.texts.size() < 3)
            return;
        if (const auto known = owners_.find(frame.texts.at(0)); known != owners_.end())
            *known = frame.texts.at(2);
    }

    void answerHere(quint32 serial, const QByteArray& peer) {
        toDown_ += BusWire::reply(++serial_, serial, login_.uniqueName, peer,
                                  "The bus did not answer in time.", kNoReply);
        answeredHere_.push_back({serial, peer, Clock::now()});
        if (answeredHere_.size() > kRememberedAnswers)
            answeredHere_.pop_front();
    }

    // A peer answered: it is used again.
    void heardFrom(const QByteArray& peer) {
        if (silentPeers_.remove(peer) && silentPeers_.isEmpty() && events_.answersAgain)
            events_.answersAgain();
    }

    // Passes the bus's whole messages on, but for answers to calls answered here.
    void passUp() {
        if (!reading()) {
            toDown_ += std::exchange(fromUp_, {});
            return;
        }
        while (const std::optional<QByteArray> message = nextMessage(fromUp_, toDown_)) {
            const std::optional<BusWire::Frame> frame = BusWire::readFrame(*message);
            if (frame)
                noteOwner(*frame);
            if (frame &&
                (frame->type == BusWire::Frame::methodReturn || frame->type == BusWire::Frame::error)) {
                const quint32 serial = frame->replySerial;
                const auto bySerial = [serial](const Call& call) { return call.serial == serial; };
                if (const auto here = std::find_if(answeredHere_.begin(), answeredHere_.end(), bySerial);
                    here != answeredHere_.end()) {
                    const QByteArray peer = here->peer;
                    answeredHere_.erase(here);
                    heardFrom(peer);
                    continue; // its caller had its answer
                }
                if (const auto waiting = std::find_if(waiting_.begin(), waiting_.end(), bySerial);
                    waiting != waiting_.end()) {
                    const QByteArray peer = waiting->peer;
                    waiting_.erase(waiting);
                    heardFrom(peer);
                }
            }
            toDown_ += *message;
        }
    }

    // Answers the calls left unanswered past the deadline; their peers count as silent.
    void answerOverdue() {
        if (!tracking())
            return;
        const auto limit = Clock::now() - std::chrono::milliseconds(deadline_);
        const bool wasSilent = !silentPeers_.isEmpty();
        while (!waiting_.empty() && waiting_.front().sent <= limit) {
            const Call call = waiting_.front();
            waiting_.pop_front();
            answerHere(call.serial, call.peer);
            silentPeers_.insert(call.peer);
        }
        if (!wasSilent && !silentPeers_.isEmpty() && events_.silent)
            events_.silent();
    }

    int pollTimeout() const {
        if (!tracking() || waiting_.empty())
            return -1;
        const auto due = waiting_.front().sent + std::chrono::milliseconds(deadline_);
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(due - Clock::now()).count();
        return int(std::clamp<long long>(left + 1, 0, 60000));
    }

    void pump() {
        passDown(); // what Qt sent after its Hello
        passUp();
        for (;;) {
            pollfd watched[2] = {
                {down_, short((toUp_.size() < kBacklog ? POLLIN : 0) | (toDown_.isEmpty() ? 0 : POLLOUT)), 0},
                {login_.fd, short((toDown_.size() < kBacklog ? POLLIN : 0) | (toUp_.isEmpty() ? 0 : POLLOUT)),
                 0},
            };
            if (::poll(watched, 2, pollTimeout()) < 0 && errno != EINTR)
                return;
            if ((watched[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
                const Read read = readInto(login_.fd, fromUp_);
                if (read == Read::closed) {
                    passUp();
                    (void)writeFrom(down_, toDown_);
                    ended();
                    return; // Qt sees its connection end
                }
                if (read == Read::some)
                    passUp();
            }
            if ((watched[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
                const Read read = readInto(down_, fromDown_);
                if (read == Read::closed)
                    return; // Qt let the connection go
                passDown();
            }
            answerOverdue();
            if (!writeFrom(down_, toDown_))
                return;
            if (!writeFrom(login_.fd, toUp_)) {
                ended();
                return;
            }
        }
    }

    struct Call {
        quint32 serial;
        QByteArray peer; // the call's destination
        Clock::time_point sent;
    };

    BusWire::Login login_;
    int listening_ = -1;
    int down_ = -1;
    int deadline_ = 0;
    QHash<QByteArray, QByteArray> owners_;
    BusRelay::Events events_;
    QByteArray fromUp_; // the bus's bytes not yet passed on whole
    QByteArray toUp_;
    QByteArray toDown_;
    QByteArray fromDown_; // Qt's bytes not yet passed on whole
    quint32 serial_ = 0;
    std::deque<Call> waiting_;
    std::deque<Call> answeredHere_;
    QSet<QByteArray> silentPeers_; // peers that left a call unanswered, and have not answered since
};

// A listening socket of an abstract name no one can guess; its address in `address`.
int listenAt(QByteArray& address) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return -1;
    for (int attempt = 0; attempt < 8; ++attempt) {
        const QByteArray name = "kyrozand-bus-" + QByteArray::number(::getpid()) + '-' +
                                QByteArray::number(QRandomGenerator::system()->generate64(), 16);
        sockaddr_un at{};
        at.sun_family = AF_UNIX;
        std::memcpy(at.sun_path + 1, name.constData(), std::size_t(name.size()));
        const auto length = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + std::size_t(name.size()));
        if (::bind(fd, reinterpret_cast<const sockaddr*>(&at), length) == 0 && ::listen(fd, 4) == 0) {
            address = "unix:abstract=" + name;
            return fd;
        }
    }
    ::close(fd);
    return -1;
}

} // namespace

std::optional<QByteArray> BusRelay::start(BusWire::Login login, Options options) {
    QByteArray address;
    const int listening = listenAt(address);
    if (listening < 0) {
        ::close(login.fd);
        return std::nullopt;
    }
    auto* relay = new Relay(std::move(login), listening, std::move(options));
    try {
        std::thread([relay] {
            relay->run();
            delete relay;
        }).detach();
    } catch (const std::system_error&) {
        delete relay;
        return std::nullopt;
    }
    return address;
}

} // namespace kyrozand
