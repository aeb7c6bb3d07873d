#pragma once

// Runs a program to its end with the given standard input and collects what it
// writes, for tests that drive the runner through its real pipes.

#include <functional>
#include <string>
#include <vector>

namespace zand::testing {

struct ProgramRun {
    std::string out;
    std::string err;
    bool exited = false;   // ended by exit rather than by a signal
    int status = -1;       // exit status, or the signal number
    long peakKiB = 0;      // largest resident set the program reached
    double cpuSeconds = 0; // user and system time together
};

// argv[0] is the program path. `environment` entries are "NAME=value". `whileRunning`,
// when given, is called with the process id once the whole input has been written,
// while the program runs (it may end it).
ProgramRun runProgram(const std::vector<std::string>& argv, const std::string& input,
                      const std::vector<std::string>& environment = {"PATH=/usr/bin:/bin"},
                      const std::function<void(int pid)>& whileRunning = {});

} // namespace zand::testing
