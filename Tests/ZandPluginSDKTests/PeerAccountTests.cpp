// Which account holds the other end of an accepted loopback connection: this one for a
// socket of this process, another for a process run as another account (root plays it
// through setpriv), asked of the kernel's socket table and read from /proc/net/tcp{,6}
// alike, over IPv4 and IPv6.

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "zand/PeerAccount.h"

namespace {

// A listening loopback socket of the given family on a port of the system's choice.
struct Listener {
    int fd = -1;
    std::uint16_t port = 0;
    explicit Listener(int family) {
        fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_storage address{};
        socklen_t size = 0;
        if (family == AF_INET) {
            auto& in = reinterpret_cast<sockaddr_in&>(address);
            in.sin_family = AF_INET;
            in.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            size = sizeof in;
        } else {
            auto& in6 = reinterpret_cast<sockaddr_in6&>(address);
            in6.sin6_family = AF_INET6;
            in6.sin6_addr = in6addr_loopback;
            size = sizeof in6;
        }
        if (::bind(fd, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(fd, 4) != 0) {
            ::close(fd);
            fd = -1;
            return;
        }
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
        port = ntohs(family == AF_INET ? reinterpret_cast<sockaddr_in&>(address).sin_port
                                       : reinterpret_cast<sockaddr_in6&>(address).sin6_port);
    }
    ~Listener() {
        if (fd >= 0)
            ::close(fd);
    }
    // The next connection, or -1 when none came within the limit.
    [[nodiscard]] int accept(std::chrono::milliseconds limit) const {
        pollfd waiting{fd, POLLIN, 0};
        if (::poll(&waiting, 1, static_cast<int>(limit.count())) <= 0)
            return -1;
        return ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
    }
};

int connectTo(int family, std::uint16_t port) {
    const int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (family == AF_INET) {
        sockaddr_in in{};
        in.sin_family = AF_INET;
        in.sin_port = htons(port);
        in.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        (void)::connect(fd, reinterpret_cast<sockaddr*>(&in), sizeof in);
    } else {
        sockaddr_in6 in6{};
        in6.sin6_family = AF_INET6;
        in6.sin6_port = htons(port);
        in6.sin6_addr = in6addr_loopback;
        (void)::connect(fd, reinterpret_cast<sockaddr*>(&in6), sizeof in6);
    }
    return fd;
}

TEST(PeerAccounts, AConnectionOfThisAccountIsItsOwn) {
    const zand::PeerAccounts accounts;
    for (const int family : {AF_INET, AF_INET6}) {
        SCOPED_TRACE(family == AF_INET ? "IPv4" : "IPv6");
        const Listener listener(family);
        if (listener.fd < 0) {
            ASSERT_EQ(family, AF_INET6) << "no IPv4 loopback";
            continue; // no IPv6 loopback here
        }
        const int client = connectTo(family, listener.port);
        const int accepted = listener.accept(std::chrono::seconds(10));
        ASSERT_GE(accepted, 0);
        EXPECT_EQ(accounts.of(accepted), ::geteuid());
        EXPECT_EQ(zand::PeerAccounts::fromProcTables(accepted), ::geteuid());
        EXPECT_FALSE(accounts.foreign(accepted));
        ::close(client);
        ::close(accepted);
    }
}

TEST(PeerAccounts, AnotherAccountsConnectionIsForeign) {
    if (::getuid() != 0 || ::access("/usr/bin/setpriv", X_OK) != 0 || ::access("/usr/bin/python3", X_OK) != 0)
        GTEST_SKIP() << "needs another account's process (root, setpriv and python3)";
    const Listener listener(AF_INET);
    ASSERT_GE(listener.fd, 0);
    int toChild[2];
    ASSERT_EQ(::pipe2(toChild, O_CLOEXEC), 0);
    const std::string port = std::to_string(listener.port);
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(toChild[0], STDIN_FILENO);
        // Connects as account 65534 and holds the connection until its input ends.
        ::execl("/usr/bin/setpriv", "setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                "/usr/bin/python3", "-c",
                "import socket, sys\n"
                "s = socket.create_connection(('127.0.0.1', int(sys.argv[1])))\n"
                "sys.stdin.read()\n",
                port.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(toChild[0]);
    const int accepted = listener.accept(std::chrono::seconds(30));
    ASSERT_GE(accepted, 0) << "the other account never connected";
    const zand::PeerAccounts accounts;
    EXPECT_EQ(accounts.of(accepted), uid_t(65534));
    EXPECT_EQ(zand::PeerAccounts::fromProcTables(accepted), uid_t(65534));
    EXPECT_TRUE(accounts.foreign(accepted));
    ::close(toChild[1]);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(accepted);
}

} // namespace
