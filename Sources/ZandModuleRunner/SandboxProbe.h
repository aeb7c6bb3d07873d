#pragma once

namespace zand::runner {

class ParkedThread;

// Tries to read `path` and to connect to 127.0.0.1 at `port` under the lockdown the
// process is in, from the main thread, from `earlyThread` (started where the engine
// starts its threads) and from a thread started now; an access counts as denied only
// when every thread was refused. Writes {"fileReadDenied":…,"networkDenied":…} to standard output
// and returns the exit status: 0 when both were denied, else 1.
[[nodiscard]] int runSandboxProbe(const char* path, const char* port, ParkedThread& earlyThread);

} // namespace zand::runner
