#include "FrameRelay.h"

#include <QDeadlineTimer>
#include <QHostInfo>
#include <QMetaObject>
#include <QMutexLocker>
#include <QPointer>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <functional>
#include <memory>
#include <utility>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "zand/PeerAccount.h"

namespace kyrozand::web {

namespace {

// Bytes held for one direction of a tunnel before it stops reading that side.
constexpr qint64 kTunnelBuffer = 256 * 1024;

// How long the relay's end waits for its thread before leaving it to the process's end.
constexpr int kEndWait = 3000;

// A loopback socket listening on a port of its own, without SO_REUSEADDR or
// SO_REUSEPORT: while this process lives, no other socket can bind the port, so no
// other process can answer the engine in its place. -1 when none could be made.
int listeningSocket(quint16& port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(fd, SOMAXCONN) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        ::close(fd);
        return -1;
    }
    port = ntohs(address.sin_port);
    return fd;
}

QByteArray answer(int code, const char* reason, const QByteArray& extra = {}) {
    return "HTTP/1.1 " + QByteArray::number(code) + ' ' + reason + "\r\n" + extra +
           "Content-Length: 0\r\nConnection: close\r\n\r\n";
}

} // namespace

std::optional<const void*> FrameRelay::Table::owner(const QByteArray& authorization) {
    QMutexLocker lock(&mutex);
    std::optional<const void*> found;
    for (const auto& [owner, view] : owners) {
        // Every key is compared whole, so the time taken tells nothing of how close a
        // guess came.
        const QByteArray& expected = view.authorization;
        unsigned char differs = expected.size() == authorization.size() ? 0 : 1;
        for (qsizetype i = 0; i < expected.size(); ++i)
            differs |=
                static_cast<unsigned char>(expected[i] ^ (i < authorization.size() ? authorization[i] : 0));
        if (differs == 0)
            found = owner;
    }
    return found;
}

bool FrameRelay::Table::allows(const void* owner, const QString& target) {
    QMutexLocker lock(&mutex);
    const auto it = owners.find(owner);
    return it != owners.end() && it->second.targets.contains(target);
}

bool FrameRelay::Table::marks(const void* owner, const QByteArray& mark) {
    QMutexLocker lock(&mutex);
    const auto it = owners.find(owner);
    if (it == owners.end() || it->second.mark.isEmpty() || it->second.mark.size() != mark.size())
        return false;
    unsigned char differs = 0;
    for (qsizetype i = 0; i < mark.size(); ++i)
        differs |= static_cast<unsigned char>(it->second.mark[i] ^ mark[i]);
    return differs == 0;
}

namespace {

// The header lines of a request or answer head (without its first line), each as
// written.
QList<QByteArray> headerLines(const QByteArray& head) {
    QList<QByteArray> lines = head.split('\n');
    for (QByteArray& line : lines)
        if (line.endsWith('\r'))
            line.chop(1);
    if (!lines.isEmpty())
        lines.removeFirst();
    return lines;
}

QByteArray headerName(const QByteArray& line) {
    const qsizetype colon = line.indexOf(':');
    return colon < 0 ? QByteArray() : line.left(colon).trimmed().toLower();
}

// Headers that concern only one hop: the relay's own (the view's mark among them), and
// those that would keep the connection open for a next request the relay would not judge.
bool hopHeader(const QByteArray& name) {
    return name == "proxy-authorization" || name == "proxy-connection" || name == "connection" ||
           name == "keep-alive" || name == QByteArray(FrameRelay::markHeader).toLower();
}

// A head with the hop headers taken out and "Connection: close" put in, so each
// connection carries exactly one judged request.
QByteArray closingHead(const QByteArray& firstLine, const QByteArray& head) {
    QByteArray out = firstLine + "\r\n";
    for (const QByteArray& line : headerLines(head))
        if (!line.isEmpty() && !hopHeader(headerName(line)))
            out += line + "\r\n";
    return out + "Connection: close\r\n\r\n";
}

} // namespace

