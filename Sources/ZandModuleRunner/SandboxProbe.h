#pragma once

namespace zand::runner {

class ParkedThread;

// Tries to read `path` and to connect to 127.0.0.1 at `port` under the lockdown the
// process is in, from the main thread, from `earlyThread` (started where the engine
// starts its threads) and from a thread started now; an access counts as denied only
// when every thread was refused with EPERM. `pathError` is what looking the path up
// answered before the lockdown (0 when it was found): a path that was not there, or
// could not be reached, is a failure of its own and not a denial, whatever the lockdown
// would say. Writes {"fileReadDenied":…,"networkDenied":…} to standard output and
// returns the exit status: 0 when both were denied, else 1.
[[nodiscard]] int runSandboxProbe(const char* path, int pathError, const char* port,
                                  ParkedThread& earlyThread);

} // namespace zand::runner
