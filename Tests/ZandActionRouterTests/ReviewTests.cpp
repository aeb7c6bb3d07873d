// The user's review, cancellation, expiry by the periodic tick, and trimming.

#include "RouterTestSupport.h"

using namespace routertest;

// The numbers after the cancellable flag are the timeout and the optional completion limit, in
// seconds. The edit and send actions wait for review, while fixed and read run at once; fixed is
// the one that cannot be cancelled.
class ReviewTest : public RouterTest {
protected:
    void SetUp() override {
        RouterTest::SetUp();
        provider("tools.player",
                 {action("edit", Effect::localChange, true, 45),
                  action("send", Effect::externalChange, true, 30, 600),
                  action("fixed", Effect::readOnly, false, 30), action("read", Effect::readOnly, true, 30)},
                 {channel("track")});
        connect("a.caller");
        for (const char* name : {"edit", "send", "fixed", "read"})
            grant("a.caller", "tools.player", name);
        clear();
    }
};

TEST_F(ReviewTest, ApproveRunsTheReviewedRequest) {
    const Uuid id = invoke("a.caller", "tools.player", "edit", PluginValues{});
    advance(60);
    clear();
    router->approve(id, now);
    EXPECT_EQ(phaseOf(id), Phase::running);
    // The 45 s count from the approval, not from the invoke: a run invoked at 0 and approved at 60
    // has its deadline at 105.
    EXPECT_EQ(run(id)->deadline, monotonicAfter(now.monotonic, 45));
    EXPECT_FALSE(run(id)->completionDeadline);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].to, "a.caller") << "the caller hears before the provider runs it";
    EXPECT_EQ(sent[0].message.update, PluginRunUpdate(Phase::running, std::nullopt, "", {}));
    EXPECT_EQ(sent[1].message,
              PluginBusMessage(Operation::execute, id, PluginActionAddress("tools.player", "edit"),
                               std::nullopt, std::nullopt, PluginValues{}));
    EXPECT_EQ(changes, 1);

    const Uuid withLimit = invoke("a.caller", "tools.player", "send");
    router->approve(withLimit, now);
    EXPECT_EQ(run(withLimit)->completionDeadline, monotonicAfter(now.monotonic, 600));
}

TEST_F(ReviewTest, ApproveRefusals) {
    const Uuid running = invoke("a.caller", "tools.player", "read");
    const Uuid declined = invoke("a.caller", "tools.player", "edit");
    router->cancel(declined, now);
    // An id without a run, a run already under way and a declined one all get the same answer, and
    // a refused approve must leave no trace in messages, changes or history.
    for (const Uuid& id : {uuidFor(1), running, declined}) {
        const auto history = router->history();
        clear();
        EXPECT_EQ(problemOf([&] { router->approve(id, now); }), "Review expired.");
        EXPECT_TRUE(sent.empty());
        EXPECT_EQ(changes, 0);
        EXPECT_EQ(router->history(), history);
    }
}

// Leaving or re-registering already ends a waiting run, so the re-checks that can
// fail here are the review deadline (between two ticks) and a storage failure
// (StoredHistoryTest).
TEST_F(ReviewTest, ApproveAtOrAfterTheReviewDeadline) {
    // At exactly 120 s the review is already over, so the limit itself counts as late. No tick
    // runs in between, which leaves it to approve to find the deadline passed, end the run and
    // tell the caller.
    for (double late : {120.0, 121.5}) {
        const Uuid id = invoke("a.caller", "tools.player", "edit");
        advance(late);
        clear();
        EXPECT_EQ(problemOf([&] { router->approve(id, now); }), "The reviewed request is no longer valid.");
        EXPECT_EQ(phaseOf(id), Phase::interrupted);
        EXPECT_EQ(messageOf(id), "The reviewed request is no longer valid.");
        EXPECT_EQ(operationsTo("a.caller"), std::vector{Operation::update});
        EXPECT_TRUE(to("tools.player").empty());
        EXPECT_EQ(changes, 1);
    }
}

TEST_F(ReviewTest, CancelAndDecline) {
    const Uuid waiting = invoke("a.caller", "tools.player", "edit");
    clear();
    router->cancel(waiting, now);
    EXPECT_EQ(phaseOf(waiting), Phase::cancelled);
    EXPECT_EQ(messageOf(waiting), "Request declined before execution.");
    EXPECT_TRUE(to("tools.player").empty());
    // An ended run and an id the router does not know are refused with the same text.
    EXPECT_EQ(problemOf([&] { router->cancel(waiting, now); }), "Execution already ended.");
    EXPECT_EQ(problemOf([&] { router->cancel(uuidFor(5), now); }), "Execution already ended.");

    // Far from its completion limit the provider gets 120 s to stop…
    const Uuid sending = invoke("a.caller", "tools.player", "send");
    router->approve(sending, now);
    clear();
    router->cancel(sending, now);
    EXPECT_EQ(phaseOf(sending), Phase::cancelling);
    EXPECT_EQ(messageOf(sending), "Cancellation requested; awaiting the provider.");
    // The time to stop is the smaller of 120 s and what is left of the 600 s completion limit, so
    // 120. The 30 s timeout of the action does not shorten it.
    EXPECT_EQ(run(sending)->deadline, monotonicAfter(now.monotonic, 120));
    EXPECT_EQ(sent.back().message, PluginBusMessage(Operation::cancel, sending));
    EXPECT_EQ(sent.front().to, "a.caller");

    clear();
    // An empty string from problemOf means that the call raised no problem.
    EXPECT_EQ(problemOf([&] { router->cancel(sending, now); }), "");
    EXPECT_TRUE(sent.empty()) << "a second cancel does nothing";
    EXPECT_EQ(run(sending)->deadline, monotonicAfter(now.monotonic, 120));

    // …but never more than the deadline it already had.
    const Uuid reading = invoke("a.caller", "tools.player", "read");
    router->cancel(reading, now);
    // There is no completion limit here, so the 30 s timeout is the bound: the smaller of 120 and
    // 30.
    EXPECT_EQ(run(reading)->deadline, monotonicAfter(now.monotonic, 30));

    const Uuid fixed = invoke("a.caller", "tools.player", "fixed");
    clear();
    EXPECT_EQ(problemOf([&] { router->cancel(fixed, now); }), "This action does not support cancellation.");
    EXPECT_EQ(phaseOf(fixed), Phase::running);
    EXPECT_TRUE(sent.empty());
}