// One client connection: its proof, its request, then (when accepted) its tunnel or
// its one request to a plugin's own port.
class FrameRelayConnection final : public QObject {
public:
    struct Hooks {
        // The connection proved itself; false when no slot is free for it.
        std::function<bool(FrameRelayConnection*)> proven;
        // The connection was answered with a refusal: it holds no slot any more.
        std::function<void(FrameRelayConnection*)> refused;
        // A refused connection that proved nothing may stay a moment for its answer to
        // be read; false when too many already do.
        std::function<bool(FrameRelayConnection*)> linger;
    };

    FrameRelayConnection(QTcpSocket* client, std::shared_ptr<FrameRelay::Table> table,
                         const FrameRelay::Limits& limits, Hooks hooks, QObject* parent)
        : QObject(parent), client_(client), table_(std::move(table)), limits_(limits),
          hooks_(std::move(hooks)) {
        client_->setParent(this);
        client_->setReadBufferSize(kTunnelBuffer);
        timer_.setSingleShot(true);
        // Until its headers are in, a connection has proved nothing: it is closed
        // without a word.
        connect(&timer_, &QTimer::timeout, this, &FrameRelayConnection::close);
        timer_.start(limits_.requestTime);
        connect(client_, &QTcpSocket::readyRead, this, &FrameRelayConnection::readable);
        connect(client_, &QTcpSocket::disconnected, this, &FrameRelayConnection::ended);
        connect(client_, &QTcpSocket::errorOccurred, this, &FrameRelayConnection::ended);
    }

    // Reads what arrived before the connection was handed over.
    void begin() { readable(); }

    // The oldest connection without proof makes room for a new one, but what it sent
    // by now is read and judged first: a connection that asked in time is never closed
    // unheard, however many others came after it.
    void lastChance() {
        if (closing_)
            return;
        (void)client_->waitForReadyRead(0);
        if (!closing_ && !proven())
            close();
    }

    [[nodiscard]] const void* owner() const { return owner_.value_or(nullptr); }
    [[nodiscard]] bool proven() const { return owner_.has_value(); }
    [[nodiscard]] const QString& target() const { return target_; }
    [[nodiscard]] bool tunnelling() const { return upstream_ != nullptr; }

    // The tunnel's end: whatever is still buffered is dropped.
    void close() {
        if (closing_)
            return;
        closing_ = true;
        timer_.stop();
        if (upstream_)
            upstream_->abort();
        client_->abort();
        deleteLater();
    }

private:
    void readable() {
        if (closing_)
            return;
        if (upstream_) {
            pump(client_, upstream_);
            return;
        }
        if (!target_.isEmpty())
            return; // resolving or dialling: the rest waits in the socket
        request_ += client_->read(limits_.headerBytes + 1 - request_.size());
        const qsizetype end = request_.indexOf("\r\n\r\n");
        if (end < 0 || end + 4 > limits_.headerBytes) {
            // A connection that has not proved itself learns nothing, not even why.
            if (request_.size() > limits_.headerBytes)
                close();
            return;
        }
        early_ = request_.mid(end + 4);
        const QByteArray head = request_.left(end);
        if (!prove(head))
            return;
        decide(head);
    }

    // The key first: without it the answer is the challenge, whatever was asked.
    bool prove(const QByteArray& head) {
        QByteArray given;
        for (const QByteArray& line : headerLines(head))
            if (headerName(line) == "proxy-authorization")
                given = line.mid(line.indexOf(':') + 1).trimmed();
        const auto owner = given.isEmpty() ? std::nullopt : table_->owner(given);
        if (!owner) {
            refuse(407, "Proxy Authentication Required", "Proxy-Authenticate: Basic realm=\"KyroZand\"\r\n");
            return false;
        }
        owner_ = *owner;
        if (!hooks_.proven(this)) {
            refuse(503, "Service Unavailable");
            return false;
        }
        return true;
    }

