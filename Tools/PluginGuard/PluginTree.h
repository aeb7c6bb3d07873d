#pragma once

// The processes below one process, as /proc tells them, and a signal to each of them
// that cannot reach another program that took a freed process id meanwhile.

#include <cstdint>
#include <vector>

#include <sys/types.h>

namespace kyrozand::guard {

struct TreeProcess {
    pid_t pid = 0;
    // Clock ticks from boot to the process's start: with the id, it names one process.
    std::uint64_t startTime = 0;
    // The session the process is in: a program that started a session of its own is
    // no longer the plugin's to end.
    pid_t session = 0;
};

// Every live (not zombie) descendant of `root`, at any depth, that is in `session`.
[[nodiscard]] std::vector<TreeProcess> descendants(pid_t root, pid_t session);

// Sends `signal` to each through a pidfd, once the pidfd is known to name the very
// process that was listed. Returns how many were signalled.
int signalEach(const std::vector<TreeProcess>& processes, int signal);

} // namespace kyrozand::guard
