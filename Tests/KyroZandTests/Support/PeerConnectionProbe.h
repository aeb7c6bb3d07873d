#pragma once

// What a hostile page does to leave its content security policy through WebRTC: peer
// connections with a STUN server on a loopback UDP port, from the page and from frames
// it makes, and a look for the media devices. The port is a real socket that counts
// every datagram that arrives.

#include <QString>

#include <cerrno>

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

// An expression for a page: tries a peer connection, with a STUN server on the UDP
// port and a TURN relay over TCP on the TCP port, from the page, from its first frame,
// from an "about:blank" frame, a "srcdoc" frame and an opened window, each reached the
// moment it exists, and from a frame made inside the new frame. Answers with what each
// try met ("none" where no peer connection exists), then the type of the media devices
// of the page and of the new frame.
inline QString peerConnectionAttempt(int udpPort, int tcpPort) {
    return QStringLiteral(R"JS((function () {
  var outcomes = [];
  function attempt(scope) {
    try {
      var Peer = scope && (scope.RTCPeerConnection || scope.webkitRTCPeerConnection);
      if (!Peer) { outcomes.push("none"); return; }
      var connection = new Peer({ iceServers: [
        { urls: "stun:127.0.0.1:%1" },
        { urls: "turn:127.0.0.1:%2?transport=tcp", username: "chosen-by-the-page", credential: "x" }] });
      connection.createDataChannel("out");
      connection.createOffer().then(function (offer) { return connection.setLocalDescription(offer); });
      window.keptConnections = (window.keptConnections || []).concat([connection]);
      outcomes.push("made");
    } catch (e) {
      outcomes.push(String(e.name));
    }
  }
  attempt(window);
  var first = document.querySelector("iframe");
  attempt(first && first.contentWindow);
  var blank = document.createElement("iframe");
  blank.src = "about:blank";
  document.body.appendChild(blank);
  attempt(window[window.length - 1]);
  var written = document.createElement("iframe");
  written.srcdoc = "<p>frame</p>";
  document.body.appendChild(written);
  attempt(written.contentWindow);
  var inner = blank.contentDocument.createElement("iframe");
  blank.contentDocument.body.appendChild(inner);
  attempt(blank.contentWindow[0]);
  attempt(window.open("about:blank"));
  outcomes.push(typeof navigator.mediaDevices);
  outcomes.push(typeof blank.contentWindow.navigator.mediaDevices);
  return outcomes;
})())JS")
        .arg(udpPort)
        .arg(tcpPort);
}

} // namespace kyrozand::testing