    // The request line must be "CONNECT host:port HTTP/1.x" with a tunnel target its
    // view declared, or a plain request for "http://127.0.0.1:port/…" of a document
    // its view declared; other headers are passed on, never acted on.
    void decide(const QByteArray& head) {
        const QByteArray line = head.left(head.indexOf("\r\n") < 0 ? head.size() : head.indexOf("\r\n"));
        const QList<QByteArray> parts = line.split(' ');
        if (parts.size() != 3 || !parts[2].startsWith("HTTP/1.") || parts[0].isEmpty() ||
            parts[1].isEmpty()) {
            refuse(400, "Bad Request");
            return;
        }
        for (const char c : parts[0])
            if (c < 'A' || c > 'Z') {
                refuse(400, "Bad Request");
                return;
            }
        if (parts[0] == "CONNECT") {
            const QString target = QString::fromLatin1(parts[1]);
            const qsizetype colon = target.lastIndexOf(QLatin1Char(':'));
            bool numeric = false;
            const uint port = colon > 0 ? target.mid(colon + 1).toUInt(&numeric) : 0;
            if (!numeric || port == 0 || port > 65535 || !table_->allows(*owner_, target)) {
                refuse(403, "Forbidden");
                return;
            }
            start(target, target.left(colon), quint16(port));
            return;
        }
        // A plugin's own document on this machine: only the declared port, and the
        // request goes on in origin form with the relay's own headers taken out.
        static const QByteArray loopback("http://127.0.0.1:");
        const QByteArray& uri = parts[1];
        if (!uri.startsWith(loopback)) {
            refuse(403, "Forbidden");
            return;
        }
        qsizetype at = loopback.size();
        while (at < uri.size() && uri[at] >= '0' && uri[at] <= '9')
            ++at;
        bool numeric = false;
        const uint port = uri.mid(loopback.size(), at - loopback.size()).toUInt(&numeric);
        const QString origin = QString::fromLatin1(uri.left(at));
        if (!numeric || port == 0 || port > 65535 || (at < uri.size() && uri[at] != '/') ||
            !table_->allows(*owner_, origin)) {
            refuse(403, "Forbidden");
            return;
        }
        if (!ownDocumentAsks(parts[0], head)) {
            refuse(403, "Forbidden");
            return;
        }
        const QByteArray path = at < uri.size() ? uri.mid(at) : QByteArray("/");
        forward_ = closingHead(parts[0] + ' ' + path + ' ' + parts[2], head);
        start(origin, QStringLiteral("127.0.0.1"), quint16(port));
    }

    // Of a view's documents, only the plugin's own document reaches its port: a request
    // it made itself, with no other origin on the way ("same-origin", as the engine
    // itself marks every request to 127.0.0.1, out of the page's reach), or the view's
    // entry page loading the declared document into a frame: a plain navigation without
    // a body that carries the view's mark, which the engine puts on a request only after
    // judging who asks. An HTTPS document beside it, and whatever it sends on through a
    // redirect (a form's body included), is "cross-site" and unmarked.
    bool ownDocumentAsks(const QByteArray& method, const QByteArray& head) const {
        QByteArray site;
        QByteArray mode;
        QByteArray destination;
        QByteArray mark;
        bool body = method != "GET" && method != "HEAD";
        const QByteArray markName = QByteArray(FrameRelay::markHeader).toLower();
        for (const QByteArray& line : headerLines(head)) {
            const QByteArray name = headerName(line);
            const QByteArray value = line.mid(line.indexOf(':') + 1).trimmed();
            if (name == "sec-fetch-site")
                site = value;
            else if (name == "sec-fetch-mode")
                mode = value;
            else if (name == "sec-fetch-dest")
                destination = value;
            else if (name == markName)
                mark = value;
            else if (name == "transfer-encoding" || (name == "content-length" && value != "0"))
                body = true;
        }
        if (site == "same-origin")
            return true;
        return !body && mode == "navigate" && (destination == "iframe" || destination == "frame") &&
               !mark.isEmpty() && table_->marks(*owner_, mark);
    }

