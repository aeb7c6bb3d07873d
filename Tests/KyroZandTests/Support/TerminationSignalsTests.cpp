// A termination signal to a program whose main thread never comes back to its event
// loop (stuck in a wait inside a library): the quit cannot run there, and the program
// still ends, by the signal it was sent, once its stop time has passed.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Support/TerminationSignals.h"

namespace kyrozand {
namespace {

std::string readAll(int fd) {
    std::string out;
    char buffer[512];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
        out.append(buffer, static_cast<std::size_t>(n));
    return out;
}

TEST(TerminationSignals, AStuckMainThreadStillEndsByTheSignal) {
    {
        const int signal = SIGHUP;
        int ready[2];
        int errors[2];
        ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
        ASSERT_EQ(::pipe2(errors, O_CLOEXEC), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::dup2(errors[1], STDERR_FILENO);
            TerminationSignals signals;
            const char byte = 1;
            (void)!::write(ready[1], &byte, 1);
            // Never back to an event loop.
            for (;;)
                ::pause();
        }
        ::close(ready[1]);
        ::close(errors[1]);
        char byte = 0;
        ASSERT_EQ(::read(ready[0], &byte, 1), 1);
        ::close(ready[0]);
        ::kill(child, signal);
        int status = 0;
        pid_t done = 0;
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::seconds(TerminationSignals::kStopSeconds + 60);
        while ((done = ::waitpid(child, &status, WNOHANG)) == 0 &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (done == 0) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            ADD_FAILURE() << "still running long after its stop time";
        }
        EXPECT_TRUE(WIFSIGNALED(status)) << status;
        EXPECT_EQ(WTERMSIG(status), signal);
        const std::string log = readAll(errors[0]);
        ::close(errors[0]);
        EXPECT_NE(log.find("KyroZand: the quit did not finish in time; ending now"), std::string::npos)
            << log;
    }
}

// A process that goes on after its quit (a test's, which quits the program several times)
// keeps no watchdog of an earlier signal: it would end the process some seconds later,
// whatever it did by then. A later signal arms a watchdog again.
TEST(TerminationSignals, TheWatchdogEndsWithTheObject) {
    int results[2];
    ASSERT_EQ(::pipe2(results, O_CLOEXEC), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int left[3] = {-1, -1, -1};
        {
            TerminationSignals signals;
            ::raise(SIGTERM); // handled: only a byte in the pipe, and the watchdog armed
            left[0] = static_cast<int>(::alarm(0));
            ::alarm(left[0]);
        }
        left[1] = static_cast<int>(::alarm(0));
        {
            TerminationSignals signals;
            ::raise(SIGTERM);
            left[2] = static_cast<int>(::alarm(0));
        }
        (void)!::write(results[1], left, sizeof left);
        ::_exit(0);
    }
    ::close(results[1]);
    int left[3] = {-1, -1, -1};
    EXPECT_EQ(::read(results[0], left, sizeof left), static_cast<ssize_t>(sizeof left));
    ::close(results[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_GT(left[0], 0) << "the signal armed the watchdog";
    EXPECT_EQ(left[1], 0) << "the watchdog outlived its object";
    EXPECT_GT(left[2], 0) << "a later signal found no watchdog to arm";
}

} // namespace
} // namespace kyrozand
