#pragma once

// A cgroup of its own for one plugin's guard, where the kernel refuses the guard a
// process-id namespace: everything the plugin starts is in the cgroup from its first
// instruction on, and writing "cgroup.kill" ends all of it at once, whatever forks
// meanwhile. Only a cgroup that is the user's to divide can be had (systemd delegates
// the user's own service tree, where a desktop's programs run). Unlike a namespace, a
// cgroup the user owns can be left on purpose by a process of the user's: it holds a
// plugin that forks and ends in a loop, not one that moves itself out. Plain C++: the
// plugin guard builds it too.

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

namespace kyrozand::PluginCgroup {

// The name of every cgroup made for a plugin's guard begins with it.
inline constexpr std::string_view namePrefix = "kyrozand-plugin-";

// The folder of the calling process's own cgroup in the cgroup2 hierarchy; empty, with
// `why` set, when there is none (no cgroup2 hierarchy mounted, or the process's cgroup
// lies outside what is mounted).
[[nodiscard]] std::string ownFolder(std::string* why = nullptr);

// A new cgroup below the caller's own: its folder; empty, with `why` set, when the caller
// may not make one there, or the kernel cannot kill a cgroup at once (Linux 5.14 and
// later can).
[[nodiscard]] std::string make(std::string* why = nullptr);

// Whether `folder` is one that `make` made.
[[nodiscard]] bool madeForPlugin(std::string_view folder);

// The processes in the cgroup.
[[nodiscard]] std::vector<pid_t> members(const std::string& folder);

// SIGKILL to every process in the cgroup at once, and to any it forks meanwhile.
bool kill(const std::string& folder);

// Moves the calling process out of `folder`, into the cgroup above it.
bool leave(const std::string& folder);

// Waits until the cgroup holds no process (at most `limit`), then removes it. Whether it
// is gone.
bool remove(const std::string& folder, std::chrono::milliseconds limit);

} // namespace kyrozand::PluginCgroup
