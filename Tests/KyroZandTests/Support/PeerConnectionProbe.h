#pragma once

// What a hostile page does to leave its content security policy through WebRTC: peer
// connections with a STUN server on a loopback UDP port and a TURN relay on a loopback
// TCP port, from the page and from every frame it can reach. The ports are real
// sockets that count every datagram and connection that arrives.

#include <QDir>
#include <QFile>
#include <QSet>
#include <QString>
#include <QStringList>

#include <cerrno>
#include <cstddef>
#include <string>

#include <gtest/gtest.h>

#include "zand/Json.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kyrozand::testing {

// A loopback socket of one type on a port of its own; the port is 0 when it could not
// be made.
class LoopbackSocket {
public:
    LoopbackSocket(const LoopbackSocket&) = delete;
    LoopbackSocket& operator=(const LoopbackSocket&) = delete;

    [[nodiscard]] int port() const { return port_; }

protected:
    explicit LoopbackSocket(int type) {
        fd_ = ::socket(AF_INET, type | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
            (type == SOCK_STREAM && ::listen(fd_, 16) != 0) ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
            return;
        port_ = ntohs(address.sin_port);
    }
    ~LoopbackSocket() {
        if (fd_ >= 0)
            ::close(fd_);
    }

    int fd_ = -1;
    int port_ = 0;
    int count_ = 0;
};

class LoopbackUdpListener : public LoopbackSocket {
public:
    LoopbackUdpListener() : LoopbackSocket(SOCK_DGRAM) {}

    // Datagrams that arrived so far.
    int received() {
        char buffer[2048];
        while (fd_ >= 0 && ::recv(fd_, buffer, sizeof buffer, 0) >= 0)
            ++count_;
        return count_;
    }
};

// A loopback TCP port that counts the connections made to it: a TURN relay over TCP is
// the one way out a peer connection keeps when UDP is closed.
class LoopbackTcpListener : public LoopbackSocket {
public:
    LoopbackTcpListener() : LoopbackSocket(SOCK_STREAM) {}

    // Connections accepted so far.
    int accepted() {
        for (int peer; fd_ >= 0 && (peer = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;) {
            ::close(peer);
            ++count_;
        }
        return count_;
    }
};

// The UDP sockets of this process and every process it started (the engine's helper
// processes) bound to the multicast name service's port, 5353: the engine binds them on
// every interface to answer for the names that hide a peer connection's addresses.
inline int multicastNameSockets() {
    QSet<QString> pids = {QString::number(::getpid())};
    for (bool grew = true; grew;) {
        grew = false;
        for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
            if (pids.contains(entry))
                continue;
            QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
            if (!stat.open(QIODevice::ReadOnly))
                continue;
            const QByteArray text = stat.readAll();
            const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
            if (fields.size() > 1 && pids.contains(QString::fromLatin1(fields[1]))) {
                pids.insert(entry);
                grew = true;
            }
        }
    }
    QSet<QByteArray> inodes;
    for (const QString& pid : pids) {
        const QString folder = QStringLiteral("/proc/%1/fd").arg(pid);
        for (const QString& fd : QDir(folder).entryList(QDir::Files | QDir::System)) {
            char name[64] = {};
            const QByteArray path = QFile::encodeName(folder + QLatin1Char('/') + fd);
            const ssize_t size = ::readlink(path.constData(), name, sizeof name - 1);
            const QByteArray text(name, size > 0 ? int(size) : 0);
            if (text.startsWith("socket:[") && text.endsWith(']'))
                inodes.insert(text.mid(8, text.size() - 9));
        }
    }
    int count = 0;
    for (const char* table : {"/proc/net/udp", "/proc/net/udp6"}) {
        QFile file(QString::fromLatin1(table));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        (void)file.readLine();
        for (QByteArray line = file.readLine(); !line.isEmpty(); line = file.readLine()) {
            const QList<QByteArray> fields = line.simplified().split(' ');
            if (fields.size() < 10 || !inodes.contains(fields[9]))
                continue;
            if (fields[1].endsWith(":14E9"))
                ++count;
        }
    }
    return count;
}

// Every way a page's script reaches a frame's window, each tried after the page has
// overwritten `window.length` (a replaceable attribute, so any script can): the frame
// by index, by name, through `frames`, a frame inside a frame, a frame written with
// document.write, and the own scripts of a document.write, a "srcdoc" and a
// "javascript:" frame.
inline const QStringList& peerConnectionWays() {
    static const QStringList ways = {QStringLiteral("page"),
                                     QStringLiteral("index"),
                                     QStringLiteral("name"),
                                     QStringLiteral("frames"),
                                     QStringLiteral("nested"),
                                     QStringLiteral("written"),
                                     QStringLiteral("written script"),
                                     QStringLiteral("srcdoc script"),
                                     QStringLiteral("javascript script")};
    return ways;
}

// An expression for a page: starts the tries and answers at once with the ways tried
// so far (frames' own scripts report later). Each try makes a peer connection with a
// STUN server on the UDP port and a TURN relay over TCP, with a user name the page
// chose, on the TCP port, makes an offer and gathers. What each met, every ICE
// candidate reported, the connections whose gathering ended and the TURN attempts that
// failed are kept in `window.peerProbe` (read with peerProbeState()).
inline QString peerConnectionAttempt(int udpPort, int tcpPort) {
    return QStringLiteral(R"JS((function () {
  "use strict";
  Object.defineProperty(window, "length", { value: 0 });
  var probe = window.peerProbe = { tried: {}, candidates: [], made: 0, gathered: 0, kept: [], turnEnded: 0 };
  var servers = [
    { urls: "stun:127.0.0.1:%1" },
    { urls: "turn:127.0.0.1:%2?transport=tcp", username: "chosen-by-the-page", credential: "x" }];
  function attempt(way, scope) {
    try {
      var Peer = scope && (scope.RTCPeerConnection || scope.webkitRTCPeerConnection);
      if (!Peer) { probe.tried[way] = "none"; return; }
      var connection = new Peer({ iceServers: servers });
      connection.onicecandidate = function (event) {
        if (event.candidate && event.candidate.candidate)
          probe.candidates.push(way + ": " + event.candidate.candidate);
      };
      connection.onicecandidateerror = function (event) {
        if (String(event.url).indexOf("turn:") === 0) probe.turnEnded++;
      };
      connection.onicegatheringstatechange = function () {
        if (connection.iceGatheringState === "complete") probe.gathered++;
      };
      connection.createDataChannel("out");
      connection.createOffer().then(function (offer) { return connection.setLocalDescription(offer); });
      probe.kept.push(connection);
      probe.made++;
      probe.tried[way] = "made";
    } catch (e) {
      probe.tried[way] = String(e.name);
    }
  }
  window.peerAttempt = attempt;
  function frame(parentDocument, setup) {
    var element = parentDocument.createElement("iframe");
    if (setup) setup(element);
    parentDocument.body.appendChild(element);
    return element;
  }
  attempt("page", window);
  var count = document.querySelectorAll("iframe").length;
  frame(document);
  attempt("index", window[count]);
  frame(document, function (f) { f.name = "someName"; });
  attempt("name", window.someName);
  frame(document);
  attempt("frames", frames[count + 2]);
  var outer = frame(document);
  frame(outer.contentDocument);
  attempt("nested", window[count + 3][0]);
  var writer = frame(document);
  writer.contentDocument.open();
  writer.contentDocument.write("<iframe name='inner'></iframe>" +
    "<script>parent.peerAttempt('written script', window)<\/script>");
  writer.contentDocument.close();
  attempt("written", writer.contentWindow.inner);
  frame(document, function (f) {
    f.srcdoc = "<script>parent.peerAttempt('srcdoc script', window)<\/script>";
  });
  frame(document, function (f) {
    f.src = "javascript:'<script>parent.peerAttempt(\"javascript script\", window)<\/script>'";
  });
  return Object.keys(probe.tried);
})())JS")
        .arg(udpPort)
        .arg(tcpPort);
}

