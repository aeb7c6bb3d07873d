#pragma once

// The runner's confinement. A module script is outside code: the process that runs it
// gets a CPU budget, a memory budget and no way to open files, create sockets,
// connect, start programs, signal or trace other processes, or reach the user's keys.
// Every step must succeed; a runner that could not lock itself down does not run the
// script.
//
// The order matters, because Landlock binds only the thread that applies it and the
// threads it starts afterwards:
//
//   setProcessLimits()   before anything else
//   confine()            before any thread exists: new session keyring,
//                        no-new-privileges, Landlock
//   (the engine starts, maps its memory and starts its helper thread)
//   capData()            once the engine's reservations are made
//   filter()             the seccomp allow list, synchronised onto every thread, and
//                        no further processes

#include <cstdint>

namespace zand::runner {

class Lockdown {
public:
    // CPU time of the process, soft and hard limit alike.
    static constexpr unsigned kCpuSeconds = 2;
    // Memory the script may add on top of what the engine reserved at its start.
    // A module's state and settings are a few hundred kilobytes at most, so this is
    // ample. A runaway allocation usually meets it, with the engine's own error,
    // long before the CPU limit; either way the runner stays within it.
    static constexpr std::uint64_t kDataBudgetBytes = std::uint64_t{256} << 20;

    Lockdown();
    ~Lockdown();
    Lockdown(const Lockdown&) = delete;
    Lockdown& operator=(const Lockdown&) = delete;

    // The CPU limit and no core file. Best effort, as a failure cannot be acted on
    // usefully: the host's wall-clock limit still ends a runaway runner, and a core
    // file would only cost disk space.
    static void setProcessLimits();

    // Replaces the inherited session keyring with an empty one (where keyrings are
    // available), keeps what `capData` needs, then applies no-new-privileges and
    // Landlock. Must run while the process has a single thread. False when
    // no-new-privileges or Landlock could not be applied.
    [[nodiscard]] bool confine();

    // Caps the data size at what is mapped now plus `kDataBudgetBytes`. Called after
    // the engine made its large up-front reservations (they count as data but are
    // never touched), so that only what the script itself allocates is limited.
    // False when the current size could not be read or the limit not set.
    [[nodiscard]] bool capData();

    // Forbids new processes (RLIMIT_NPROC 0, which binds users other than root) and
    // loads the seccomp allow list on every thread of the process. False when the
    // filter could not be loaded; the process limit alone is best effort, as the
    // filter refuses new processes by itself.
    [[nodiscard]] bool filter();

private:
    int statusFd_ = -1; // /proc/self/status, opened before opening is forbidden
};

} // namespace zand::runner
