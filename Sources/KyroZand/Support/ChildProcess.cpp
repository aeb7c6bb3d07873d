#include "Support/ChildProcess.h"

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <vector>

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#ifndef P_PIDFD
#define P_PIDFD 3
#endif

extern char** environ;

namespace kyrozand::ChildProcess {

void Fd::reset(int fd) {
    if (fd_ >= 0)
        (void)close(fd_);
    fd_ = fd;
}

bool Pipe::open() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return false;
    read.reset(fds[0]);
    write.reset(fds[1]);
    return true;
}

void setNonBlocking(int fd) {
    (void)fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

siginfo_t reap(int pidfd) {
    siginfo_t info{};
    while (waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(pidfd), &info, WEXITED) != 0 &&
           errno == EINTR) {
    }
    return info;
}

void sendSignal(int pidfd, int signal) {
    if (pidfd >= 0)
        (void)syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0);
}

void sendSignalToGroup(int pidfd, pid_t leader, int signal) {
    // Linux 6.9 and later signal a pidfd's process group; an older kernel is given the
    // group's id, which the unreaped leader keeps from being taken.
    constexpr unsigned processGroup = 1U << 2;
    if (pidfd >= 0 && syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, processGroup) != 0 &&
        errno == EINVAL && leader > 0)
        (void)kill(-leader, signal);
}

void ignoreBrokenPipes() {
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction action {};
        action.sa_handler = SIG_IGN;
        sigemptyset(&action.sa_mask);
        (void)sigaction(SIGPIPE, &action, nullptr);
    });
}

