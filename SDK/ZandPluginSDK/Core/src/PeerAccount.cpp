#include "zand/PeerAccount.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace zand {

namespace {

// One end of a connection: its family, address (4 or 16 bytes, network order) and
// port (network order).
struct End {
    int family = 0;
    std::uint32_t address[4] = {};
    std::uint16_t port = 0;
};

std::optional<End> endOf(const sockaddr_storage& storage) {
    End end;
    end.family = storage.ss_family;
    if (storage.ss_family == AF_INET) {
        const auto& in = reinterpret_cast<const sockaddr_in&>(storage);
        end.address[0] = in.sin_addr.s_addr;
        end.port = in.sin_port;
        return end;
    }
    if (storage.ss_family == AF_INET6) {
        const auto& in6 = reinterpret_cast<const sockaddr_in6&>(storage);
        std::memcpy(end.address, &in6.sin6_addr, sizeof end.address);
        end.port = in6.sin6_port;
        return end;
    }
    return std::nullopt;
}

// The other end's socket, in the kernel's table: its source is our peer, its
// destination us. `answered` is left false when the table could not be asked at all.
std::optional<uid_t> askTable(int diag, const End& local, const End& peer, bool& answered) {
    struct {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } ask{};
    ask.header.nlmsg_len = sizeof ask;
    ask.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    ask.header.nlmsg_flags = NLM_F_REQUEST;
    ask.request.sdiag_family = static_cast<std::uint8_t>(local.family);
    ask.request.sdiag_protocol = IPPROTO_TCP;
    ask.request.idiag_states = ~0U;
    ask.request.id.idiag_sport = peer.port;
    ask.request.id.idiag_dport = local.port;
    std::memcpy(ask.request.id.idiag_src, peer.address, sizeof peer.address);
    std::memcpy(ask.request.id.idiag_dst, local.address, sizeof local.address);
    ask.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    ask.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    if (::send(diag, &ask, sizeof ask, 0) != ssize_t(sizeof ask))
        return std::nullopt;
    alignas(nlmsghdr) char buffer[8192];
    // The kernel answers within the send: nothing is waited for here.
    const ssize_t got = ::recv(diag, buffer, sizeof buffer, MSG_DONTWAIT);
    if (got < ssize_t(sizeof(nlmsghdr)))
        return std::nullopt;
    const auto* header = reinterpret_cast<const nlmsghdr*>(buffer);
    if (!NLMSG_OK(header, size_t(got)))
        return std::nullopt;
    if (header->nlmsg_type == NLMSG_ERROR && header->nlmsg_len >= NLMSG_LENGTH(sizeof(nlmsgerr))) {
        // No such socket: the other end is gone. Any other error: no table to ask.
        const int error = static_cast<const nlmsgerr*>(NLMSG_DATA(header))->error;
        answered = error == -ENOENT;
        return std::nullopt;
    }
    if (header->nlmsg_type != SOCK_DIAG_BY_FAMILY || header->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)))
        return std::nullopt;
    answered = true;
    return static_cast<const inet_diag_msg*>(NLMSG_DATA(header))->idiag_uid;
}

// An end as the kernel writes it in /proc/net/tcp{,6}: each 32-bit word of the address
// as a native-order hexadecimal number, then the port.
std::string procText(const End& end) {
    char text[64];
    int at = 0;
    const int words = end.family == AF_INET ? 1 : 4;
    for (int i = 0; i < words; ++i)
        at += std::snprintf(text + at, sizeof text - std::size_t(at), "%08X", end.address[i]);
    std::snprintf(text + at, sizeof text - std::size_t(at), ":%04X", unsigned(ntohs(end.port)));
    return text;
}

std::optional<uid_t> readProcTable(const End& local, const End& peer) {
    std::ifstream table(local.family == AF_INET ? "/proc/net/tcp" : "/proc/net/tcp6");
    const std::string source = procText(peer), destination = procText(local);
    std::string line;
    std::getline(table, line); // the heading
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, from, to, state, queues, timer, retransmits, uid;
        if (!(fields >> slot >> from >> to >> state >> queues >> timer >> retransmits >> uid))
            continue;
        if (from == source && to == destination) {
            try {
                return static_cast<uid_t>(std::stoul(uid));
            } catch (const std::exception&) {
                return std::nullopt;
            }
        }
    }
    return std::nullopt;
}

} // namespace

PeerAccounts::PeerAccounts() : diag_(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG)) {}

PeerAccounts::~PeerAccounts() {
    if (diag_ >= 0)
        ::close(diag_);
}

namespace {

// Both ends of connected socket `fd`, when it is TCP over IP.
std::optional<std::pair<End, End>> endsOf(int fd) {
    sockaddr_storage local{}, peer{};
    socklen_t size = sizeof local;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &size) != 0)
        return std::nullopt;
    size = sizeof peer;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &size) != 0)
        return std::nullopt;
    const auto localEnd = endOf(local), peerEnd = endOf(peer);
    if (!localEnd || !peerEnd || localEnd->family != peerEnd->family)
        return std::nullopt;
    return std::pair{*localEnd, *peerEnd};
}

} // namespace

std::optional<uid_t> PeerAccounts::of(int fd) const {
    const auto ends = endsOf(fd);
    if (!ends)
        return std::nullopt;
    if (diag_ >= 0) {
        bool answered = false;
        const auto owner = askTable(diag_, ends->first, ends->second, answered);
        if (answered)
            return owner;
    }
    return readProcTable(ends->first, ends->second);
}

std::optional<uid_t> PeerAccounts::fromProcTables(int fd) {
    const auto ends = endsOf(fd);
    return ends ? readProcTable(ends->first, ends->second) : std::nullopt;
}

bool PeerAccounts::foreign(int fd) const {
    const auto owner = of(fd);
    return owner && *owner != ::geteuid();
}

} // namespace zand
