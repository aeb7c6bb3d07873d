#include "Support/ChildProcess.h"

#include <cerrno>
#include <mutex>

#include <fcntl.h>
#include <spawn.h>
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

} // namespace

pid_t spawn(const SpawnRequest& request) {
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
    if (result != 0) {
        errno = result;
        return -1;
    }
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
