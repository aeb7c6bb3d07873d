#pragma once

// The web engine's only way out: a proxy on a loopback port this process holds that
// opens a tunnel ("CONNECT host:port") only to the origin of an HTTPS document a
// plugin's shown custom view declared, and refuses everything else with an HTTP error
// before it closes the connection. It runs on a thread of its own, so page traffic
// never waits for the panel or the panel for page traffic.

#include <QHostAddress>
#include <QMutex>
#include <QSet>
#include <QString>
#include <QStringList>

#include <chrono>
#include <map>
#include <memory>

class QThread;

namespace kyrozand::web {

class FrameRelayServer;

class FrameRelay final {
public:
    struct Limits {
        // The request line and headers of one connection, in bytes.
        int headerBytes = 8192;
        // From the connection's start to the end of its headers.
        std::chrono::milliseconds requestTime{10000};
        // Open connections at once, tunnels and requests alike.
        int connections = 64;
        // From the accepted request to the origin's answer.
        std::chrono::milliseconds dialTime{15000};
    };

    explicit FrameRelay(Limits limits);
    FrameRelay() : FrameRelay(Limits{}) {}
    ~FrameRelay();
    FrameRelay(const FrameRelay&) = delete;
    FrameRelay& operator=(const FrameRelay&) = delete;

    // The loopback port it listens on; 0 when none could be held, and then it refuses
    // nothing because nothing reaches it.
    [[nodiscard]] quint16 port() const { return port_; }

    // The tunnel targets ("host:port") that `owner` needs now, in place of what it
    // needed before; an empty list forgets the owner. A tunnel whose target no owner
    // needs any more is closed.
    void allow(const void* owner, const QStringList& targets);
    void forget(const void* owner) { allow(owner, {}); }

    // The address a target is reached at, in place of what its name resolves to
    // (as a hosts file entry does).
    void pin(const QString& target, const QHostAddress& address, quint16 port);

    // The tunnel target of a declared document's origin ("https://host"), or the
    // empty text for any other origin.
    static QString targetOf(const QString& origin);

    struct Endpoint {
        QHostAddress address;
        quint16 port = 0;
    };

    // Shared with the relay's thread.
    struct Table {
        QMutex mutex;
        std::map<const void*, QSet<QString>> owners;
        std::map<QString, Endpoint> pinned;
        [[nodiscard]] bool allows(const QString& target);
    };

private:
    std::shared_ptr<Table> table_;
    QThread* thread_ = nullptr;
    FrameRelayServer* server_ = nullptr;
    quint16 port_ = 0;
};

} // namespace kyrozand::web
