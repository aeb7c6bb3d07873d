#pragma once

// Which account holds the other end of an accepted loopback TCP connection. A loopback
// port is open to every account of the machine; the kernel's socket table says who
// owns each socket, so a listener of ours can close another account's connection at
// accept, before it takes anything that this account's own peer needs.
//
// The table is asked through a NETLINK_SOCK_DIAG socket for the one socket whose
// addresses are the connection's, reversed (an exact look-up, answered within the
// call); where the kernel has no such table, /proc/net/tcp and /proc/net/tcp6 are read
// instead (every account may read them). No answer (the other end already gone, a
// socket that is not TCP over IP) is `std::nullopt`.

#include <optional>

#include <sys/types.h>

namespace zand {

class PeerAccounts {
public:
    PeerAccounts();
    ~PeerAccounts();
    PeerAccounts(const PeerAccounts&) = delete;
    PeerAccounts& operator=(const PeerAccounts&) = delete;

    // The owner of the socket at the other end of connected socket `fd`.
    [[nodiscard]] std::optional<uid_t> of(int fd) const;
    // The same from /proc/net/tcp{,6} alone: where the kernel has no socket table to ask.
    [[nodiscard]] static std::optional<uid_t> fromProcTables(int fd);

    // Whether a connection on `fd` comes from another account than this process's
    // effective one. Unknown is not foreign: a connection whose other end is gone has
    // nothing left to hold.
    [[nodiscard]] bool foreign(int fd) const;

private:
    int diag_ = -1;
};

} // namespace zand
