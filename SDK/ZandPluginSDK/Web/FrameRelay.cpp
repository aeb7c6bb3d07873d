#include "FrameRelay.h"

#include <QHostInfo>
#include <QMetaObject>
#include <QMutexLocker>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kyrozand::web {

namespace {

// Bytes held for one direction of a tunnel before it stops reading that side.
constexpr qint64 kTunnelBuffer = 256 * 1024;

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
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(fd, 64) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        ::close(fd);
        return -1;
    }
    port = ntohs(address.sin_port);
    return fd;
}

QByteArray answer(int code, const char* reason) {
    return "HTTP/1.1 " + QByteArray::number(code) + ' ' + reason +
           "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
}

} // namespace

bool FrameRelay::Table::allows(const QString& target) {
    QMutexLocker lock(&mutex);
    for (const auto& [owner, targets] : owners)
        if (targets.contains(target))
            return true;
    return false;
}

// One client connection: its request, then (when accepted) its tunnel.
class FrameRelayConnection final : public QObject {
public:
    FrameRelayConnection(QTcpSocket* client, std::shared_ptr<FrameRelay::Table> table,
                         const FrameRelay::Limits& limits, QObject* parent)
        : QObject(parent), client_(client), table_(std::move(table)), limits_(limits) {
        client_->setParent(this);
        client_->setReadBufferSize(kTunnelBuffer);
        timer_.setSingleShot(true);
        connect(&timer_, &QTimer::timeout, this, [this] { refuse(408, "Request Timeout"); });
        timer_.start(limits_.requestTime);
        connect(client_, &QTcpSocket::readyRead, this, &FrameRelayConnection::readable);
        connect(client_, &QTcpSocket::disconnected, this, &FrameRelayConnection::ended);
        connect(client_, &QTcpSocket::errorOccurred, this, &FrameRelayConnection::ended);
        readable();
    }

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
            if (request_.size() > limits_.headerBytes)
                refuse(431, "Request Header Fields Too Large");
            return;
        }
        early_ = request_.mid(end + 4);
        decide(request_.left(end));
    }

    // The request line must be "CONNECT host:port HTTP/1.x" with a target a shown view
    // declared; headers are read past, never acted on.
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
        if (parts[0] != "CONNECT") {
            refuse(405, "Method Not Allowed");
            return;
        }
        const QString target = QString::fromLatin1(parts[1]);
        const qsizetype colon = target.lastIndexOf(QLatin1Char(':'));
        bool numeric = false;
        const uint port = colon > 0 ? target.mid(colon + 1).toUInt(&numeric) : 0;
        if (!numeric || port == 0 || port > 65535 || !table_->allows(target)) {
            refuse(403, "Forbidden");
            return;
        }
        target_ = target;
        timer_.disconnect();
        connect(&timer_, &QTimer::timeout, this, [this] { refuse(504, "Gateway Timeout"); });
        timer_.start(limits_.dialTime);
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
        QHostInfo::lookupHost(target.left(colon), this, [self, port](const QHostInfo& info) {
            if (self && !self->closing_)
                self->dial(info.addresses(), quint16(port));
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
        if (closing_ || !table_->allows(target_)) {
            refuse(403, "Forbidden");
            return;
        }
        timer_.stop();
        upstream_ = upstream;
        connect(upstream_, &QTcpSocket::readyRead, this, [this] { pump(upstream_, client_); });
        connect(upstream_, &QTcpSocket::disconnected, this, &FrameRelayConnection::ended);
        connect(upstream_, &QTcpSocket::bytesWritten, this, [this] { pump(client_, upstream_); });
        connect(client_, &QTcpSocket::bytesWritten, this, [this] { pump(upstream_, client_); });
        client_->write("HTTP/1.1 200 Connection Established\r\n\r\n");
        if (!early_.isEmpty())
            upstream_->write(std::exchange(early_, {}));
        pump(client_, upstream_);
        pump(upstream_, client_);
    }

    // Moves what `from` has to `to`, no more than `to` may hold unsent; the rest waits
    // in `from`, whose bounded buffer then stops it reading.
    void pump(QTcpSocket* from, QTcpSocket* to) {
        if (closing_)
            return;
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
    void refuse(int code, const char* reason) {
        if (closing_)
            return;
        closing_ = true;
        timer_.disconnect();
        timer_.stop();
        if (upstream_)
            upstream_->abort();
        client_->write(answer(code, reason));
        client_->flush();
        if (client_->bytesToWrite() == 0 && client_->socketDescriptor() >= 0)
            ::shutdown(int(client_->socketDescriptor()), SHUT_WR);
        client_->disconnect(this);
        connect(client_, &QTcpSocket::readyRead, this, [this] { (void)client_->readAll(); });
        connect(client_, &QTcpSocket::disconnected, this, &QObject::deleteLater);
        connect(&timer_, &QTimer::timeout, this, &QObject::deleteLater);
        timer_.start(std::chrono::seconds(2));
        (void)client_->readAll();
    }

    QTcpSocket* client_;
    QTcpSocket* upstream_ = nullptr;
    std::shared_ptr<FrameRelay::Table> table_;
    FrameRelay::Limits limits_;
    QTimer timer_;
    QByteArray request_;
    QByteArray early_;
    QString target_;
    bool closing_ = false;
};

// Lives on the relay's thread: the listening socket and its connections.
class FrameRelayServer final : public QObject {
public:
    FrameRelayServer(std::shared_ptr<FrameRelay::Table> table, FrameRelay::Limits limits)
        : table_(std::move(table)), limits_(limits) {}

    [[nodiscard]] bool start(int fd) {
        server_ = new QTcpServer(this);
        server_->setMaxPendingConnections(limits_.connections);
        if (!server_->setSocketDescriptor(fd)) {
            ::close(fd);
            return false;
        }
        connect(server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* client = server_->nextPendingConnection()) {
                if (open_.size() >= limits_.connections) {
                    client->write(answer(503, "Service Unavailable"));
                    client->disconnectFromHost();
                    connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
                    continue;
                }
                auto* connection = new FrameRelayConnection(client, table_, limits_, this);
                open_.insert(connection);
                connect(connection, &QObject::destroyed, this,
                        [this, connection] { open_.remove(connection); });
            }
        });
        return true;
    }

    // Tunnels to a target nobody declares any more are closed.
    void prune() {
        for (FrameRelayConnection* connection : QSet(open_))
            if (connection->tunnelling() && !table_->allows(connection->target()))
                connection->close();
    }

    void stop() {
        for (FrameRelayConnection* connection : QSet(open_))
            connection->close();
        delete server_;
        server_ = nullptr;
    }