namespace {

void wire(posix_spawn_file_actions_t& actions, int from, int to, int nullMode) {
    if (from == nullDevice)
        posix_spawn_file_actions_addopen(&actions, to, "/dev/null", nullMode, 0);
    else
        posix_spawn_file_actions_adddup2(&actions, from, to);
}

std::vector<char*> pointers(const std::vector<std::string>& texts) {
    std::vector<char*> list;
    list.reserve(texts.size() + 1);
    for (const std::string& text : texts)
        list.push_back(const_cast<char*>(text.c_str()));
    list.push_back(nullptr);
    return list;
}

// What a contained child needs, all made before it exists: until it runs the
// executable it shares the caller's memory (as posix_spawn's child does), so it makes
// only system calls, on what was prepared here, and leaves its failure here.
struct ContainedChild {
    const char* executable = nullptr;
    char* const* argv = nullptr;
    char* const* envp = nullptr;
    // What becomes descriptors 0 to 3, each numbered above 9; -1: none.
    std::array<int, 4> streams{-1, -1, -1, -1};
    const char* directory = nullptr;
    bool newSession = false;
    bool userNamespace = false;
    char uidMap[48] = {};
    char gidMap[48] = {};
    std::size_t uidMapLength = 0;
    std::size_t gidMapLength = 0;
    int cgroupProcs = -1;
    // Left by the child when it could not run the executable.
    int error = 0;
    SpawnFailure failure = SpawnFailure::none;
};

// The kernel's own layout of a signal action (rt_sigaction), for SIG_DFL.
struct KernelSignalAction {
    unsigned long handler = 0;
    unsigned long flags = 0;
    unsigned long restorer = 0;
    std::uint64_t mask = 0;
};

#define KYROZAND_CHILD_CODE __attribute__((no_sanitize("address", "undefined"), noinline))

KYROZAND_CHILD_CODE bool writeProcFile(const char* path, const char* text, std::size_t length) {
    const long fd = syscall(SYS_openat, AT_FDCWD, path, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const long written = syscall(SYS_write, fd, text, length);
    const int error = errno;
    (void)syscall(SYS_close, fd);
    errno = error;
    return written == static_cast<long>(length);
}

KYROZAND_CHILD_CODE int runContainedChild(void* data) {
    ContainedChild& child = *static_cast<ContainedChild*>(data);
    // The caller blocked every signal before the clone, so none of its handlers runs
    // here; the child starts with default actions (none ignored) and an empty mask.
    const KernelSignalAction defaults;
    for (int signal = 1; signal <= 64; ++signal)
        if (signal != SIGKILL && signal != SIGSTOP)
            (void)syscall(SYS_rt_sigaction, signal, &defaults, nullptr, sizeof defaults.mask);
    if (child.userNamespace) {
        // Only the user's own ids, mapped to themselves: inside, the plugin is who it is
        // outside, to the files it reads and the peers it talks to (a bus checks the
        // uid a client names against the one the kernel reports). Before the group map,
        // supplementary groups are frozen, as the kernel requires of an unprivileged map.
        if ((!writeProcFile("/proc/self/setgroups", "deny", 4) && errno != ENOENT) ||
            !writeProcFile("/proc/self/uid_map", child.uidMap, child.uidMapLength) ||
            !writeProcFile("/proc/self/gid_map", child.gidMap, child.gidMapLength)) {
            child.error = errno;
            child.failure = SpawnFailure::containment;
            return 127;
        }
    }
    if (child.cgroupProcs >= 0 && syscall(SYS_write, child.cgroupProcs, "0", 1) != 1) {
        child.error = errno;
        child.failure = SpawnFailure::containment;
        return 127;
    }
    bool ok = !child.newSession || syscall(SYS_setsid) >= 0;
    for (int target = 0; ok && target < 4; ++target)
        if (child.streams[target] >= 0)
            ok = syscall(SYS_dup3, child.streams[target], target, 0) == target;
    if (ok) {
        const unsigned first = child.streams[3] >= 0 ? 4 : 3;
        if (syscall(SYS_close_range, first, ~0U, 0) != 0)
            for (unsigned fd = first; fd < 4096; ++fd)
                (void)syscall(SYS_close, fd);
        ok = child.directory == nullptr || syscall(SYS_chdir, child.directory) == 0;
    }
    if (ok) {
        const std::uint64_t none = 0;
        (void)syscall(SYS_rt_sigprocmask, SIG_SETMASK, &none, nullptr, sizeof none);
        (void)syscall(SYS_execve, child.executable, child.argv, child.envp);
    }
    child.error = errno;
    child.failure = SpawnFailure::start;
    return 127;
}

#undef KYROZAND_CHILD_CODE

pid_t failed(SpawnFailure* failure, SpawnFailure why, int error) {
    if (failure != nullptr)
        *failure = why;
    errno = error;
    return -1;
}

// posix_spawn knows neither namespaces nor cgroups: the child is cloned as posix_spawn
// clones its own (sharing memory, the caller held until the child runs the executable
// or fails), and sets itself up with system calls alone.
pid_t spawnContained(const SpawnRequest& request, SpawnFailure* failure) {
    ContainedChild child;
    std::array<Fd, 4> streams;
    const std::array<int, 4> wanted{request.standardInput, request.standardOutput, request.standardError,
                                    request.descriptor3};
    const std::array<int, 3> nullModes{O_RDONLY, O_WRONLY, O_WRONLY};
    for (std::size_t i = 0; i < wanted.size(); ++i) {
        int source = wanted[i];
        Fd null;
        if (source == nullDevice) {
            if (i == 3)
                continue;
            null.reset(::open("/dev/null", nullModes[i] | O_CLOEXEC));
            if (!null.valid())
                return failed(failure, SpawnFailure::start, errno);
            source = null.get();
        }
        // Above the numbers they go to, so no move overwrites another's source.
        streams[i].reset(fcntl(source, F_DUPFD_CLOEXEC, 10));
        if (!streams[i].valid())
            return failed(failure, SpawnFailure::start, errno);
        child.streams[i] = streams[i].get();
    }
    std::vector<char*> argv = pointers(request.arguments);
    std::vector<char*> envp = request.environment ? pointers(*request.environment) : std::vector<char*>();
    child.executable = request.executable.c_str();
    child.argv = argv.data();
    child.envp = request.environment ? envp.data() : environ;
    child.directory = request.workingDirectory ? request.workingDirectory->c_str() : nullptr;
    child.newSession = request.newSession;
    child.userNamespace = request.newPidNamespace;
    if (child.userNamespace) {
        child.uidMapLength = static_cast<std::size_t>(std::snprintf(
            child.uidMap, sizeof child.uidMap, "%u %u 1\n", unsigned(geteuid()), unsigned(geteuid())));
        child.gidMapLength = static_cast<std::size_t>(std::snprintf(
            child.gidMap, sizeof child.gidMap, "%u %u 1\n", unsigned(getegid()), unsigned(getegid())));
    }
    child.cgroupProcs = request.cgroupProcs;

    constexpr std::size_t stackSize = 64 * 1024;
    void* stack =
        mmap(nullptr, stackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (stack == MAP_FAILED)
        return failed(failure, SpawnFailure::start, errno);
    sigset_t all, previous;
    sigfillset(&all);
    (void)pthread_sigmask(SIG_SETMASK, &all, &previous);
    int flags = CLONE_VM | CLONE_VFORK | SIGCHLD;
    if (request.newPidNamespace)
        flags |= CLONE_NEWUSER | CLONE_NEWPID;
    const pid_t pid = ::clone(runContainedChild, static_cast<char*>(stack) + stackSize, flags, &child);
    const int cloneError = errno;
    (void)pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    (void)munmap(stack, stackSize);
    if (pid < 0)
        return failed(failure, request.newPidNamespace ? SpawnFailure::containment : SpawnFailure::start,
                      cloneError);
    if (child.failure != SpawnFailure::none) {
        // It has ended already; reaped here, it never was.
        while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        return failed(failure, child.failure, child.error);
    }
    if (failure != nullptr)
        *failure = SpawnFailure::none;
    return pid;
}

} // namespace

pid_t spawn(const SpawnRequest& request, SpawnFailure* failure) {
    if (request.newPidNamespace || request.cgroupProcs != nullDevice)
        return spawnContained(request, failure);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    wire(actions, request.standardInput, STDIN_FILENO, O_RDONLY);
    wire(actions, request.standardOutput, STDOUT_FILENO, O_WRONLY);
    wire(actions, request.standardError, STDERR_FILENO, O_WRONLY);
    // dup2 onto the same number would leave close-on-exec set: such a descriptor is
    // handed over through a copy under another number.
    Fd copy;
    if (request.descriptor3 == 3)
        copy.reset(fcntl(request.descriptor3, F_DUPFD_CLOEXEC, 4));
    const int third = copy.valid() ? copy.get() : request.descriptor3;
    if (third != nullDevice)
        posix_spawn_file_actions_adddup2(&actions, third, 3);
    posix_spawn_file_actions_addclosefrom_np(&actions, third != nullDevice ? 4 : STDERR_FILENO + 1);
    if (request.workingDirectory)
        posix_spawn_file_actions_addchdir_np(&actions, request.workingDirectory->c_str());
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setsigmask(&attributes, &none);
    short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
    if (request.newSession)
        flags |= POSIX_SPAWN_SETSID;
    posix_spawnattr_setflags(&attributes, flags);
    std::vector<char*> argv = pointers(request.arguments);
    std::vector<char*> envp;
    if (request.environment)
        envp = pointers(*request.environment);
    pid_t pid = -1;
    const int result = posix_spawn(&pid, request.executable.c_str(), &actions, &attributes, argv.data(),
                                   request.environment ? envp.data() : environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (result != 0)
        return failed(failure, SpawnFailure::start, result);
    if (failure != nullptr)
        *failure = SpawnFailure::none;
    return pid;
}

int openPidfd(pid_t child) {
    // Not yet reaped, so the id still names our child while the pidfd is made.
    const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, child, 0));
    if (pidfd < 0) {
        const int error = errno;
        (void)kill(child, SIGKILL);
        (void)waitpid(child, nullptr, 0);
        errno = error;
        return -1;
    }
    return pidfd;
}

} // namespace kyrozand::ChildProcess
