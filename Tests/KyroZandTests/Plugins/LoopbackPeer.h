/*
 * Gives a test one raw TCP end on the loopback address, made either by connecting to a port or by
 * listening and accepting. Each object closes the descriptor it holds when it is destroyed, and an
 * accepted connection passes into a peer of its own. Results of the setup calls are not checked
 * here, so a failed connect shows only later, as an empty read or a closed connection. Waiting
 * goes through poll first, which keeps the time limits in the caller's hands.
 */
#pragma once

// A plain blocking loopback socket for the tests of both ends of the application
// channel: connect or accept, write bytes, read what arrives with a time limit.

#include <chrono>
#include <optional>
#include <string>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kyrozand::test {

class LoopbackPeer {
public:
    explicit LoopbackPeer(int fd = -1) : fd_(fd) {}
    // Leaves -1 behind, which the destructor skips, so the descriptor is closed once. Moving also
    // lets peers live in a growing std::vector.
    LoopbackPeer(LoopbackPeer&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    ~LoopbackPeer() {
        if (fd_ >= 0)
            ::close(fd_);
    }

    static LoopbackPeer connectTo(std::uint16_t port) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        (void)::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
        return LoopbackPeer(fd);
    }

    // MSG_NOSIGNAL makes a write to a connection already cut an error instead of a SIGPIPE, which
    // would end the test program.
    void write(const std::string& bytes) const {
        (void)!::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    }

    // Bytes until `until` appears, the peer closes or the time passes.
    std::string read(std::chrono::milliseconds limit, const std::string& until = "\n") const {
        std::string collected;
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (collected.find(until) == std::string::npos) {
            // Worked out anew each round, so bytes that trickle in cannot stretch the limit: with
            // 3000 ms and a first chunk after 1000, the next poll gets about 2000.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd fd{fd_, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&fd, 1, static_cast<int>(left.count())) <= 0)
                break;
            char buffer[65536];
            const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            collected.append(buffer, static_cast<std::size_t>(n));
        }
        return collected;
    }

    // Whether the other side closed (or reset) the connection within `limit`.
    [[nodiscard]] bool closedWithin(std::chrono::milliseconds limit) const {
        pollfd fd{fd_, POLLIN, 0};
        if (::poll(&fd, 1, static_cast<int>(limit.count())) <= 0)
            return false;
        char byte;
        // Peeking leaves the byte for a later read. Unread data counts as still open, even with a
        // close behind it.
        return ::recv(fd_, &byte, 1, MSG_PEEK) <= 0;
    }

    [[nodiscard]] int fd() const { return fd_; }

private:
    int fd_;
};

// A listening loopback socket on a port of the system's choice.
class LoopbackListener {
public:
    LoopbackListener() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        (void)::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address);
        (void)::listen(fd_, 4);
        socklen_t length = sizeof address;
        (void)::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        // Port 0 was bound, so the chosen number is known only after getsockname.
        port_ = ntohs(address.sin_port);
    }
    ~LoopbackListener() { ::close(fd_); }
    [[nodiscard]] std::uint16_t port() const { return port_; }
    [[nodiscard]] std::optional<LoopbackPeer> accept(std::chrono::milliseconds limit) const {
        pollfd fd{fd_, POLLIN, 0};
        if (::poll(&fd, 1, static_cast<int>(limit.count())) <= 0)
            return std::nullopt;
        return LoopbackPeer(::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC));
    }

private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
};

} // namespace kyrozand::test
