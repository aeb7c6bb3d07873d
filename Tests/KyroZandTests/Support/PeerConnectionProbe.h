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

class LoopbackUdpListener {
public:
    LoopbackUdpListener() {
        fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
            return;
        port_ = ntohs(address.sin_port);
    }
    ~LoopbackUdpListener() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    LoopbackUdpListener(const LoopbackUdpListener&) = delete;
    LoopbackUdpListener& operator=(const LoopbackUdpListener&) = delete;

    // 0 when the socket could not be made.
    [[nodiscard]] int port() const { return port_; }

    // Datagrams that arrived so far.
    int received() {
        char buffer[2048];
        while (fd_ >= 0 && ::recv(fd_, buffer, sizeof buffer, 0) >= 0)
            ++count_;
        return count_;
    }

private:
    int fd_ = -1;
    int port_ = 0;
    int count_ = 0;
};

// An expression for a page: tries a peer connection to the listener's port from the
// page, from its first frame and from a frame made now, and answers with what each
// try met ("none" where no peer connection exists), then whether media devices exist.
inline QString peerConnectionAttempt(int port) {
    return QStringLiteral(R"JS((function () {
  var outcomes = [];
  function attempt(scope) {
    try {
      var Peer = scope && (scope.RTCPeerConnection || scope.webkitRTCPeerConnection);
      if (!Peer) { outcomes.push("none"); return; }
      var connection = new Peer({ iceServers: [{ urls: "stun:127.0.0.1:%1" }] });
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
  var made = document.createElement("iframe");
  document.body.appendChild(made);
  attempt(made.contentWindow);
  outcomes.push(typeof navigator.mediaDevices);
  return outcomes;
})())JS")
        .arg(port);
}

} // namespace kyrozand::testing
