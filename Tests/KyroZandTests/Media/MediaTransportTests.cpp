// The adapter transport against stand-in adapters: shell scripts that record their
// arguments, write lines in pieces, end, or hang.

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include "Features/Media/MediaAdapterTransport.h"
#include "Media/MediaTestSupport.h"

namespace kyrozand::test {
namespace {

using namespace std::chrono_literals;

// Each test gets its own fixture, so the folder, the record of arguments and the delivered titles
// start out empty every time.
class MediaTransportTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    // Needs `dir` to be declared first, since members are initialised in the order of declaration.
    QString record = dir.filePath("argv");
    std::vector<std::optional<QString>> titles; // per delivered line: its title, or none
    int ends = 0;

    // The script appends its arguments to `record` as one line per run, then branches on the
    // first: `stream` runs `streamBody`, everything else `commandBody`. An empty command body
    // becomes ":", because the shell accepts no empty else branch. All three texts go in through
    // one arg() call, so a percent sign inside a body is not taken for a placeholder.
    std::unique_ptr<MediaAdapterTransport> transport(const QString& streamBody,
                                                     const QString& commandBody = {}) {
        const QString script =
            writeScript(dir, "adapter",
                        QStringLiteral("echo \"$*\" >> '%1'\n"
                                       "if [ \"$1\" = stream ]; then\n%2\nelse\n%3\nfi\n")
                            .arg(record, streamBody, commandBody.isEmpty() ? ":" : commandBody));
        auto t = std::make_unique<MediaAdapterTransport>(script);
        t->onTrackInfo = [this](std::optional<MediaPlaybackState> state) {
            titles.push_back(state ? std::optional(state->title) : std::nullopt);
        };
        t->onTerminated = [this] { ++ends; };
        return t;
    }
};

TEST_F(MediaTransportTest, CutsLinesAcrossReadsAndNeverDeliversATrailingPiece) {
    // The first write holds all of A's line and the start of B's; 0.2 s later come the rest of B,
    // an empty line, and C without a line feed. That makes three deliveries, A, B and none, while
    // C is dropped when the script exits.
    auto t = transport(R"(printf '{"payload":{"title":"A"}}\n{"payload":'
sleep 0.2
printf '{"title":"B"}}\n\n{"payload":{"title":"C"}}'
exit 0)");
    ASSERT_TRUE(t->isAvailable());
    t->start();
    t->start(); // a second start while streaming does nothing
    ASSERT_TRUE(waitUntil([&] { return ends == 1; }));
    ASSERT_EQ(titles.size(), 3u);
    EXPECT_EQ(titles[0], QString("A"));
    EXPECT_EQ(titles[1], QString("B"));
    EXPECT_EQ(titles[2], std::nullopt) << "an empty line says nothing plays";
    EXPECT_FALSE(t->isStreaming());
    // A single recorded line shows that the second start ran no second process.
    EXPECT_EQ(readLines(record), QStringList{"stream --no-diff --micros --debounce=100"});
}

TEST_F(MediaTransportTest, AfterStopNoLineAndNoEndIsReported) {
    auto t = transport(R"(printf '{"payload":{"title":"A"}}\n'
sleep 0.3
printf '{"payload":{"title":"B"}}\n'
sleep 5)");
    t->start();
    ASSERT_TRUE(waitUntil([&] { return !titles.empty(); }));
    t->stop();
    EXPECT_FALSE(t->isStreaming());
    // B is due 0.3 s after A, so 600 ms is long enough for it to show up if stop() let it through.
    spin(600);
    EXPECT_EQ(titles.size(), 1u);
    EXPECT_EQ(ends, 0);
    // It can be started again and delivers anew.
    t->start();
    ASSERT_TRUE(waitUntil([&] { return titles.size() == 2; }));
    t->stop();
}

TEST_F(MediaTransportTest, ALineOverTheLimitIsDroppedToItsLineFeed) {
    const qint64 limit = static_cast<qint64>(MediaAdapterTransport::kMaximumLineBytes);
    // The limit does not count the line feed. The first line is exactly `limit` bytes of x, which
    // is read but is no JSON and so gives no title; the second has one byte more and is skipped,
    // and reading resumes with "after".
    auto t = transport(QStringLiteral("head -c %1 /dev/zero | tr '\\0' x; printf '\\n'\n"
                                      "head -c %2 /dev/zero | tr '\\0' x; printf '\\n'\n"
                                      "printf '{\"payload\":{\"title\":\"after\"}}\\n'\n")
                           .arg(limit)
                           .arg(limit + 1));
    t->start();
    ASSERT_TRUE(waitUntil([&] { return ends == 1; }));
    ASSERT_EQ(titles.size(), 2u) << "the line of exactly the limit is read, the longer one is not";
    EXPECT_EQ(titles[0], std::nullopt);
    EXPECT_EQ(titles[1], QString("after"));
}

TEST_F(MediaTransportTest, CommandsRunInOrderAndAHungOneIsKilled) {
    // Play arrives as `send 0`, so only that command hangs. `exec` puts the sleep in place of the
    // shell, so that killing the adapter's process ends the sleep itself.
    auto t = transport("sleep 5", R"(if [ "$2" = 0 ]; then exec sleep 30; fi)");
    t->setCommandTimeLimit(300ms);
    QElapsedTimer clock;
    clock.start();
    t->send("play");          // hangs
    t->send("set_time 12.5"); // runs after the hung one is killed
    t->send("bogus command"); // dropped
    t->send("set_repeat_mode 2");
    EXPECT_LT(clock.elapsed(), 100) << "sending never waits";
    t->waitForCommands();
    // At least 300 ms means the hung command used up its time limit; under 3 s means nobody waited
    // for its 30 s sleep.
    EXPECT_GE(clock.elapsed(), 300);
    EXPECT_LT(clock.elapsed(), 3000);
    // 12.5 seconds become 12500000 microseconds, and repeat mode 2 is sent as 3. The bogus command
    // leaves no line, so it never reached the adapter.
    EXPECT_EQ(readLines(record), (QStringList{"send 0", "seek 12500000", "repeat 3"}));
}

TEST_F(MediaTransportTest, WithoutAnAdapterNothingStartsAndCommandsAreDropped) {
    MediaAdapterTransport t(dir.filePath("missing"));
    EXPECT_FALSE(t.isAvailable());
    t.start();
    EXPECT_FALSE(t.isStreaming());
    t.send("play");
    t.waitForCommands();
    EXPECT_FALSE(QFile::exists(record));
}

} // namespace
} // namespace kyrozand::test
