#pragma once

// The processes of one session, as /proc tells them, and a signal to each that cannot
// reach another program that took a freed process id meanwhile. Plain C++: the plugin
// guard builds it too.
//
// A session's id is its leader's process id, and that id is not handed out again while
// the leader, a zombie of it, or any process of the session is left. So the scan names
// exactly one session as long as whoever scans holds the leader unreaped: the guard
// (the leader of its plugin's session) is itself, and KyroZand (the guard's parent)
// reaps a guard only after it has ended the guard's session.

#include <cstdint>
#include <vector>

#include <sys/types.h>

namespace kyrozand::PluginSessionScan {

struct Member {
    pid_t pid = 0;
    // Clock ticks from boot to the process's start: with the id, it names one process.
    std::uint64_t startTime = 0;
};

// Every live (not zombie) process of `session`, other than `except`.
[[nodiscard]] std::vector<Member> members(pid_t session, pid_t except = 0);

// Sends `signal` to each through a pidfd, once the pidfd is known to name the very
// process that was listed, still in `session`. Returns how many were signalled.
int signalEach(const std::vector<Member>& processes, pid_t session, int signal);

// SIGKILL to every live process of `session` but `except`, scan after scan, until two
// scans in a row find none: what forked between a scan and its kill is found by the
// next. Returns how many were killed.
int endSession(pid_t session, pid_t except = 0);

} // namespace kyrozand::PluginSessionScan
