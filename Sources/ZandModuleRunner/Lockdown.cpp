#include "Lockdown.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <string_view>

#include <fcntl.h>
#include <linux/keyctl.h>
#include <linux/landlock.h>
#include <sched.h>
#include <seccomp.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#ifdef KYROZAND_SANITIZER_REPORTS
#include <cstdio>

// The sanitizer build's own (cmake/SanitizerDefaults.cpp): each sanitizer's reports to
// its descriptor.
extern "C" void kyrozand_sanitizer_report_fds(int memoryFd, int undefinedFd);
#endif

namespace zand::runner {

namespace {

// The system headers may predate the kernel: the ruleset attribute grows by version,
// and the kernel accepts a larger structure as long as the fields it does not know
// are zero.
struct LandlockRulesetAttr {
    std::uint64_t handledAccessFs = 0;
    std::uint64_t handledAccessNet = 0;
    std::uint64_t scoped = 0;
};

struct LandlockPathBeneathAttr {
    std::uint64_t allowedAccess;
    std::int32_t parentFd;
} __attribute__((packed));

constexpr std::uint64_t kFsReadFile = 1ULL << 2;
constexpr std::uint64_t kFsTruncate = 1ULL << 14;             // version 3
constexpr std::uint64_t kFsIoctlDev = 1ULL << 15;             // version 5
constexpr std::uint64_t kNetBindTcp = 1ULL << 0;              // version 4
constexpr std::uint64_t kNetConnectTcp = 1ULL << 1;           // version 4
constexpr std::uint64_t kScopeAbstractUnixSocket = 1ULL << 0; // version 6
constexpr std::uint64_t kScopeSignal = 1ULL << 1;             // version 6
constexpr int kRulePathBeneath = 1;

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

// The engine starts under Landlock and reads two files while it does: random bytes
// for its hashing seeds, and the process's own memory map for the main thread's stack
// bounds. Both are harmless to read, and by the time the script runs the filter
// refuses every open anyway.
bool allowEngineStartFiles(int ruleset) {
    for (const char* path : {"/dev/urandom", "/proc/self/maps"}) {
        const int fd = open(path, O_PATH | O_CLOEXEC);
        if (fd < 0)
            return false;
        const LandlockPathBeneathAttr rule{kFsReadFile, fd};
        const bool added = syscall(SYS_landlock_add_rule, ruleset, kRulePathBeneath, &rule, 0) == 0;
        close(fd);
        if (!added)
            return false;
    }
    return true;
}

// A ruleset that handles every right the kernel knows and allows none of them beyond
// the engine's two start-up files: no path can be opened, made, removed, renamed or
// truncated, and, where the kernel can tell, no TCP port can be bound or connected
// to, no signal reaches a process outside the runner and no abstract socket of
// another process can be reached. Landlock also keeps the process from tracing,
// reading or writing any process outside it, whatever the system call.
bool applyLandlock() {
    const long abi = syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
    if (abi < 1)
        return false;
    LandlockRulesetAttr attr;
    attr.handledAccessFs = filesystemRights(abi);
    if (abi >= 4)
        attr.handledAccessNet = kNetBindTcp | kNetConnectTcp;
    if (abi >= 6)
        attr.scoped = kScopeAbstractUnixSocket | kScopeSignal;
    const int ruleset = static_cast<int>(syscall(SYS_landlock_create_ruleset, &attr, sizeof attr, 0));
    if (ruleset < 0)
        return false;
    const bool applied =
        allowEngineStartFiles(ruleset) && syscall(SYS_landlock_restrict_self, ruleset, 0) == 0;
    close(ruleset);
    return applied;
}

// Everything not listed fails with EPERM rather than killing the process, so that the
// probe can tell a denial from any other failure and the engine can recover where it
// tries a file. The list is what the engine needs to run a script on the threads it
// already has: memory, futexes, time, randomness, signals among its own threads,
// reading the request and writing the answer.
bool applySeccomp() {
    scmp_filter_ctx filter = seccomp_init(SCMP_ACT_ERRNO(EPERM));
    if (filter == nullptr)
        return false;
    bool ok = true;
    // A foreign system call table (32-bit calls on a 64-bit kernel) would pass by
    // every rule below.
    ok = ok && seccomp_attr_set(filter, SCMP_FLTATR_ACT_BADARCH, SCMP_ACT_KILL_PROCESS) == 0;
    ok = ok && seccomp_attr_set(filter, SCMP_FLTATR_CTL_TSYNC, 1) == 0;
    const int allowed[] = {
        // standard input, standard output and the engine's own descriptors
        SCMP_SYS(read),
        SCMP_SYS(write),
        SCMP_SYS(readv),
        SCMP_SYS(writev),
        SCMP_SYS(pread64),
        SCMP_SYS(close),
        SCMP_SYS(fstat),
        SCMP_SYS(lseek),
        SCMP_SYS(eventfd2),
        SCMP_SYS(poll),
        SCMP_SYS(ppoll),
        // memory, the JIT's executable pages included
        SCMP_SYS(mmap),
        SCMP_SYS(munmap),
        SCMP_SYS(mprotect),
        SCMP_SYS(mremap),
        SCMP_SYS(madvise),
        SCMP_SYS(brk),
        SCMP_SYS(mincore),
        SCMP_SYS(membarrier),
        // threads and futexes
        SCMP_SYS(futex),
        SCMP_SYS(set_robust_list),
        SCMP_SYS(rseq),
        SCMP_SYS(set_tid_address),
        SCMP_SYS(sched_yield),
        SCMP_SYS(sched_getaffinity),
        SCMP_SYS(getcpu),
        SCMP_SYS(gettid),
        SCMP_SYS(getpid),
        SCMP_SYS(exit),
        SCMP_SYS(exit_group),
        SCMP_SYS(restart_syscall),
        // signals handled inside the process
        SCMP_SYS(rt_sigaction),
        SCMP_SYS(rt_sigprocmask),
        SCMP_SYS(rt_sigreturn),
        SCMP_SYS(sigaltstack),
        SCMP_SYS(rt_sigpending),
        SCMP_SYS(rt_sigtimedwait),
        // time and randomness
        SCMP_SYS(clock_gettime),
        SCMP_SYS(clock_getres),
        SCMP_SYS(gettimeofday),
        SCMP_SYS(time),
        SCMP_SYS(nanosleep),
        SCMP_SYS(clock_nanosleep),
        SCMP_SYS(getrandom),
        // facts about the machine and the process's own identity
        SCMP_SYS(uname),
        SCMP_SYS(sysinfo),
        SCMP_SYS(getuid),
        SCMP_SYS(geteuid),
        SCMP_SYS(getgid),
        SCMP_SYS(getegid),
    };
    for (int call : allowed)
        ok = ok && seccomp_rule_add(filter, SCMP_ACT_ALLOW, call, 0) == 0;

    // New threads only: a clone without CLONE_THREAD, or with a new namespace, would
    // be a new process. clone3 passes its flags in memory, where the filter cannot
    // look; ENOSYS makes the C library fall back to clone.
    const scmp_datum_t threadMask = CLONE_THREAD | CLONE_NEWNS | CLONE_NEWCGROUP | CLONE_NEWUTS |
                                    CLONE_NEWIPC | CLONE_NEWUSER | CLONE_NEWPID | CLONE_NEWNET;
    ok = ok && seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(clone), 1,
                                SCMP_A0(SCMP_CMP_MASKED_EQ, threadMask, CLONE_THREAD)) == 0;
    ok = ok && seccomp_rule_add(filter, SCMP_ACT_ERRNO(ENOSYS), SCMP_SYS(clone3), 0) == 0;

