#pragma once

namespace zand::runner {

// Tries to read `path` and to connect to 127.0.0.1 at `port` under the lockdown the
// process is in, writes {"fileReadDenied":…,"networkDenied":…} to standard output
// and returns the exit status: 0 when both were denied, else 1.
[[nodiscard]] int runSandboxProbe(const char* path, const char* port);

} // namespace zand::runner