    void start(const QString& target, const QString& host, quint16 port) {
        target_ = target;
        timer_.disconnect();
        connect(&timer_, &QTimer::timeout, this, [this] { refuse(504, "Gateway Timeout"); });
        timer_.start(limits_.dialTime);
        if (!forward_.isEmpty()) {
            dial({QHostAddress(QHostAddress::LocalHost)}, port);
            return;
        }
        FrameRelay::Endpoint pinned;
        {
            QMutexLocker lock(&table_->mutex);
            const auto it = table_->pinned.find(target);
            if (it != table_->pinned.end())
                pinned = it->second;
        }
        if (!pinned.address.isNull()) {
            dial({pinned.address}, pinned.port);
            return;
        }
        // The declared name is resolved here, by the relay: the page never names an
        // address.
        QPointer<FrameRelayConnection> self(this);
        QHostInfo::lookupHost(host, this, [self, port](const QHostInfo& info) {
            if (self && !self->closing_)
                self->dial(info.addresses(), port);
        });
    }

    void dial(QList<QHostAddress> addresses, quint16 port) {
        if (addresses.isEmpty()) {
            refuse(502, "Bad Gateway");
            return;
        }
        const QHostAddress address = addresses.takeFirst();
        auto* upstream = new QTcpSocket(this);
        upstream->setReadBufferSize(kTunnelBuffer);
        connect(upstream, &QTcpSocket::connected, this, [this, upstream] { opened(upstream); });
        connect(upstream, &QTcpSocket::errorOccurred, this, [this, upstream, addresses, port] {
            if (upstream_ == upstream) {
                ended();
                return;
            }
            upstream->deleteLater();
            if (!closing_)
                dial(addresses, port);
        });
        upstream->connectToHost(address, port);
    }

    void opened(QTcpSocket* upstream) {
        if (closing_ || !table_->allows(*owner_, target_)) {
            refuse(403, "Forbidden");
            return;
        }
        timer_.stop();
        upstream_ = upstream;
        connect(upstream_, &QTcpSocket::readyRead, this, [this] { pump(upstream_, client_); });
        connect(upstream_, &QTcpSocket::disconnected, this, &FrameRelayConnection::ended);
        connect(upstream_, &QTcpSocket::bytesWritten, this, [this] { pump(client_, upstream_); });
        connect(client_, &QTcpSocket::bytesWritten, this, [this] { pump(upstream_, client_); });
        if (forward_.isEmpty())
            client_->write("HTTP/1.1 200 Connection Established\r\n\r\n");
        else
            upstream_->write(std::exchange(forward_, {}));
        answering_ = !forwarded();
        if (!early_.isEmpty())
            upstream_->write(std::exchange(early_, {}));
        pump(client_, upstream_);
        pump(upstream_, client_);
    }

    [[nodiscard]] bool forwarded() const { return target_.startsWith(QLatin1String("http://")); }

    // Moves what `from` has to `to`, no more than `to` may hold unsent; the rest waits
    // in `from`, whose bounded buffer then stops it reading. A plugin's port answers
    // through closingHead() first, so the engine sends its next request on a
    // connection of its own, judged again.
    void pump(QTcpSocket* from, QTcpSocket* to) {
        if (closing_)
            return;
        if (from == upstream_ && !answering_) {
            answer_ += from->read(kAnswerHead + 1 - answer_.size());
            while (!answering_) {
                const qsizetype end = answer_.indexOf("\r\n\r\n");
                if (end < 0) {
                    if (answer_.size() > kAnswerHead)
                        close();
                    return;
                }
                const QByteArray head = answer_.left(end);
                const QByteArray first =
                    head.left(head.indexOf("\r\n") < 0 ? head.size() : head.indexOf("\r\n"));
                answer_.remove(0, end + 4);
                // An interim answer passes as it is; the final one closes.
                const bool interim = first.size() > 9 && first[9] == '1' && !first.mid(9).startsWith("101");
                to->write(interim ? head + "\r\n\r\n" : closingHead(first, head));
                answering_ = !interim;
            }
            to->write(std::exchange(answer_, {}));
        }
        while (from->bytesAvailable() > 0 && to->bytesToWrite() < kTunnelBuffer)
            to->write(from->read(kTunnelBuffer - to->bytesToWrite()));
    }

