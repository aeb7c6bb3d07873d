/*
 * Starts a child program on three pipes, then feeds its input and drains both its outputs in one
 * poll loop, so neither side can block the other on a full pipe. The loop ends when both outputs
 * reach end of file, and only then is the child reaped for its exit status and resource use. Until
 * that moment its process id stays valid, which the callback and the deadline kill both rely on.
 */
#include "ProgramRun.h"

#include "EntryDeadline.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <stdexcept>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zand::testing {

namespace {
// The result points into the strings of texts, so those must outlive it unchanged. The closing
// null is how posix_spawn finds the end of each array.
std::vector<char*> pointers(const std::vector<std::string>& texts) {
    std::vector<char*> out;
    for (const auto& t : texts)
        out.push_back(const_cast<char*>(t.c_str()));
    out.push_back(nullptr);
    return out;
}
} // namespace

ProgramRun runProgram(const std::vector<std::string>& argv, const std::string& input,
                      const std::vector<std::string>& environment,
                      const std::function<void(int pid)>& whileRunning) {
    // A program that ends before reading its input would otherwise kill the test process by
    // SIGPIPE; ignored, the write fails with EPIPE instead.
    std::signal(SIGPIPE, SIG_IGN);
    int in[2], out[2], err[2];
    // Close-on-exec keeps the child from inheriting the parent's pipe ends. The dup2 actions below
    // give it copies on 0, 1 and 2 without that flag.
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t all;
    // An ignored signal stays ignored across exec, so without this reset the child would inherit
    // the SIGPIPE setting made above.
    sigfillset(&all);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    auto args = pointers(argv);
    auto env = pointers(environment);
    const int spawned = posix_spawn(&pid, argv[0].c_str(), &actions, &attributes, args.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // While the parent held its own copies of out[1] and err[1], the reads below would never see
    // end of file.
    close(in[0]);
    close(out[1]);
    close(err[1]);
    if (spawned != 0)
        throw std::runtime_error("spawn");

    fcntl(in[1], F_SETFL, O_NONBLOCK);
    ProgramRun run;
    std::size_t written = 0;
    int writeEnd = in[1];
    if (input.empty()) {
        close(writeEnd);
        writeEnd = -1;
    }
    bool watched = false;
    int readEnds[2] = {out[0], err[0]};
    std::string* sinks[2] = {&run.out, &run.err};
    // A stuck program must not stall the suite: at the entry's deadline it is ended and
    // the test fails on what it did not write.
    const auto deadline = entryDeadline();
    bool killed = false;
    while (readEnds[0] >= 0 || readEnds[1] >= 0) {
        if (whileRunning && !watched && writeEnd < 0) {
            watched = true;
            whileRunning(pid);
        }
        pollfd fds[3] = {{readEnds[0], POLLIN, 0}, {readEnds[1], POLLIN, 0}, {writeEnd, POLLOUT, 0}};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (!killed && left.count() <= 0) {
            kill(pid, SIGKILL); // not yet reaped, so still our child
            killed = true;
        }
        // The count of milliseconds is rounded down, so 5.7 ms left gives a wait of 6 and the
        // wake-up falls past the deadline. poll skips the descriptors that are already -1.
        if (poll(fds, 3, killed ? -1 : static_cast<int>(left.count()) + 1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        char buffer[65536];
        for (int i = 0; i < 2; ++i) {
            if (readEnds[i] < 0 || fds[i].revents == 0)
                continue;
            const ssize_t n = read(readEnds[i], buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                close(readEnds[i]);
                readEnds[i] = -1;
            }
        }
        if (writeEnd >= 0 && fds[2].revents != 0) {
            const ssize_t n = write(writeEnd, input.data() + written, input.size() - written);
            if (n > 0)
                written += static_cast<std::size_t>(n);
            // A full pipe or an interrupt is tried again next round; another error, such as EPIPE,
            // drops the rest of the input. Closing is what shows the child the end of its input.
            if ((n < 0 && errno != EAGAIN && errno != EINTR) || written == input.size()) {
                close(writeEnd);
                writeEnd = -1;
            }
        }
    }
    if (writeEnd >= 0)
        close(writeEnd);
    int status = 0;
    rusage usage{};
    // wait4 reports the usage of this one child. A child killed at the deadline gives exited false
    // and status 9.
    while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    run.exited = WIFEXITED(status);
    run.status = run.exited ? WEXITSTATUS(status) : WTERMSIG(status);
    run.peakKiB = usage.ru_maxrss;
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    run.cpuSeconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    return run;
}

} // namespace zand::testing
