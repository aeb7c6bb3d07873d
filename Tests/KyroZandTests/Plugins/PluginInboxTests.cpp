// The inbox between a plugin worker's threads and the main thread: which waiting
// reports a newer one of their kind replaces, what nothing passes, when a dashboard
// waits for the next frame, that the main thread is asked exactly once per busy spell,
// and that a worker outrunning the main thread is held to the inbox's budget.

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Plugins/PluginInbox.h"

namespace kyrozand {
namespace {

using Kind = PluginInbox::Kind;

// Reports named by a letter and a number: S a dashboard, P a presentation request, H a
// heartbeat, F a frame, C a caption, A calendar rows, B anything else (an answer).
struct Recorded {
    PluginInbox inbox;
    std::vector<std::string> taken;

    bool put(const std::string& name) {
        static const std::map<char, Kind> kinds{{'S', Kind::snapshot}, {'P', Kind::present},
                                                {'H', Kind::heartbeat}, {'F', Kind::frame},
                                                {'C', Kind::caption},   {'A', Kind::agenda},
                                                {'B', Kind::ordered}};
        return inbox.put(kinds.at(name[0]), [this, name] { taken.push_back(name); });
    }
    // Everything, dashboards due.
    void takeAll() {
        while (auto next = inbox.take(true).job)
            next();
    }
};

TEST(PluginInbox, ANewerReportReplacesTheWaitingOneOfItsKindButNeverPastAnAnswer) {
    struct Row {
        const char* what;
        std::vector<std::string> sent;
        std::vector<std::string> takenIn;
        std::uint64_t dropped;
        bool first = false; // the worker's first reports (else a dashboard was taken in before)
    };
    const Row rows[] = {
        {"back to back", {"S1", "S2", "S3"}, {"S3"}, 2},
        {"past heartbeats, frames, captions and calendar rows",
         {"S1", "H1", "F1", "C1", "A1", "S2", "A2", "S3"},
         {"H1", "F1", "C1", "A1", "A2", "S3"},
         2},
        // The burst: one of each is left, in the order they were sent.
        {"a presentation request after each dashboard",
         {"S1", "P1", "S2", "P2", "S3", "P3"},
         {"S3", "P3"},
         4},
        {"the latest heartbeat, frame and caption",
         {"H1", "F1", "C1", "H2", "F2", "C2"},
         {"H2", "F2", "C2"},
         3},
        {"calendar rows are each kept", {"A1", "A2"}, {"A1", "A2"}, 0},
        {"never past an answer", {"S1", "P1", "H1", "B1", "S2", "P2", "H2", "S3"},
         {"S1", "P1", "H1", "B1", "P2", "H2", "S3"}, 1},
        {"answers are all kept, in order", {"B1", "S1", "B2", "B3"}, {"B1", "S1", "B2", "B3"}, 0},
        // So a presentation request sent after it always finds a dashboard.
        {"the worker's first dashboard is never replaced", {"S1", "P1", "S2", "P2", "S3"}, {"S1", "P2", "S3"}, 2,
         true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Recorded recorded;
        if (!row.first) {
            (void)recorded.put("S0");
            recorded.takeAll();
            recorded.taken.clear();
        }
        for (const auto& name : row.sent)
            (void)recorded.put(name);
        recorded.takeAll();
        EXPECT_EQ(recorded.taken, row.takenIn);
        EXPECT_EQ(recorded.inbox.dropped(), row.dropped);
    }
}

TEST(PluginInbox, ADashboardWaitsForItsFrameAndWhatFollowsWaitsBehindIt) {
    Recorded recorded;
    EXPECT_TRUE(recorded.put("S1"));
    EXPECT_FALSE(recorded.put("B1"));
    const PluginInbox::Taken held = recorded.inbox.take(false);
    EXPECT_TRUE(held.held);
    EXPECT_FALSE(held.job);
    // While it waits a newer one may still replace it, past what never reads it.
    EXPECT_FALSE(recorded.put("S2"));
    recorded.takeAll();
    EXPECT_EQ(recorded.taken, (std::vector<std::string>{"S1", "B1", "S2"}));
    // Once everything was taken, the next report asks again, and only the first.
    EXPECT_TRUE(recorded.put("H1"));
    EXPECT_FALSE(recorded.put("S3"));
    recorded.takeAll();
    EXPECT_EQ(recorded.inbox.dropped(), 0u);
}

// A worker thread floods dashboards with other reports between them while the main
// thread takes them in: every other report arrives in order, every dashboard is either
// taken in or counted as dropped, and the last one sent is the last one taken in.
TEST(PluginInbox, UnderAFloodFromAnotherThreadNothingElseIsLostOrReordered) {
    PluginInbox inbox;
    std::vector<int> others;
    std::vector<int> dashboards;
    constexpr int kSent = 20000;
    std::thread worker([&] {
        for (int i = 1; i <= kSent; ++i) {
            (void)inbox.put(Kind::snapshot, [&dashboards, i] { dashboards.push_back(i); });
            if (i % 100 == 0)
                (void)inbox.put(Kind::ordered, [&others, i] { others.push_back(i); });
            else
                (void)inbox.put(i % 2 ? Kind::heartbeat : Kind::present, [] {});
        }
        (void)inbox.put(Kind::ordered, [&others] { others.push_back(-1); });
    });
    bool due = false;
    while (others.empty() || others.back() != -1) {
        // Every other turn a dashboard has to wait.
        due = !due;
        if (auto next = inbox.take(due).job)
            next();
        else
            std::this_thread::yield();
    }
    worker.join();
    while (auto next = inbox.take(true).job)
        next();
    ASSERT_EQ(others.size(), static_cast<std::size_t>(kSent / 100 + 1));
    for (std::size_t i = 0; i + 1 < others.size(); ++i)
        EXPECT_EQ(others[i], static_cast<int>(i + 1) * 100);
    EXPECT_TRUE(std::is_sorted(dashboards.begin(), dashboards.end()));
    ASSERT_FALSE(dashboards.empty());
    EXPECT_EQ(dashboards.back(), kSent);
    EXPECT_EQ(dashboards.size() + inbox.dropped(Kind::snapshot), static_cast<std::size_t>(kSent));
    // The dashboard just before each other report is never replaced past it.
    for (int i = 100; i <= kSent; i += 100)
        EXPECT_TRUE(std::binary_search(dashboards.begin(), dashboards.end(), i)) << i;
}

// A worker that reads in chunks of several answers, each far heavier than a dashboard,
// faster than the main thread takes them in: it asks before each chunk, waits when told
// no, and reads on when the main thread says so. What waits never weighs more than the
// budget and one chunk, every answer arrives once and in order, and the worker was held
// back (it would otherwise have put everything before the main thread took anything).
TEST(PluginInbox, AWorkerThatOutrunsTheMainThreadIsHeldToTheBudget) {
    PluginInbox inbox;
    constexpr int kChunks = 200;
    constexpr int kPerChunk = 8;
    constexpr std::size_t kBytes = 60'000;
    std::mutex lock;
    std::condition_variable resumed;
    bool mayGoOn = false;
    int pauses = 0;
    std::vector<int> taken;
    std::thread worker([&] {
        int next = 0;
        for (int chunk = 0; chunk < kChunks; ++chunk) {
            if (!inbox.admit()) {
                std::unique_lock guard(lock);
                ++pauses;
                resumed.wait(guard, [&] { return mayGoOn; });
                mayGoOn = false;
            }
            for (int i = 0; i < kPerChunk; ++i, ++next)
                (void)inbox.put(Kind::ordered, [&taken, next] { taken.push_back(next); }, kBytes);
        }
    });
    while (taken.size() < std::size_t(kChunks * kPerChunk)) {
        PluginInbox::Taken next = inbox.take(true);
        if (next.resumeReading) {
            std::lock_guard guard(lock);
            mayGoOn = true;
            resumed.notify_one();
        }
        if (next.job)
            next.job();
        else
            std::this_thread::yield();
    }
    worker.join();
    EXPECT_LE(inbox.highestWeight(),
              PluginInbox::maximumWeight + kPerChunk * (kBytes + PluginInbox::entryWeight));
    EXPECT_GT(pauses, 0);
    for (std::size_t i = 0; i < taken.size(); ++i)
        ASSERT_EQ(taken[i], int(i));
    EXPECT_EQ(inbox.weight(), 0u);
}

} // namespace
} // namespace kyrozand