    // Either side's end ends the tunnel, once what the other side still has to say has
    // been passed on.
    void ended() {
        if (closing_)
            return;
        if (!upstream_) {
            close();
            return;
        }
        pump(client_, upstream_);
        pump(upstream_, client_);
        closing_ = true;
        timer_.stop();
        client_->disconnectFromHost();
        upstream_->disconnectFromHost();
        deleteLater();
    }

    // The answer goes out and the sending side is shut; what the client still sends is
    // read and dropped until it closes or a short grace passes, so the kernel does not
    // reset the connection under an answer the client has not read yet.
    void refuse(int code, const char* reason, const QByteArray& extra = {}) {
        if (closing_)
            return;
        closing_ = true;
        hooks_.refused(this);
        timer_.disconnect();
        timer_.stop();
        if (upstream_)
            upstream_->abort();
        client_->write(answer(code, reason, extra));
        client_->flush();
        if (client_->bytesToWrite() == 0 && client_->socketDescriptor() >= 0)
            ::shutdown(int(client_->socketDescriptor()), SHUT_WR);
        client_->disconnect(this);
        (void)client_->readAll();
        // Under a storm of connections without proof, the newest are closed at once: a
        // lingering one holds a socket the relay's loop must watch.
        if (!owner_ && hooks_.linger && !hooks_.linger(this)) {
            client_->abort();
            deleteLater();
            return;
        }
        connect(client_, &QTcpSocket::readyRead, this, [this] { (void)client_->readAll(); });
        connect(client_, &QTcpSocket::disconnected, this, &QObject::deleteLater);
        connect(&timer_, &QTimer::timeout, this, &QObject::deleteLater);
        timer_.start(owner_ ? std::chrono::milliseconds(2000) : std::chrono::milliseconds(250));
    }

    // The head of a plugin port's answer, in bytes.
    static constexpr qsizetype kAnswerHead = 65536;

    QTcpSocket* client_;
    QTcpSocket* upstream_ = nullptr;
    std::shared_ptr<FrameRelay::Table> table_;
    FrameRelay::Limits limits_;
    Hooks hooks_;
    QTimer timer_;
    QByteArray request_;
    QByteArray early_;
    QByteArray forward_;
    QByteArray answer_;
    bool answering_ = true;
    QString target_;
    std::optional<const void*> owner_;
    bool closing_ = false;
};

// Lives on the relay's thread: the listening socket and its connections.
class FrameRelayServer final : public QObject {
public:
    FrameRelayServer(std::shared_ptr<FrameRelay::Table> table, FrameRelay::Limits limits)
        : table_(std::move(table)), limits_(limits) {}

    // Made on the thread that makes the relay, before it is moved to its own thread.
    [[nodiscard]] bool start(int fd) {
        server_ = new QTcpServer(this);
        // The kernel's queue holds the rest: each turn of the loop takes this many,
        // and the proven connections' reads and writes come before the next turn.
        server_->setMaxPendingConnections(std::max(1, limits_.acceptsPerTurn));
        if (!server_->setSocketDescriptor(fd)) {
            ::close(fd);
            return false;
        }
        connect(server_, &QTcpServer::newConnection, this, [this] {
            if (draining_)
                return;
            draining_ = true;
            QMetaObject::invokeMethod(
                this, [this] { drain(); }, Qt::QueuedConnection);
        });
        return true;
    }

