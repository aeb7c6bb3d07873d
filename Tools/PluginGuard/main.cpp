// kyrozand-plugin-guard: runs one plugin and ends every process the plugin started,
// when KyroZand stops the plugin and when KyroZand is gone, however it ended (a crash,
// SIGKILL, the out-of-memory killer).
//
//   kyrozand-plugin-guard EXECUTABLE ARGV0 [ARGUMENT…]
//
// EXECUTABLE runs with the argv ARGV0 ARGUMENT… and the guard's own environment, folder
// and standard streams, in a process group of its own within the guard's session: the
// guard leads that session (KyroZand starts it in a new one), and the session is the
// plugin's. Descriptor 3 is the guard's end of a socket pair whose other end only
// KyroZand holds:
//   - the guard writes "started\n" once the plugin runs, or "failed <errno>\n" and exits
//     with 127 when it could not be run;
//   - it writes "ended\n" when the plugin's own process has ended;
//   - end of file there means KyroZand is gone.
// SIGTERM (KyroZand's stop of the plugin, or a logout), SIGINT, SIGHUP and that end of
// file end the plugin's session: SIGTERM to each of its processes, SIGKILL 2 s later to
// those left and to whatever starts meanwhile, scan after scan.
//
// The guard exits once two scans in a row, with nothing reaped between them, find no
// process of the session but itself: a process that forks and ends again and again is
// found by one scan or leaves its end to be reaped here. It is a child subreaper: a
// process the plugin started comes below the guard when its parent ends, so every
// orphan of the session is reaped here. A program that starts a session of its own
// (setsid) has left the plugin's and is the plugin's to end, as plugin authors are
// told; what the guard still holds of other sessions passes on to the system.
//
// The plugin may kill or stop its guard. KyroZand holds the guard unreaped when it ends
// (so the session's id names this session still) and ends the session itself then, as
// it does when the guard does not finish a stop in time.

#include <cerrno>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Plugins/PluginSessionScan.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int lifeline = 3;
constexpr auto killDelay = 2000ms;
// While ending, and once a scan found the session empty, how often the guard looks again.
constexpr auto killSweep = 20ms;
// Once the plugin's own process has ended, how often the guard looks whether the rest of
// its session has ended by itself.
constexpr auto sessionSweep = 500ms;

void tell(const std::string& line) {
    // MSG_NOSIGNAL: KyroZand may be gone, and its absence must not end the guard.
    (void)!::send(lifeline, line.data(), line.size(), MSG_NOSIGNAL);
}

pid_t startPlugin(const char* executable, char** argv) {
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    // Default handling and an empty mask: the guard's blocked signals are its own. A
    // process group of its own: what the plugin signals as its group is not the guard.
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes,
                             POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    pid_t pid = -1;
    const int result = posix_spawn(&pid, executable, nullptr, &attributes, argv, environ);
    posix_spawnattr_destroy(&attributes);
    if (result != 0) {
        errno = result;
        return -1;
    }
    return pid;
}

