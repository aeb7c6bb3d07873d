// The program's own look at the system bus, made before Qt is let log in, against real
// daemons and the stall kit's peers: only a daemon that answers the whole login (the
// bus's Hello included) lets Qt's login begin.

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "Stall/StallKit.h"
#include "Support/SystemBus.h"

namespace kyrozand::testing {
namespace {

using Look = SystemBus::Look;

// What a peer that never answers gets: the look gives up at its deadline.
constexpr int kSilentDeadlineMs = 500;

TEST(SystemBusLook, OnlyADaemonThatAnswersTheWholeLoginCountsAsAnswering) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    PrivateBus working(folder.path(), QStringLiteral("working-bus"));
    PrivateBus stopped(folder.path(), QStringLiteral("stopped-bus"));
    ASSERT_TRUE(working.running() && stopped.running());
    stopped.stop();
    const QString halfPath = folder.filePath(QStringLiteral("half-bus"));
    auto half = StallPeer::halfBus(halfPath);
    ASSERT_TRUE(half->ready());
    const QString silentPath = folder.filePath(QStringLiteral("silent-socket"));
    auto silent = StallPeer::socket(silentPath);
    ASSERT_TRUE(silent->ready());

    const struct {
        const char* name;
        QString address;
        int deadlineMs;
        Look expected;
    } cases[] = {
        {"a daemon at work", working.address(), deadline(kStallDeadlineMs), Look::answered},
        {"a stopped daemon", stopped.address(), kSilentDeadlineMs, Look::notAnswering},
        {"authenticates, never answers the Hello", QStringLiteral("unix:path=") + halfPath, kSilentDeadlineMs,
         Look::notAnswering},
        {"takes the connection, says nothing", QStringLiteral("unix:path=") + silentPath, kSilentDeadlineMs,
         Look::notAnswering},
        {"no socket", QStringLiteral("unix:path=") + folder.filePath(QStringLiteral("none")),
         kSilentDeadlineMs, Look::notThere},
        {"an address of another kind", QStringLiteral("tcp:host=127.0.0.1,port=1"), kSilentDeadlineMs,
         Look::notThere},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SystemBus::look(c.address.toUtf8(), c.deadlineMs), c.expected);
    }
    // The half bus saw the look's Hello, and no login of Qt's (which asks to pass
    // descriptors).
    EXPECT_TRUE(half->waitForLine(QStringLiteral("message")));
    EXPECT_EQ(half->count(QStringLiteral("> NEGOTIATE_UNIX_FD")), 0);
}

} // namespace
} // namespace kyrozand::testing