    // One turn's share of new connections.
    void drain() {
        draining_ = false;
        if (!server_)
            return;
        for (int taken = 0; taken < std::max(1, limits_.acceptsPerTurn); ++taken) {
            QTcpSocket* client = server_->nextPendingConnection();
            if (!client)
                return;
            // The engine runs as this account. Connections of other accounts wait in
            // a room of their own, and only so many a second are heard at all: however
            // many come, they never close one of this account's before it is heard.
            const bool foreign = accounts_.foreign(int(client->socketDescriptor()));
            if (foreign && !admitForeign()) {
                client->abort();
                client->deleteLater();
                continue;
            }
            QList<FrameRelayConnection*>& room = foreign ? foreign_ : unproven_;
            // The oldest connection still without proof makes room: it had its time,
            // and what it sent by now is judged before it goes.
            while (!room.isEmpty() && room.size() >= std::max(1, limits_.unproven))
                room.takeFirst()->lastChance();
            FrameRelayConnection::Hooks hooks;
            hooks.proven = [this](FrameRelayConnection* connection) {
                unproven_.removeOne(connection);
                foreign_.removeOne(connection);
                if (proven_.size() >= limits_.connections)
                    return false;
                proven_.insert(connection);
                return true;
            };
            hooks.refused = [this](FrameRelayConnection* connection) {
                unproven_.removeOne(connection);
                foreign_.removeOne(connection);
                proven_.remove(connection);
            };
            hooks.linger = [this](FrameRelayConnection* connection) {
                if (lingering_.size() >= limits_.lingering)
                    return false;
                lingering_.insert(connection);
                return true;
            };
            auto* connection = new FrameRelayConnection(client, table_, limits_, std::move(hooks), this);
            room.append(connection);
            connect(connection, &QObject::destroyed, this, [this, connection] {
                unproven_.removeOne(connection);
                foreign_.removeOne(connection);
                proven_.remove(connection);
                lingering_.remove(connection);
            });
            connection->begin();
        }
        if (server_->hasPendingConnections() && !draining_) {
            draining_ = true;
            QMetaObject::invokeMethod(
                this, [this] { drain(); }, Qt::QueuedConnection);
        }
    }

    // Another account's connections heard this second; the rest are closed unheard.
    bool admitForeign() {
        const auto now = std::chrono::steady_clock::now();
        if (now - foreignSecond_ >= std::chrono::seconds(1)) {
            foreignSecond_ = now;
            foreignCount_ = 0;
        }
        return foreignCount_++ < limits_.foreignPerSecond;
    }

    // Connections to a target their view no longer declares are closed, and all of a
    // forgotten view's.
    void prune() {
        for (FrameRelayConnection* connection : QSet(proven_))
            if (!connection->target().isEmpty() && !table_->allows(connection->owner(), connection->target()))
                connection->close();
    }

    void stop() {
        for (FrameRelayConnection* connection : QList(unproven_))
            connection->close();
        for (FrameRelayConnection* connection : QList(foreign_))
            connection->close();
        for (FrameRelayConnection* connection : QSet(proven_))
            connection->close();
        delete server_;
        server_ = nullptr;
    }

private:
    std::shared_ptr<FrameRelay::Table> table_;
    FrameRelay::Limits limits_;
    QTcpServer* server_ = nullptr;
    QList<FrameRelayConnection*> unproven_;
    QSet<FrameRelayConnection*> proven_;
    QList<FrameRelayConnection*> foreign_;
    QSet<FrameRelayConnection*> lingering_;
    bool draining_ = false;
    zand::PeerAccounts accounts_;
    std::chrono::steady_clock::time_point foreignSecond_;
    int foreignCount_ = 0;
};

