#pragma once

// The runner's confinement. A module script is outside code: the process that runs it
// gets a CPU budget, a memory budget and no way to open files, create sockets,
// connect, start programs or trace other processes. Every step must succeed; a
// runner that could not lock itself down does not run the script.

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

    // Sets the CPU limit. Best effort, as its failure cannot be acted on usefully:
    // the host's wall-clock limit still ends a runaway runner.
    static void limitCpu();

    // Keeps what `capData` needs, then applies no-new-privileges, Landlock and the
    // seccomp filter, in that order. False when any of them could not be applied.
    [[nodiscard]] bool restrict();

    // Caps the data size at what is mapped now plus `kDataBudgetBytes`. Called after
    // the engine made its large up-front reservations (they count as data but are
    // never touched), so that only what the script itself allocates is limited.
    // False when the current size could not be read or the limit not set.
    [[nodiscard]] bool capData();

private:
    int statusFd_ = -1; // /proc/self/status, opened before opening is forbidden
};

} // namespace zand::runner