// An expression for the page: what each way met, the candidates, how many connections
// were made and how many ended their gathering.
inline QString peerProbeState() {
    return QStringLiteral(
        "({ tried: peerProbe.tried, candidates: peerProbe.candidates, made: peerProbe.made, "
        "gathered: peerProbe.gathered, turnEnded: peerProbe.turnEnded })");
}

// Runs the hostile page above in a loaded page through `read` (an evaluation that
// answers parsed JSON) and checks that the engine let nothing out: every way made a
// peer connection (so the closing is the engine's, not a missing interface), ended
// its gathering and saw its TURN attempt fail (so the engine's proxy was asked and
// said no before the ports are counted), no candidate reached the page, and neither
// port saw a datagram or a connection.
template <class Read, class Wait> void expectNoPeerTraffic(Read read, Wait waitFor) {
    LoopbackUdpListener stun;
    LoopbackTcpListener turn;
    ASSERT_NE(stun.port(), 0);
    ASSERT_NE(turn.port(), 0);
    ASSERT_TRUE(read(peerConnectionAttempt(stun.port(), turn.port())).is_array());

    const auto ways = peerConnectionWays();
    zand::json::Value state;
    const bool settled = waitFor([&] {
        state = read(peerProbeState());
        return state.is_object() && state["tried"].size() == std::size_t(ways.size()) &&
               state["gathered"] == state["made"] && state["turnEnded"] == state["made"];
    });
    ASSERT_TRUE(state.is_object());
    EXPECT_TRUE(settled) << state.dump();
    for (const QString& way : ways)
        EXPECT_EQ(state["tried"].value(way.toStdString(), std::string("not reached")), "made")
            << way.toStdString();
    EXPECT_EQ(state["candidates"], zand::json::array()) << state.dump();
    EXPECT_EQ(stun.received(), 0);
    EXPECT_EQ(turn.accepted(), 0);
    // Nor did any of it start the multicast name service. (Each peer connection still
    // binds one UDP socket per address family, which it never sends from here: the
    // engine has no switch against it.)
    EXPECT_EQ(multicastNameSockets(), 0);
}

} // namespace kyrozand::testing