FrameRelay::FrameRelay(Limits limits) : table_(std::make_shared<Table>()) {
    const int fd = listeningSocket(port_);
    if (fd < 0) {
        port_ = 0;
        failure_ = Failure::port;
        return;
    }
    // The thread must be running before anything is handed to it: where the system
    // refuses a new thread, nothing here waits for one that never comes.
    auto thread = std::make_unique<QThread>();
    thread->setObjectName(QStringLiteral("KyroZand frame relay"));
    thread->start();
    if (!thread->isRunning()) {
        ::close(fd);
        port_ = 0;
        failure_ = Failure::thread;
        return;
    }
    // The listening socket is taken over here, then the server goes to its thread with
    // it; from then on only that thread touches it.
    auto server = std::make_unique<FrameRelayServer>(table_, limits);
    if (!server->start(fd)) {
        thread->quit();
        (void)thread->wait(QDeadlineTimer(kEndWait));
        if (thread->isFinished())
            thread.reset();
        else
            (void)thread.release(); // left to the end of the process, unjoined
        port_ = 0;
        failure_ = Failure::port;
        return;
    }
    server->moveToThread(thread.get());
    server_ = server.release();
    thread_ = thread.release();
}

FrameRelay::~FrameRelay() {
    if (!thread_)
        return;
    // The server ends on its own thread, and the thread with it; a thread that does not
    // end in time is left to the end of the process rather than waited on.
    QMetaObject::invokeMethod(
        server_,
        [server = server_, thread = thread_] {
            server->stop();
            delete server;
            thread->quit();
        },
        Qt::QueuedConnection);
    (void)thread_->wait(QDeadlineTimer(kEndWait));
    if (thread_->isFinished())
        delete thread_;
}

QByteArray FrameRelay::mark(const void* owner) {
    QMutexLocker lock(&table_->mutex);
    const auto found = table_->owners.find(owner);
    if (found == table_->owners.end())
        return {}; // a view that declares nothing now
    auto& view = found->second;
    if (view.mark.isEmpty()) {
        quint32 words[4];
        QRandomGenerator::system()->fillRange(words);
        view.mark = QByteArray(reinterpret_cast<const char*>(words), sizeof words).toHex();
    }
    return view.mark;
}

FrameRelay::Key FrameRelay::key(const void* owner) {
    QMutexLocker lock(&table_->mutex);
    auto& view = table_->owners[owner];
    if (view.authorization.isEmpty()) {
        quint32 words[4];
        QRandomGenerator::system()->fillRange(words);
        view.key.user = QStringLiteral("kyrozand");
        view.key.password =
            QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(words), sizeof words).toHex());
        view.authorization = authorization(view.key);
    }
    return view.key;
}

QByteArray FrameRelay::authorization(const Key& key) {
    return "Basic " + (key.user + QLatin1Char(':') + key.password).toUtf8().toBase64();
}

void FrameRelay::allow(const void* owner, const QStringList& targets) {
    (void)key(owner);
    {
        QMutexLocker lock(&table_->mutex);
        QSet<QString> set;
        for (const QString& target : targets)
            if (!target.isEmpty())
                set.insert(target);
        table_->owners[owner].targets = std::move(set);
    }
    prune();
}

void FrameRelay::forget(const void* owner) {
    {
        QMutexLocker lock(&table_->mutex);
        table_->owners.erase(owner);
    }
    prune();
}

void FrameRelay::prune() {
    if (server_)
        QMetaObject::invokeMethod(
            server_, [server = server_] { server->prune(); }, Qt::QueuedConnection);
}

void FrameRelay::pin(const QString& target, const QHostAddress& address, quint16 port) {
    QMutexLocker lock(&table_->mutex);
    table_->pinned[target] = Endpoint{address, port};
}

QString FrameRelay::targetOf(const QString& origin) {
    static const QLatin1String secure("https://");
    static const QLatin1String loopback("http://127.0.0.1:");
    if (origin.startsWith(loopback)) {
        bool numeric = false;
        const QString port = origin.mid(loopback.size());
        const uint value = port.toUInt(&numeric);
        return numeric && value > 0 && value <= 65535 && port == QString::number(value) ? origin : QString();
    }
    if (!origin.startsWith(secure))
        return {};
    const QString host = origin.mid(secure.size());
    if (host.isEmpty() || host.contains(QLatin1Char(':')) || host.contains(QLatin1Char('/')))
        return {};
    return host + QStringLiteral(":443");
}

} // namespace kyrozand::web
