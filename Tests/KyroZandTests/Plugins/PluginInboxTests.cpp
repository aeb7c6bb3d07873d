// The inbox between a plugin worker's threads and the main thread: which waiting
// dashboards a newer one replaces, what it never passes, when a dashboard waits for the
// next frame, and that the main thread is asked exactly once per busy spell.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "Plugins/PluginInbox.h"

namespace kyrozand {
namespace {

using Kind = PluginInbox::Kind;

// Reports named by a letter and a number ("S1" a dashboard, "H" independent, "B" other).
struct Recorded {
    PluginInbox inbox;
    std::vector<std::string> taken;

    bool put(const std::string& name) {
        const Kind kind = name[0] == 'S' ? Kind::snapshot : name[0] == 'H' ? Kind::independent : Kind::other;
        return inbox.put(kind, [this, name] { taken.push_back(name); });
    }
    // Everything, dashboards due.
    void takeAll() {
        while (auto next = inbox.take(true).job)
            next();
    }
};

TEST(PluginInbox, ANewerDashboardReplacesOnlyOneThatNothingBetweenReads) {
    struct Row {
        const char* what;
        std::vector<std::string> sent;
        std::vector<std::string> takenIn;
        std::uint64_t dropped;
    };
    const Row rows[] = {
        {"back to back", {"S1", "S2", "S3"}, {"S3"}, 2},
        {"past heartbeats, frames, captions",
         {"S1", "H1", "S2", "H2", "H3", "S3"},
         {"H1", "H2", "H3", "S3"},
         2},
        {"never past another message", {"S1", "B1", "S2", "S3"}, {"S1", "B1", "S3"}, 1},
        {"another message first", {"B1", "S1", "H1", "S2"}, {"B1", "H1", "S2"}, 1},
        {"nothing to replace", {"H1", "B1", "H2"}, {"H1", "B1", "H2"}, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Recorded recorded;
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
                (void)inbox.put(Kind::other, [&others, i] { others.push_back(i); });
            else
                (void)inbox.put(Kind::independent, [] {});
        }
        (void)inbox.put(Kind::other, [&others] { others.push_back(-1); });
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
    EXPECT_EQ(dashboards.size() + inbox.dropped(), static_cast<std::size_t>(kSent));
    // The dashboard just before each other report is never replaced past it.
    for (int i = 100; i <= kSent; i += 100)
        EXPECT_TRUE(std::binary_search(dashboards.begin(), dashboards.end(), i)) << i;
}

} // namespace
} // namespace kyrozand
