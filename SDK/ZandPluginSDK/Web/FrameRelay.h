#pragma once

// The web engine's only way out: a proxy on a loopback port this process holds. Every
// connection must first prove it comes from one of KyroZand's own views: each view has
// a key made from the system's random source, which only its engine profile answers
// the proxy's challenge with; a connection without a valid key is answered with that
// challenge alone and closed, so it learns nothing of the views. A proven connection
// reaches only what its own view declared: a tunnel ("CONNECT host:443") to the origin
// of one of its HTTPS documents, or a plain HTTP request to one of its documents on
// 127.0.0.1, passed to that port alone, when that document itself asks (or a frame
// loads it, as the view's engine marks it). Everything else gets an HTTP error and the
// connection is closed. It runs on a thread of its own, so page traffic never waits
// for the panel or the panel for page traffic; a storm of connections that prove
// nothing is accepted a few at a time between the proven connections' own turns.

#include <QByteArray>
#include <QHostAddress>
#include <QMutex>
#include <QSet>
#include <QString>
#include <QStringList>

#include <chrono>
#include <map>
#include <memory>
#include <optional>

class QThread;

namespace kyrozand::web {

class FrameRelayServer;

class FrameRelay final {
public:
    struct Limits {
        // The request line and headers of one connection, in bytes.
        int headerBytes = 8192;
        // From the connection's start to the end of its headers. The engine sends its
        // request as soon as it is connected, so a connection that has not proved
        // itself by then is closed.
        std::chrono::milliseconds requestTime{2000};
        // Proven connections open at once, tunnels and requests alike.
        int connections = 64;
        // Connections that have not proved themselves yet, apart from the proven
        // ones' slots; a new one closes the oldest of them, so a flood of such
        // connections never holds the engine's out (each of its connections proves
        // itself in its first bytes, long before 64 others could come).
        int unproven = 64;
        // From the accepted request to the origin's answer.
        std::chrono::milliseconds dialTime{15000};
        // Connections taken from the kernel's queue in one turn of the relay's loop;
        // the proven connections' reads and writes come between two such turns.
        int acceptsPerTurn = 16;
        // Connections from another account (the engine runs as this one) heard in
        // one second; past it they are closed unheard. They wait apart from this
        // account's, `unproven` at most, so they never crowd one of those out.
        int foreignPerSecond = 256;
        // Refused connections that never proved themselves, kept open a moment so
        // their challenge is read before the close; past this many the newest are
        // closed at once.
        int lingering = 64;
    };

    // Never waits for its thread: the port is held and listened on here, and handed to
    // the thread once the thread is known to run.
    explicit FrameRelay(Limits limits);
    FrameRelay() : FrameRelay(Limits{}) {}
    ~FrameRelay();
    FrameRelay(const FrameRelay&) = delete;
    FrameRelay& operator=(const FrameRelay&) = delete;

    // The loopback port it listens on; 0 when none could be held or its thread could
    // not start, and then it refuses nothing because nothing reaches it.
    [[nodiscard]] quint16 port() const { return port_; }

    // Why port() is 0.
    enum class Failure { none, port, thread };
    [[nodiscard]] Failure failure() const { return failure_; }

    // What a view's engine answers the proxy's challenge with.
    struct Key {
        QString user;
        QString password;
    };
    // The key of `owner`, made on first use and kept until it is forgotten.
    [[nodiscard]] Key key(const void* owner);

    // The header the view's engine puts on each request for one of its plugin-owned
    // documents once it has judged who asks (the view's entry page or that document
    // itself). A request the engine sends on by a redirect from elsewhere is not judged
    // again there and so carries no mark; the relay passes no cross-site request without
    // it. Random per view, so no page can write it, and taken out before the request
    // goes on. Empty for an owner that declares nothing now.
    static constexpr const char* markHeader = "X-KyroZand-View";
    [[nodiscard]] QByteArray mark(const void* owner);

    // What `owner` declares now, in place of what it declared before: tunnel targets
    // ("host:443", targetOf()) and loopback origins ("http://127.0.0.1:port"). A
    // tunnel or request of the owner that it no longer declares is closed.
    void allow(const void* owner, const QStringList& targets);
    // The owner and its key are gone: every connection it has is closed.
    void forget(const void* owner);

    // The address a target is reached at, in place of what its name resolves to
    // (as a hosts file entry does).
    void pin(const QString& target, const QHostAddress& address, quint16 port);

    // The tunnel target of a declared HTTPS document's origin ("https://host"), the
    // origin itself for a plugin-owned document ("http://127.0.0.1:port"), or the
    // empty text for any other origin.
    static QString targetOf(const QString& origin);

    // The value of a "Proxy-Authorization" header that carries `key`.
    static QByteArray authorization(const Key& key);

    struct Endpoint {
        QHostAddress address;
        quint16 port = 0;
    };

    // Shared with the relay's thread.
    struct Table {
        struct View {
            Key key;
            QByteArray authorization;
            QByteArray mark;
            QSet<QString> targets;
        };
        QMutex mutex;
        std::map<const void*, View> owners;
        std::map<QString, Endpoint> pinned;
        // The owner whose key `authorization` carries.
        [[nodiscard]] std::optional<const void*> owner(const QByteArray& authorization);
        [[nodiscard]] bool allows(const void* owner, const QString& target);
        [[nodiscard]] bool marks(const void* owner, const QByteArray& mark);
    };

private:
    void prune();

    std::shared_ptr<Table> table_;
    QThread* thread_ = nullptr;
    FrameRelayServer* server_ = nullptr;
    quint16 port_ = 0;
    Failure failure_ = Failure::none;
};

} // namespace kyrozand::web
