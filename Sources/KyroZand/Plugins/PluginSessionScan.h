#pragma once

// The processes of one session, as /proc tells them, and a signal to each that cannot
// reach another program that took a freed process id meanwhile. Plain C++: the plugin
// guard builds it too. It serves where the kernel gives a plugin neither a process-id
// namespace nor a cgroup of its own (PluginChildWatch): a scan can be outrun by a
// process that forks and ends faster than it walks the ids, so what the scan finds is
// also signalled by its process group, which no fork inside the group escapes.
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
    pid_t group = 0; // its process group
};

// Every live (not zombie) process of `session`, and with `ancestor` every one descended
// from it as well, other than `except`.
[[nodiscard]] std::vector<Member> members(pid_t session, pid_t except = 0, pid_t ancestor = 0);

// Sends `signal` to each through a pidfd, once the pidfd is known to name the very
// process that was listed. Returns how many were signalled.
int signalEach(const std::vector<Member>& processes, int signal);

// Sends `signal` to the process group of each, once each (but `exceptGroup`), once a
// member is known to be the process listed, still in the group: through a pidfd of the
// group's leader where it is left (a signal to a group reaches every process the group
// forks meanwhile), else by the group's id, which that member holds.
void signalGroups(const std::vector<Member>& processes, int signal, pid_t exceptGroup = 0);

// SIGKILL to every live process of `session` but `except`, and to their process groups,
// scan after scan, until two scans in a row find none. Returns how many were killed.
int endSession(pid_t session, pid_t except = 0);

} // namespace kyrozand::PluginSessionScan