    // Signals only to the runner's own threads.
    const auto self = static_cast<scmp_datum_t>(getpid());
    ok = ok && seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(tgkill), 1, SCMP_A0(SCMP_CMP_EQ, self)) == 0;
    ok = ok && seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(rt_tgsigqueueinfo), 1,
                                SCMP_A0(SCMP_CMP_EQ, self)) == 0;

    // Naming threads, and reading (never setting) the process's own limits.
    ok = ok &&
         seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(prctl), 1, SCMP_A0(SCMP_CMP_EQ, PR_SET_NAME)) == 0;
    ok = ok &&
         seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(prctl), 1, SCMP_A0(SCMP_CMP_EQ, PR_GET_NAME)) == 0;
    ok = ok && seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(prlimit64), 2, SCMP_A0(SCMP_CMP_EQ, 0),
                                SCMP_A2(SCMP_CMP_EQ, 0)) == 0;
    ok = ok && seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(getrlimit), 0) == 0;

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

#ifdef KYROZAND_SANITIZER_REPORTS
// The sanitizer build only: the sanitizers open their report file when there is a
// report, and by then every open is refused, so a memory fault of the runner would end
// it without a word. The files (where every process of that build writes its reports,
// named by the process as the sanitizers name them) are opened now and handed to them;
// writing to a descriptor already open is what the filter allows anyway. The release
// build has no such files and no such step. A runner that reports nothing leaves the
// files empty.
int openReport(const char* kind) {
    char path[4096];
    const int length = std::snprintf(path, sizeof path, "%s/%s.%d", KYROZAND_SANITIZER_REPORTS, kind,
                                     static_cast<int>(getpid()));
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof path)
        return -1;
    return open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
}

void keepSanitizerReportsOpen() {
    kyrozand_sanitizer_report_fds(openReport("asan"), openReport("ubsan"));
}
#endif

} // namespace

Lockdown::Lockdown() = default;

Lockdown::~Lockdown() {
    if (statusFd_ >= 0)
        close(statusFd_);
}

void Lockdown::setProcessLimits() {
    const rlimit cpu{kCpuSeconds, kCpuSeconds};
    (void)setrlimit(RLIMIT_CPU, &cpu);
    // A runaway allocation ends in an abort, which would otherwise leave a core file
    // the size of the memory budget behind.
    const rlimit core{0, 0};
    (void)setrlimit(RLIMIT_CORE, &core);
}

bool Lockdown::confine() {
    // The session keyring inherited from the app may hold the user's keys: the runner
    // joins an empty one of its own. The filter refuses every keyring call later on,
    // so this is a second wall, and a kernel or container that refuses keyrings (and
    // so has nothing to reach) does not keep modules from running.
    (void)syscall(SYS_keyctl, KEYCTL_JOIN_SESSION_KEYRING, nullptr);
    // The data size is read after the engine has started, when opening is forbidden.
    statusFd_ = open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    if (statusFd_ < 0)
        return false;
#ifdef KYROZAND_SANITIZER_REPORTS
    keepSanitizerReportsOpen();
#endif
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
        return false;
    return applyLandlock();
}

bool Lockdown::filter() {
    const rlimit processes{0, 0};
    (void)setrlimit(RLIMIT_NPROC, &processes);
    return applySeccomp();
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