TEST_F(ReviewTest, TickExpiresAtTheDeadline) {
    const Uuid waiting = invoke("a.caller", "tools.player", "edit");
    const Uuid fixed = invoke("a.caller", "tools.player", "fixed");
    const Uuid cancelling = invoke("a.caller", "tools.player", "read");
    router->cancel(cancelling, now);
    advance(29.999);
    router->tick(now);
    EXPECT_EQ(phaseOf(fixed), Phase::running);

    // The clock now stands at exactly 30 s, the deadline of both fixed and the cancelled read. A
    // deadline that is reached counts as passed.
    advance(0.001);
    clear();
    router->tick(now);
    EXPECT_EQ(phaseOf(fixed), Phase::interrupted);
    EXPECT_EQ(messageOf(fixed), "Timed out. Outcome may be unknown; nothing was retried.");
    EXPECT_EQ(phaseOf(cancelling), Phase::interrupted);
    EXPECT_EQ(messageOf(cancelling), "Timed out. Outcome may be unknown; nothing was retried.");
    // Only the run that was running is asked to stop, even though it is not cancellable.
    EXPECT_EQ(to("tools.player"), std::vector{PluginBusMessage(Operation::cancel, fixed)});
    // One change for each of the two runs that ended.
    EXPECT_EQ(changes, 2);

    // 30 + 90 = 120 s, the review limit of the run that is still waiting.
    advance(90);
    clear();
    router->tick(now);
    EXPECT_EQ(phaseOf(waiting), Phase::interrupted);
    EXPECT_EQ(messageOf(waiting), "Review expired without execution.");
    EXPECT_TRUE(to("tools.player").empty());

    // Ended runs must not expire again, so a repeated tick is silent.
    clear();
    router->tick(now);
    EXPECT_TRUE(sent.empty());
    EXPECT_EQ(changes, 0);
}

TEST_F(ReviewTest, WallClockJumpsDoNotExpireRuns) {
    const Uuid waiting = invoke("a.caller", "tools.player", "edit");
    const Uuid reading = invoke("a.caller", "tools.player", "read");
    // Only the wall clock moves, 30 days ahead here and later 60 days back. Deadlines use the
    // monotonic clock, so neither the 120 s review nor the 30 s timeout is affected.
    now.wall.secondsSinceReference += 86400 * 30;
    router->tick(now);
    EXPECT_EQ(phaseOf(waiting), Phase::waitingReview);
    EXPECT_EQ(phaseOf(reading), Phase::running);
    now.wall.secondsSinceReference -= 86400 * 60;
    router->approve(waiting, now);
    EXPECT_EQ(phaseOf(waiting), Phase::running);
    EXPECT_EQ(run(waiting)->created.secondsSinceReference, 800000000) << "stored dates stay wall time";
}

TEST_F(ReviewTest, TrimKeepsTheLast96EndedRunsBeforeTheLiveOnes) {
    std::vector<Uuid> ended;
    std::vector<Uuid> live;
    std::vector<Uuid> all;
    int sentThisWindow = 0;
    // Before the 60th call, and every 60th after it, the clock moves on by a second. For 129 calls
    // that is 2 s in all, far below the 120 s after which the waiting runs would expire.
    auto next = [&] {
        if (++sentThisWindow == 60) {
            advance(1);
            sentThisWindow = 0;
        }
        all.push_back(invoke("a.caller", "tools.player", "edit"));
        return all.back();
    };
    auto ids = [&] {
        std::vector<Uuid> out;
        for (const auto& r : router->runs())
            out.push_back(r.id);
        return out;
    };
    // 100 ended runs with live ones between them, 128 runs in all.
    for (int i = 0; i < 100; ++i) {
        ended.push_back(next());
        router->cancel(ended.back(), now);
        // True for i = 0, 40 and 80, so three live runs sit among the ended ones. With the 100
        // ended that makes 103, and the next loop adds 25 live runs to reach 128.
        if (i % 40 == 0)
            live.push_back(next());
    }
    while (all.size() < 128)
        live.push_back(next());
    EXPECT_EQ(ids(), all) << "128 runs are not trimmed";

    // The 129th run sets off the trimming. The four oldest of the 100 ended runs go, the other 96
    // come first in their old order, and the 29 live ones follow: 125 in all.
    live.push_back(next());
    std::vector<Uuid> expected(ended.end() - 96, ended.end());
    expected.insert(expected.end(), live.begin(), live.end());
    EXPECT_EQ(ids(), expected);
    // The history has its own limit of 100 rows, which trimming the runs does not lower.
    EXPECT_EQ(router->history().size(), 100u);
}
