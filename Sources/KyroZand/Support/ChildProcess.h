#pragma once

// What every child process of the program is started and ended with: descriptors
// that close themselves, close-on-exec pipes, posix_spawn with the stdio wiring and
// signal state a child needs, a pidfd that names exactly that child until it is reaped.

#include <optional>
#include <string>
#include <vector>

#include <csignal>
#include <sys/types.h>

namespace kyrozand::ChildProcess {

// A file descriptor owned by one object and closed with it.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    Fd(Fd&& other) noexcept : fd_(other.release()) {}
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other)
            reset(other.release());
        return *this;
    }
    ~Fd() { reset(); }
    [[nodiscard]] int get() const { return fd_; }
    [[nodiscard]] bool valid() const { return fd_ >= 0; }
    [[nodiscard]] int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void reset(int fd = -1);

private:
    int fd_ = -1;
};

// Both ends close on exec: a child gets only what it is handed explicitly.
struct Pipe {
    Fd read;
    Fd write;
    bool open();
};

void setNonBlocking(int fd);

// Waits for the child behind `pidfd` to end and reaps it.
siginfo_t reap(int pidfd);

// Sends `signal` to exactly the child behind `pidfd` (never to a reused process id).
void sendSignal(int pidfd, int signal);

// Sends `signal` to the process group that the child behind `pidfd` (whose id is
// `leader`) leads, as one signal that no fork inside the group escapes. The child must
// not have been reaped: until it is, its id, and so the group's, is not handed out again.
void sendSignalToGroup(int pidfd, pid_t leader, int signal);

// A child that goes away while we write to it must not take the program down.
void ignoreBrokenPipes();

// Where a standard stream of the child goes: a descriptor to hand over, or the null
// device.
inline constexpr int nullDevice = -1;

struct SpawnRequest {
    std::string executable;
    std::vector<std::string> arguments; // the whole argv, argv[0] included
    // The child's environment; absent: the program's own.
    std::optional<std::vector<std::string>> environment;
    int standardInput = nullDevice;
    int standardOutput = nullDevice;
    int standardError = nullDevice;
    // A session of its own: no signal meant for the program's terminal or process group
    // reaches the child.
    bool newSession = false;
    // The child's current folder; absent: the program's own.
    std::optional<std::string> workingDirectory;
    // A descriptor handed to the child as its descriptor 3 (a helper's channel to us);
    // `nullDevice`: none, and the child gets nothing beyond its three streams.
    int descriptor3 = nullDevice;
    // The child is the first process (the init) of a process-id namespace of its own,
    // inside a user namespace of its own that maps the program's user and group to
    // themselves and nothing else: nothing the child starts can leave that namespace,
    // and when the child ends, however it ends, the kernel kills whatever is left in it
    // and lets nothing new start there. A kernel may refuse user namespaces (a setting,
    // a security module, a limit): see `SpawnFailure`.
    bool newPidNamespace = false;
    // A descriptor of a cgroup's "cgroup.procs": the child joins that cgroup before it
    // runs, so whatever it starts is in the cgroup from its first instruction on.
    int cgroupProcs = nullDevice;
};

// Why a child did not start; nothing ran either way.
enum class SpawnFailure {
    none,
    containment, // the kernel refused the namespaces or the cgroup asked for
    start,       // the executable could not be run, or no process could be made
};

// Starts the child with its three streams as asked, no other descriptor but
// `descriptor3`, default signal handling and an empty signal mask (the program ignores
// SIGPIPE, a child must not inherit that), contained as asked. The child's id, or -1
// with errno set (also when the executable could not be run) and `failure` saying
// which.
[[nodiscard]] pid_t spawn(const SpawnRequest& request, SpawnFailure* failure = nullptr);

// A pidfd of a child not yet reaped. On failure the child is killed and reaped and -1
// is returned, with errno set.
[[nodiscard]] int openPidfd(pid_t child);

} // namespace kyrozand::ChildProcess