void quietStream(int fd, int mode) {
    const int null = ::open("/dev/null", mode | O_CLOEXEC);
    if (null >= 0) {
        ::dup2(null, fd);
        ::close(null);
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3 || ::fcntl(lifeline, F_GETFD) < 0) {
        std::fputs("usage: kyrozand-plugin-guard EXECUTABLE ARGV0 [ARGUMENT…], descriptor 3 from KyroZand\n",
                   stderr);
        return 64;
    }
    // The plugin gets no way to tell KyroZand anything in the guard's name.
    (void)::fcntl(lifeline, F_SETFD, FD_CLOEXEC);
    // The plugin's session is the guard's: KyroZand starts the guard as its leader.
    const pid_t self = ::getpid();
    if ((::getsid(0) != self && ::setsid() < 0) || ::prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) {
        tell("failed " + std::to_string(errno) + "\n");
        return 127;
    }
    sigset_t handled;
    sigemptyset(&handled);
    for (const int signal : {SIGCHLD, SIGTERM, SIGINT, SIGHUP})
        sigaddset(&handled, signal);
    (void)::sigprocmask(SIG_BLOCK, &handled, nullptr);
    const int signals = ::signalfd(-1, &handled, SFD_CLOEXEC | SFD_NONBLOCK);

    const pid_t plugin = signals < 0 ? -1 : startPlugin(argv[1], argv + 2);
    if (plugin < 0) {
        tell("failed " + std::to_string(errno) + "\n");
        return 127;
    }
    tell("started\n");
    // The plugin holds its standard streams; the guard lets go of its copies, so that
    // KyroZand sees their ends when the plugin (and what it started) close them.
    quietStream(STDIN_FILENO, O_RDONLY);
    quietStream(STDOUT_FILENO, O_WRONLY);

    namespace scan = kyrozand::PluginSessionScan;
    enum class Phase { running, ending, killing } phase = Phase::running;
    Clock::time_point killAt{};
    bool pluginEnded = false;
    bool lifelineOpen = true;
    // Scans in a row that found the session empty with nothing reaped since the last.
    int emptyScans = 0;
    bool reaped = false;
    const auto beginEnding = [&] {
        if (phase != Phase::running)
            return;
        phase = Phase::ending;
        (void)scan::signalEach(scan::members(self, self), self, SIGTERM);
        killAt = Clock::now() + killDelay;
    };

    for (;;) {
        // Reap what ended; with no child left, no process of the session is left either:
        // each descends from the guard, and comes below it when its parent ends.
        for (;;) {
            int status = 0;
            const pid_t ended = ::waitpid(-1, &status, WNOHANG);
            if (ended == plugin && !pluginEnded) {
                pluginEnded = true;
                tell("ended\n");
            }
            if (ended > 0) {
                reaped = true;
                continue;
            }
            if (ended < 0 && errno == ECHILD)
                return 0;
            if (ended < 0 && errno == EINTR)
                continue;
            break;
        }

        if (phase == Phase::ending && Clock::now() >= killAt)
            phase = Phase::killing;
        int timeout = -1;
        // Its own process gone, or being ended, the plugin may still have processes in
        // its session whose end no signal tells the guard (a child of a process that left
        // the session); and one that forks and ends in a loop may be between two ids when
        // a scan passes. The guard is done only when two scans in a row find none.
        if (pluginEnded || phase != Phase::running) {
            const auto found = scan::members(self, self);
            emptyScans = found.empty() && !reaped ? emptyScans + 1 : 0;
            reaped = false;
            if (emptyScans >= 2)
                return 0;
            // What a dying process forked comes below the guard and is found next time.
            if (phase == Phase::killing)
                (void)scan::signalEach(found, self, SIGKILL);
            timeout = static_cast<int>(
                (phase != Phase::running || emptyScans > 0 ? killSweep : sessionSweep).count());
            if (phase == Phase::ending) {
                const int untilKill = static_cast<int>(
                    std::chrono::ceil<std::chrono::milliseconds>(killAt - Clock::now()).count());
                timeout = std::clamp(untilKill, 0, timeout);
            }
        }

        pollfd fds[2] = {{signals, POLLIN, 0}, {lifelineOpen ? lifeline : -1, POLLIN, 0}};
        if (::poll(fds, 2, timeout) < 0 && errno != EINTR)
            return 1;
        if (fds[0].revents & POLLIN) {
            signalfd_siginfo info;
            while (::read(signals, &info, sizeof info) == static_cast<ssize_t>(sizeof info))
                if (info.ssi_signo != SIGCHLD)
                    beginEnding();
        }
        if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) {
            char buffer[64];
            const ssize_t n = ::recv(lifeline, buffer, sizeof buffer, MSG_DONTWAIT);
            // KyroZand says nothing on its end; its end of file is its death.
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
                lifelineOpen = false;
                beginEnding();
            }
        }
    }
}
