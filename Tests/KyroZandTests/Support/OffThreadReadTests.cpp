// Reading that would hold the main thread runs on a thread of its own and hands its
// outcome back on a later turn; a reading that goes away first calls nobody, one taken
// at once waits for its thread, a thread that cannot start reads on the next turn, and
// the end of the run neither waits for a reading nor tears down what it still uses.

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

#include "Shell/ShellTestSupport.h"
#include "Support/HeldReadings.h"
#include "Support/LogCapture.h"
#include "Support/OffThreadRead.h"
#include "Support/OwnThreadCap.h"
#include "Support/QuitRequest.h"

namespace kyrozand {
namespace {

using testing::HeldReadings;
using testing::waitUntil;

struct Outcome {
    std::thread::id readOn;
    int value = 0;
};

std::unique_ptr<OffThreadRead> reading(std::optional<Outcome>& taken, int value = 7) {
    return std::make_unique<OffThreadRead>(QStringLiteral("a test file"), std::function<Outcome()>([value] {
                                               return Outcome{std::this_thread::get_id(), value};
                                           }),
                                           std::function<void(Outcome)>([&taken](Outcome outcome) {
                                               EXPECT_EQ(QThread::currentThread(),
                                                         QCoreApplication::instance()->thread());
                                               EXPECT_FALSE(taken.has_value()) << "taken twice";
                                               taken = outcome;
                                           }));
}

TEST(OffThreadRead, ReadsOnAThreadOfItsOwnAndHandsTheOutcomeBackOnALaterTurn) {
    std::optional<Outcome> taken;
    const auto read = reading(taken);
    EXPECT_TRUE(read->pending());
    EXPECT_FALSE(taken);
    ASSERT_TRUE(waitUntil([&] { return taken.has_value(); })) << "the outcome never came";
    EXPECT_NE(taken->readOn, std::this_thread::get_id());
    EXPECT_EQ(taken->value, 7);
    EXPECT_FALSE(read->pending());
}

TEST(OffThreadRead, ADestroyedReadingCallsNobodyAndOneTakenAtOnceWaitsForItsThread) {
    std::optional<Outcome> taken;
    {
        HeldReadings held;
        auto read = reading(taken);
        ASSERT_TRUE(waitUntil([&] { return held.arrived() == 1; }));
        read.reset();
        held.letGo();
    }
    // A later reading's outcome has come and gone through the same turns: the first one's
    // post, had there been one, came before it.
    std::optional<Outcome> later;
    const auto second = reading(later, 8);
    ASSERT_TRUE(waitUntil([&] { return later.has_value(); }));
    EXPECT_FALSE(taken) << "a reading that had gone called its owner";

    HeldReadings held;
    const auto read = reading(taken, 9);
    std::thread opener([&] {
        while (held.arrived() == 0)
            std::this_thread::yield();
        held.letGo();
    });
    read->finish();
    opener.join();
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->value, 9);
    EXPECT_NE(taken->readOn, std::this_thread::get_id());
    // The thread's own post finds the outcome taken.
    QCoreApplication::processEvents();
    EXPECT_FALSE(read->pending());
}

// The user's thread limit reached: the reading is done on the next turn of this thread,
// and the log says why.
TEST(OffThreadRead, WithNoThreadToBeHadItReadsOnTheNextTurn) {
    std::optional<Outcome> taken;
    std::unique_ptr<OffThreadRead> read;
    LogCapture log;
    {
        testing::OwnThreadCap cap;
        if (!cap.capped())
            GTEST_SKIP() << "no pids cgroup can be made here";
        read = reading(taken);
    }
    EXPECT_FALSE(taken);
    ASSERT_TRUE(waitUntil([&] { return taken.has_value(); }));
    EXPECT_EQ(taken->readOn, std::this_thread::get_id());
    ASSERT_FALSE(LogCapture::lines().isEmpty());
    EXPECT_TRUE(LogCapture::lines().first().startsWith(
        QStringLiteral("KyroZand: could not start a thread to read a test file")))
        << LogCapture::lines().first().toStdString();
}

// In a child of this process: a reading held at its first step while the run ends. The
// end does not wait for it: the process ends at once with the run's status, before the
// teardown it would otherwise go on into. With no reading the end returns.
TEST(OffThreadRead, TheEndOfTheRunDoesNotWaitForAReading) {
    const auto endWithAReading = [](bool withReading) {
        const pid_t child = ::fork();
        if (child == 0) {
            if (withReading) {
                // Held for ever: only the end of the process ends it.
                auto* hold = new HeldReadings;
                std::optional<Outcome> taken;
                (void)reading(taken).release();
                while (hold->arrived() == 0)
                    std::this_thread::yield();
            }
            QuitRequest::endOfRun(7);
            ::_exit(0);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        return status;
    };
    const int heldStatus = endWithAReading(true);
    EXPECT_TRUE(WIFEXITED(heldStatus) && WEXITSTATUS(heldStatus) == 7) << heldStatus;
    const int doneStatus = endWithAReading(false);
    EXPECT_TRUE(WIFEXITED(doneStatus) && WEXITSTATUS(doneStatus) == 0) << doneStatus;
}

} // namespace
} // namespace kyrozand
