#include "Lockdown.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <string_view>

#include <fcntl.h>
#include <linux/landlock.h>
#include <seccomp.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace zand::runner {

namespace {

// The system headers may predate the kernel: the ruleset attribute grows by version,
// and the kernel accepts a larger structure as long as the fields it does not know
// are zero.
struct LandlockRulesetAttr {
    std::uint64_t handledAccessFs = 0;
    std::uint64_t handledAccessNet = 0;
};

constexpr std::uint64_t kFsTruncate = 1ULL << 14;   // version 3
constexpr std::uint64_t kFsIoctlDev = 1ULL << 15;   // version 5
constexpr std::uint64_t kNetBindTcp = 1ULL << 0;    // version 4
constexpr std::uint64_t kNetConnectTcp = 1ULL << 1; // version 4

std::uint64_t filesystemRights(long abi) {
    // Version 1 knows execute up to making symbolic links (bits 0 to 12).
    std::uint64_t rights = (1ULL << 13) - 1;
    if (abi >= 2)
        rights |= 1ULL << 13; // refer
    if (abi >= 3)
        rights |= kFsTruncate;
    if (abi >= 5)
        rights |= kFsIoctlDev;
    return rights;
}

// A ruleset that handles every right the kernel knows and allows none of them: no
// path can be opened, made, removed, renamed or truncated, and, where the kernel can
// tell, no TCP port can be bound or connected to.
bool applyLandlock() {
    const long abi = syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
    if (abi < 1)
        return false;
    LandlockRulesetAttr attr;
    attr.handledAccessFs = filesystemRights(abi);
    if (abi >= 4)
        attr.handledAccessNet = kNetBindTcp | kNetConnectTcp;
    const int ruleset = static_cast<int>(syscall(SYS_landlock_create_ruleset, &attr, sizeof attr, 0));
    if (ruleset < 0)
        return false;
    const bool applied = syscall(SYS_landlock_restrict_self, ruleset, 0) == 0;
    close(ruleset);
    return applied;
}

// Calls fail with EPERM rather than killing the process, so that the probe can tell a
// denial from any other failure and the engine can recover where it tries a file.
bool applySeccomp() {
    scmp_filter_ctx filter = seccomp_init(SCMP_ACT_ALLOW);
    if (filter == nullptr)
        return false;
    bool ok = true;
    // A foreign system call table (32-bit calls on a 64-bit kernel) would pass by
    // every rule below.
    ok = ok && seccomp_attr_set(filter, SCMP_FLTATR_ACT_BADARCH, SCMP_ACT_KILL_PROCESS) == 0;
    ok = ok && seccomp_attr_set(filter, SCMP_FLTATR_CTL_TSYNC, 1) == 0;
    const int denied[] = {
        // opening files
        SCMP_SYS(open),
        SCMP_SYS(openat),
        SCMP_SYS(openat2),
        SCMP_SYS(creat),
        SCMP_SYS(open_by_handle_at),
        // sockets
        SCMP_SYS(socket),
        SCMP_SYS(socketpair),
        SCMP_SYS(connect),
        // starting programs
        SCMP_SYS(execve),
        SCMP_SYS(execveat),
        // tracing
        SCMP_SYS(ptrace),
        // io_uring performs opens, socket creation and connects without passing
        // through the system calls above.
        SCMP_SYS(io_uring_setup),
    };
    for (int call : denied)
        ok = ok && seccomp_rule_add(filter, SCMP_ACT_ERRNO(EPERM), call, 0) == 0;
    ok = ok && seccomp_load(filter) == 0;
    seccomp_release(filter);
    return ok;
}

// "VmData:\t   72234184 kB" from /proc/self/status, in bytes.
bool readDataSize(int fd, std::uint64_t& bytes) {
    char buffer[16384];
    std::size_t length = 0;
    for (;;) {
        const ssize_t n = pread(fd, buffer + length, sizeof buffer - length, static_cast<off_t>(length));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0 || length + static_cast<std::size_t>(n) == sizeof buffer) {
            length += static_cast<std::size_t>(n);
            break;
        }
        length += static_cast<std::size_t>(n);
    }
    const std::string_view status(buffer, length);
    constexpr std::string_view key = "\nVmData:";
    const auto at = status.find(key);
    if (at == std::string_view::npos)
        return false;
    auto rest = status.substr(at + key.size());
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t'))
        rest.remove_prefix(1);
    std::uint64_t kib = 0;
    const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), kib);
    if (error != std::errc() || !std::string_view(end, rest.data() + rest.size()).starts_with(" kB"))
        return false;
    bytes = kib * 1024;
    return true;
}

} // namespace

Lockdown::Lockdown() = default;

Lockdown::~Lockdown() {
    if (statusFd_ >= 0)
        close(statusFd_);
}

void Lockdown::limitCpu() {
    const rlimit limit{kCpuSeconds, kCpuSeconds};
    (void)setrlimit(RLIMIT_CPU, &limit);
}

bool Lockdown::restrict() {
    // The data size is read after the engine has started, when opening is forbidden.
    statusFd_ = open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    if (statusFd_ < 0)
        return false;
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
        return false;
    return applyLandlock() && applySeccomp();
}

bool Lockdown::capData() {
    std::uint64_t current = 0;
    if (statusFd_ < 0 || !readDataSize(statusFd_, current))
        return false;
    close(statusFd_);
    statusFd_ = -1;
    const rlim_t value = static_cast<rlim_t>(current + kDataBudgetBytes);
    const rlimit limit{value, value};
    return setrlimit(RLIMIT_DATA, &limit) == 0;
}

} // namespace zand::runner