private:
    std::shared_ptr<FrameRelay::Table> table_;
    FrameRelay::Limits limits_;
    QTcpServer* server_ = nullptr;
    QSet<FrameRelayConnection*> open_;
};

FrameRelay::FrameRelay(Limits limits) : table_(std::make_shared<Table>()) {
    const int fd = listeningSocket(port_);
    if (fd < 0) {
        port_ = 0;
        return;
    }
    thread_ = new QThread;
    thread_->setObjectName(QStringLiteral("KyroZand frame relay"));
    server_ = new FrameRelayServer(table_, limits);
    server_->moveToThread(thread_);
    thread_->start();
    bool listening = false;
    QMetaObject::invokeMethod(
        server_, [server = server_, fd, &listening] { listening = server->start(fd); },
        Qt::BlockingQueuedConnection);
    // Without its listening socket the port is no longer held: the engine must not start.
    if (!listening)
        port_ = 0;
}

FrameRelay::~FrameRelay() {
    if (!thread_)
        return;
    QMetaObject::invokeMethod(
        server_,
        [server = server_] {
            server->stop();
            delete server;
        },
        Qt::BlockingQueuedConnection);
    thread_->quit();
    thread_->wait();
    delete thread_;
}

void FrameRelay::allow(const void* owner, const QStringList& targets) {
    {
        QMutexLocker lock(&table_->mutex);
        QSet<QString> set;
        for (const QString& target : targets)
            if (!target.isEmpty())
                set.insert(target);
        if (set.isEmpty())
            table_->owners.erase(owner);
        else
            table_->owners[owner] = std::move(set);
    }
    if (server_)
        QMetaObject::invokeMethod(
            server_, [server = server_] { server->prune(); }, Qt::QueuedConnection);
}

void FrameRelay::pin(const QString& target, const QHostAddress& address, quint16 port) {
    QMutexLocker lock(&table_->mutex);
    table_->pinned[target] = Endpoint{address, port};
}

QString FrameRelay::targetOf(const QString& origin) {
    static const QLatin1String scheme("https://");
    if (!origin.startsWith(scheme))
        return {};
    const QString host = origin.mid(scheme.size());
    if (host.isEmpty() || host.contains(QLatin1Char(':')) || host.contains(QLatin1Char('/')))
        return {};
    return host + QStringLiteral(":443");
}

} // namespace kyrozand::web
