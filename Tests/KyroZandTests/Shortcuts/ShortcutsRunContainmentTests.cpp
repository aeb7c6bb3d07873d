// A shortcut's run holds everything it starts, with real processes: a program that forks
// and ends in a loop, also one that leaves its session and process group first, ends
// with the run whichever way the run ends.

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

#include <unistd.h>

#include "Features/Shortcuts/ShortcutsProcess.h"
#include "Shell/ShellTestSupport.h"
#include "Shortcuts/ShortcutsTestSupport.h"
#include "Support/HeldPipe.h"

namespace kyrozand::testing {

// The proof is a pipe: the tool opens it as descriptor 9 before it becomes the hopper, and each
// process forked from there inherits it. The pipe ends only when the last holder is gone, so no
// process ids have to be tracked.
TEST(ShortcutsRunContainment, NothingTheRunStartedOutlivesIt) {
    enum class Ending { itself, stop, kill, guardKilled, guardStoppedThenKilled };
    struct Case {
        const char* name;
        Ending ending;
        bool leavesItsSession;
    };
    // Leaving the session matters because a signal sent to the run's process group no longer
    // reaches such a process.
    const std::vector<Case> cases = {
        {"it ends by itself", Ending::itself, false},
        {"it ends by itself; the hopper left its session", Ending::itself, true},
        {"stopped", Ending::stop, false},
        {"stopped; the hopper left its session", Ending::stop, true},
        {"killed", Ending::kill, true},
        {"its guard killed from outside", Ending::guardKilled, false},
        {"its guard killed from outside; the hopper left its session", Ending::guardKilled, true},
        {"its guard stopped from outside, then the run killed", Ending::guardStoppedThenKilled, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        HeldPipe pipe(dir.filePath(QStringLiteral("held")));
        const QString tool = dir.filePath(QStringLiteral("tool"));
        // Both execs keep descriptor 9 open and leave no shell in between. "exit" is passed only
        // where the run should end by itself; with "stay" something else has to end it.
        writeFile(tool,
                  "#!/bin/sh\nexec 9>'" + pipe.path() + "'\nexec '" KYROZAND_TEST_HOPPER "' " +
                      (c.ending == Ending::itself ? "exit" : "stay") +
                      (c.leavesItsSession ? " --setsid" : "") + "\n",
                  kExecutable);
        ShortcutsProcess process(ShortcutsProcess::Output::discarded);
        std::optional<ShortcutsProcessRun> run;
        QObject::connect(&process, &ShortcutsProcess::finished,
                         [&](const ShortcutsProcessRun& r) { run = r; });
        process.start(tool, {QStringLiteral("run"), QStringLiteral("Hopper")});
        // Ending the run before the hopper has reported would test nothing, so each case waits for
        // its word first.
        ASSERT_TRUE(waitUntil([&] { return pipe.said().contains("hopping"); })) << "the hopper never ran";
        const bool namespaced =
            ShortcutsProcess::containment() == ShortcutsProcess::Containment::pidNamespace;
        const pid_t guard = process.processId();
        switch (c.ending) {
        case Ending::itself:
            break;
        case Ending::stop:
            process.terminate();
            break;
        case Ending::kill:
            process.kill();
            break;
        case Ending::guardKilled:
            // Without a process namespace this case turns into a plain kill, and the checks below
            // hold for it unchanged.
            if (!namespaced) {
                // Only a namespace holds what a killed guard leaves.
                process.kill();
                break;
            }
            // Ours and not yet reaped: the id is the guard's.
            ASSERT_GT(guard, 0);
            ::kill(guard, SIGKILL);
            break;
        case Ending::guardStoppedThenKilled:
            // An id of 0 would send the signal to the test's own process group. A stopped guard
            // cannot run any code of its own, so the kill that follows must work without its help;
            // SIGKILL also ends a stopped process.
            ASSERT_GT(guard, 0);
            ::kill(guard, SIGSTOP);
            process.kill();
            break;
        }
        // The pipe is checked apart from the finished signal, since a run could report its end
        // while something it started lives on.
        EXPECT_TRUE(waitUntil([&] { return pipe.ended(); })) << "a process of the run is left";
        ASSERT_TRUE(waitUntil([&] { return run.has_value(); }));
        // Only a run that ended by itself counts as succeeded; being stopped or killed never does.
        EXPECT_EQ(run->succeeded(), c.ending == Ending::itself);
    }
}

// A tool that cannot be run is a launch failure, told as one, not a failed run.
TEST(ShortcutsRunContainment, AToolThatCannotRunIsALaunchFailure) {
    QTemporaryDir dir;
    const QString tool = dir.filePath(QStringLiteral("tool"));
    // The file exists and is executable, so a look at its permissions finds nothing wrong. The
    // start fails only when the system looks for the interpreter on its first line.
    writeFile(tool, "#!/nowhere/interpreter\n", kExecutable);
    ShortcutsProcess process(ShortcutsProcess::Output::discarded);
    std::optional<ShortcutsProcessRun> run;
    QObject::connect(&process, &ShortcutsProcess::finished, [&](const ShortcutsProcessRun& r) { run = r; });
    process.start(tool, {QStringLiteral("run"), QStringLiteral("A")});
    ASSERT_TRUE(waitUntil([&] { return run.has_value(); }));
    EXPECT_EQ(run->ending, ShortcutsProcessRun::Ending::launchFailed);
    // Only the start of the message is fixed, as the reason after it may vary.
    EXPECT_TRUE(run->launchError.startsWith(tool + QStringLiteral(" could not be started: ")))
        << run->launchError.toStdString();
}

} // namespace kyrozand::testing
