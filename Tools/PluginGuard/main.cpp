// kyrozand-plugin-guard: runs one plugin and ends every process the plugin started,
// when KyroZand stops the plugin and when KyroZand is gone, however it ended (a crash,
// SIGKILL, the out-of-memory killer).
//
//   kyrozand-plugin-guard EXECUTABLE ARGV0 [ARGUMENT…]
//
// EXECUTABLE runs with the argv ARGV0 ARGUMENT… and the guard's own environment, folder
// and standard streams, in a process group of its own within the session the guard
// leads. Descriptor 3 is the guard's end of a socket pair whose other end only KyroZand
// holds:
//   - the guard writes "started\n" once the plugin runs, or "failed <errno>\n" and exits
//     with 127 when it could not be run;
//   - it writes "ended\n" when the plugin's own process has ended;
//   - end of file there means KyroZand is gone.
// SIGTERM (KyroZand's stop of the plugin, or a logout), SIGINT, SIGHUP and that end of
// file end everything the plugin started: SIGTERM to each of its processes, SIGKILL to
// all that are left 2 s later.
//
// Every process the plugin starts descends from the guard, and one whose parent ends
// comes below the guard (the reaper of the plugin's orphans). So the guard has a child
// as long as any of them is left: it stays until it has none, and leaves none behind.
// What holds the plugin's processes when the guard itself is gone is what KyroZand could
// start it in (PluginChildWatch); the guard sees which:
//   - It is process 1 of a process-id namespace of its own. Nothing the plugin starts
//     can leave it, and when the guard ends, for any reason, the kernel kills everything
//     left in it and lets nothing new start there: the guard's own end is the kill. From
//     inside, no signal the guard does not take reaches it (SIGKILL and SIGSTOP never
//     do), so the plugin can neither kill nor stop its guard.
//   - It is in a cgroup of its own (PluginCgroup): at the kill it steps out into the
//     cgroup above and writes "cgroup.kill", which ends every process in the cgroup at
//     once, those forking meanwhile included. KyroZand does the same for a guard that
//     ended before.
//   - Neither: the guard's session and its descendants, as /proc lists them, and their
//     process groups, killed scan after scan until none is left. KyroZand ends what is
//     left of the session of a guard that ended before, and logs a line saying so.

#include <algorithm>
#include <cerrno>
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

#include "Plugins/PluginCgroup.h"
#include "Plugins/PluginSessionScan.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int lifeline = 3;
constexpr auto killDelay = 2000ms;
// While killing by scan, how often the guard looks again.
constexpr auto killSweep = 20ms;

enum class Hold { pidNamespace, cgroup, session };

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
    const pid_t self = ::getpid();
    const std::string cgroup = self == 1 ? std::string() : kyrozand::PluginCgroup::ownFolder();
    const Hold hold = self == 1                                       ? Hold::pidNamespace
                      : kyrozand::PluginCgroup::madeForPlugin(cgroup) ? Hold::cgroup
                                                                      : Hold::session;
    // The plugin's session is the guard's: KyroZand starts the guard as its leader. The
    // first process of a namespace is its reaper already.
    if ((::getsid(0) != self && ::setsid() < 0) ||
        (hold != Hold::pidNamespace && ::prctl(PR_SET_CHILD_SUBREAPER, 1) != 0)) {
        tell("failed " + std::to_string(errno) + "\n");
        return 127;
    }
    // No process of the plugin's may trace the guard or read its memory.
    (void)::prctl(PR_SET_DUMPABLE, 0);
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
    // Every process the plugin started: its session, and what descends from the guard.
    const auto everyProcess = [self] { return scan::members(self, self, self); };
    enum class Phase { running, ending, killing } phase = Phase::running;
    Clock::time_point killAt{};
    bool pluginEnded = false;
    bool lifelineOpen = true;
    bool cgroupKilled = false;
    const auto beginEnding = [&] {
        if (phase != Phase::running)
            return;
        phase = Phase::ending;
        if (hold == Hold::pidNamespace)
            (void)::kill(-1, SIGTERM); // every process of the namespace but its first
        else
            (void)scan::signalEach(everyProcess(), SIGTERM);
        killAt = Clock::now() + killDelay;
    };
    const auto finish = [&] {
        // A cgroup that KyroZand made and that is empty now goes with the guard.
        if (hold == Hold::cgroup && kyrozand::PluginCgroup::leave(cgroup))
            (void)kyrozand::PluginCgroup::remove(cgroup, 0ms);
        return 0;
    };

    for (;;) {
        // Reap what ended; with no child left, no process the plugin started is left.
        for (;;) {
            int status = 0;
            const pid_t ended = ::waitpid(-1, &status, WNOHANG);
            if (ended == plugin && !pluginEnded) {
                pluginEnded = true;
                tell("ended\n");
            }
            if (ended > 0)
                continue;
            if (ended < 0 && errno == ECHILD)
                return finish();
            if (ended < 0 && errno == EINTR)
                continue;
            break;
        }

        if (phase == Phase::ending && Clock::now() >= killAt) {
            // The namespace's end is the kernel's: it kills everything in it with the
            // guard, and nothing can start there meanwhile.
            if (hold == Hold::pidNamespace)
                return 0;
            phase = Phase::killing;
            if (hold == Hold::cgroup)
                cgroupKilled = kyrozand::PluginCgroup::leave(cgroup) && kyrozand::PluginCgroup::kill(cgroup);
        }
        int timeout = -1;
        if (phase == Phase::ending) {
            timeout =
                static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(killAt - Clock::now()).count());
            timeout = std::max(timeout, 0);
        } else if (phase == Phase::killing) {
            // Whatever a scan finds is killed with its process group; what forks past a
            // scan comes below the guard and is found by the next. In a cgroup that was
            // killed this finds only what left it on purpose.
            const auto found = everyProcess();
            if (!found.empty() || !cgroupKilled) {
                scan::signalGroups(found, SIGKILL, self);
                (void)scan::signalEach(found, SIGKILL);
            }
            timeout = static_cast<int>(killSweep.count());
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
