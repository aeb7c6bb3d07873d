// Invoking an action, the caller's cancel and the provider's updates.

#include <cmath>
#include <limits>

#include "RouterTestSupport.h"

using namespace routertest;
using Kind = PluginParameter::Kind;

namespace {

// The progress of 0.5 and the text "step" differ from the empty update a run starts with, so a
// test can see whether such an update was taken over or refused.
PluginRunUpdate progress(Phase phase, PluginValues values = {}) {
    return PluginRunUpdate(phase, 0.5, "step", std::move(values));
}

} // namespace

// The actions differ in the one property each test needs: "search" has schemas and a completion
// limit of 600 seconds, "edit" waits for review, "fixed" cannot be cancelled and has no completion
// limit, and "play" is granted to nobody. "play" is also the name of a channel.
class InvocationTest : public RouterTest {
protected:
    void SetUp() override {
        RouterTest::SetUp();
        PluginValueSchema input({PluginParameter("query", Kind::string, true)});
        // The returned count is optional and must lie between 0 and 10; the update tests send 3 as
        // a valid result and 11 as an invalid one.
        PluginValueSchema output({PluginParameter("count", Kind::number, false, 0.0, 10.0)});
        provider("tools.player",
                 {action("search", Effect::readOnly, true, 30, 600, input, output),
                  action("edit", Effect::localChange, true, 45), action("fixed", Effect::readOnly, false, 30),
                  action("play")},
                 {channel("play")});
        connect("a.caller");
        grant("a.caller", "tools.player", "search");
        grant("a.caller", "tools.player", "edit");
        grant("a.caller", "tools.player", "fixed");
        clear();
    }

    // Sends valid arguments, so a refusal comes from something other than the schema. Passing an
    // id repeats or claims a particular request; without one the id in use is returned.
    Uuid search(std::optional<Uuid> id = std::nullopt) {
        return invoke("a.caller", "tools.player", "search", PluginValues{{"query", PluginValue::string("x")}},
                      id);
    }
};

TEST_F(InvocationTest, ReadOnlyRunsAtOnceAndChangingOnesWait) {
    const Uuid id = search();
    // The order matters here: the caller hears that the run is running before the provider is
    // asked to execute it.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].to, "a.caller");
    EXPECT_EQ(sent[0].message,
              PluginBusMessage(Operation::update, id, PluginActionAddress("tools.player", "search"),
                               std::nullopt, std::nullopt, std::nullopt,
                               PluginRunUpdate(Phase::running, std::nullopt, "", {})));
    EXPECT_EQ(sent[1].to, "tools.player");
    EXPECT_EQ(sent[1].message,
              PluginBusMessage(Operation::execute, id, PluginActionAddress("tools.player", "search"),
                               std::nullopt, std::nullopt,
                               PluginValues{{"query", PluginValue::string("x")}}));
    const auto r = run(id);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->created, now.wall);
    // Two limits start together: 30 seconds until the next sign of progress, and 600 seconds for
    // the run as a whole.
    EXPECT_EQ(r->deadline, monotonicAfter(now.monotonic, 30));
    EXPECT_EQ(r->completionDeadline, monotonicAfter(now.monotonic, 600));
    EXPECT_EQ(changes, 1);

    clear();
    const Uuid waiting = invoke("a.caller", "tools.player", "edit");
    EXPECT_EQ(operationsTo("a.caller"), std::vector<Operation>{Operation::update});
    EXPECT_TRUE(to("tools.player").empty());
    EXPECT_EQ(phaseOf(waiting), Phase::waitingReview);
    // While a run waits, the time for the review counts, 120 seconds, and not the 45 seconds of
    // the action. The completion limit is not set before the run starts.
    EXPECT_EQ(run(waiting)->deadline, monotonicAfter(now.monotonic, 120));
    EXPECT_FALSE(run(waiting)->completionDeadline);
}

TEST_F(InvocationTest, IntakeRefusals) {
    struct Case {
        const char* what;
        std::optional<PluginActionAddress> address;
        std::optional<PluginValues> values;
        std::string sentence;
    } cases[] = {
        {"no address", std::nullopt, std::nullopt, "Action unavailable or access not granted."},
        {"unknown action",
         PluginActionAddress("tools.player", "nothing"),
         {},
         "Action unavailable or access not granted."},
        {"not granted",
         PluginActionAddress("tools.player", "play"),
         {},
         "Action unavailable or access not granted."},
        {"a channel only",
         PluginActionAddress("a.caller", "play"),
         {},
         "Action unavailable or access not granted."},
        {"no values", PluginActionAddress("tools.player", "search"), std::nullopt, "Missing argument: query"},
        {"extra value", PluginActionAddress("tools.player", "search"),
         PluginValues{{"query", PluginValue::string("x")}, {"other", PluginValue::string("y")}},
         "Unexpected action arguments."},
        {"wrong type", PluginActionAddress("tools.player", "search"),
         PluginValues{{"query", PluginValue::number(1)}}, "Argument type does not match its schema."},
    };
    for (const auto& c : cases) {
        // Every case reuses uuidFor(1). If a refusal recorded the id, the next case would be
        // answered with the sentence for a repeated request instead of its own.
        clear();
        router->receive(
            PluginBusMessage(Operation::invoke, uuidFor(1), c.address, std::nullopt, std::nullopt, c.values),
            "a.caller", now);
        EXPECT_EQ(failureTo("a.caller"), c.sentence) << c.what;
        EXPECT_TRUE(router->runs().empty()) << c.what;
    }
    // None of the refusals used up the request id.
    EXPECT_EQ(search(uuidFor(1)), uuidFor(1));
    EXPECT_EQ(phaseOf(uuidFor(1)), Phase::running);
}

// Two checks guard an id. A repeat on the same connection is recognised as already handled; a use
// from elsewhere collides with the run that has the id.
TEST_F(InvocationTest, RequestIdentities) {
    const Uuid id = search();
    clear();
    search(id);
    EXPECT_EQ(failureTo("a.caller"), "This request was already handled; it will not run again.");
    // Own actions need no grant; another caller with the same id, or the same caller
    // after reconnecting, meets the run's identity.
    clear();
    invoke("tools.player", "tools.player", "play", std::nullopt, id);
    EXPECT_EQ(failureTo("tools.player"), "Run identity is already in use.");
    // Reconnecting forgets the ids accepted on the old connection, so the first check no longer
    // applies and the second one has to stop the replay.
    connect("a.caller");
    clear();
    search(id);
    EXPECT_EQ(failureTo("a.caller"), "Run identity is already in use.")
        << "the ended run's history row holds it";
    // Neither the repeats nor the foreign use added a run beside the first.
    EXPECT_EQ(router->runs().size(), 1u);
}

// A caller may have 32 runs open at once. The 33rd is refused, and it fits again as soon as one of
// the others has ended.
TEST_F(InvocationTest, LiveRunLimit) {
    std::vector<Uuid> ids;
    for (int i = 0; i < 32; ++i) {
        if (i == 30)
            advance(1.0); // stays inside the rate window otherwise
        ids.push_back(search());
    }
    clear();
    search();
    EXPECT_EQ(failureTo("a.caller"), "Execution limit reached.");
    // A failed run counts as ended just like a successful one, so this frees one place.
    update("tools.player", ids[0], PluginRunUpdate(Phase::failed, std::nullopt, "no", {}));
    clear();
    search();
    EXPECT_EQ(failureTo("a.caller"), "");
}

// A connection accepts 4096 request ids, whether or not their runs have ended, and refuses the
// next. The clock steps keep both sides within 64 messages per second.
TEST_F(InvocationTest, RequestIdLimitPerConnection) {
    for (int i = 0; i < 4096; ++i) {
        if (i % 64 == 0)
            advance(1.0);
        const Uuid id = search();
        // Each run is ended at once. Otherwise the limit of 32 open runs, which is reported with
        // the same sentence, would be met long before the limit on ids.
        update("tools.player", id, PluginRunUpdate(Phase::succeeded, std::nullopt, "", {}));
        if (i % 64 == 31)
            advance(1.0); // the provider's updates share no window with the caller
    }
    ASSERT_EQ(failureTo("a.caller"), "");
    // A new rate window opens before the last request, so its refusal cannot be due to the message
    // rate.
    advance(1.0);
    clear();
    search();
    EXPECT_EQ(failureTo("a.caller"), "Execution limit reached.");
    connect("a.caller");
    clear();
    search();
    EXPECT_EQ(failureTo("a.caller"), "") << "reconnecting starts a new set";
}

TEST_F(InvocationTest, CallerCancel) {
    const Uuid id = search();
    clear();
    // The provider executes the run but did not ask for it. Only the caller may cancel through
    // this message, and the attempt leaves the run running.
    send("tools.player", PluginBusMessage(Operation::cancel, id));
    EXPECT_EQ(failureTo("tools.player"), "Execution does not belong to this caller.");
    EXPECT_EQ(phaseOf(id), Phase::running);

    const Uuid fixed = invoke("a.caller", "tools.player", "fixed");
    clear();
    send("a.caller", PluginBusMessage(Operation::cancel, fixed));
    EXPECT_EQ(failureTo("a.caller"), "This action does not support cancellation.");

    // Cancelling a running action is only a request: the run stays in the cancelling phase until
    // the provider reports the end, which the next update does.
    send("a.caller", PluginBusMessage(Operation::cancel, id));
    EXPECT_EQ(phaseOf(id), Phase::cancelling);
    update("tools.player", id, PluginRunUpdate(Phase::cancelled, std::nullopt, "", {}));
    clear();
    send("a.caller", PluginBusMessage(Operation::cancel, id));
    EXPECT_EQ(failureTo("a.caller"), "Execution already ended.");

    // A run still under review ends directly, since the provider was never told of it. It
    // therefore gets no cancel message either.
    const Uuid waiting = invoke("a.caller", "tools.player", "edit");
    clear();
    send("a.caller", PluginBusMessage(Operation::cancel, waiting));
    EXPECT_EQ(phaseOf(waiting), Phase::cancelled);
    EXPECT_EQ(messageOf(waiting), "Request declined before execution.");
    EXPECT_TRUE(to("tools.player").empty());
}

// Each case is wrong in one way and names the sentence expected for it. The three open runs differ
// in state and abilities: one running, one that cannot be cancelled and one still waiting for
// review.
TEST_F(InvocationTest, ProviderUpdateRefusals) {
    const Uuid id = search();
    const Uuid fixed = invoke("a.caller", "tools.player", "fixed");
    const Uuid waiting = invoke("a.caller", "tools.player", "edit");
    struct Case {
        const char* what;
        std::string from;
        Uuid run;
        std::optional<PluginRunUpdate> update;
        std::string sentence;
    } cases[] = {
        {"not the provider", "a.caller", id, progress(Phase::running), "Unknown or completed execution."},
        {"unknown run", "tools.player", uuidFor(99), progress(Phase::running),
         "Unknown or completed execution."},
        {"waiting for review", "tools.player", waiting, progress(Phase::running),
         "Unknown or completed execution."},
        {"no update", "tools.player", id, std::nullopt, "Unknown or completed execution."},
        {"bad progress", "tools.player", id, PluginRunUpdate(Phase::running, 1.5, "", {}),
         "Invalid execution update."},
        {"bad display", "tools.player", id,
         PluginRunUpdate(Phase::running, std::nullopt, "", {}, PluginRunDisplay("", "", "", 5, 4, false)),
         "Invalid run display."},
        {"back to review", "tools.player", id, progress(Phase::waitingReview),
         "Invalid execution transition."},
        {"cancelling, not cancellable", "tools.player", fixed, progress(Phase::cancelling),
         "Invalid execution transition."},
        {"values before the end", "tools.player", id,
         progress(Phase::failed, {{"count", PluginValue::number(1)}}),
         "Only completed actions may return values."},
        {"values outside the output schema", "tools.player", id,
         progress(Phase::succeeded, {{"count", PluginValue::number(11)}}), "Number is outside its limits."},
    };
    for (const auto& c : cases) {
        clear();
        router->receive(PluginBusMessage(Operation::update, c.run, std::nullopt, std::nullopt, std::nullopt,
                                         std::nullopt, c.update),
                        c.from, now);
        EXPECT_EQ(failureTo(c.from), c.sentence) << c.what;
        // The provider's refused updates must stay hidden from the caller. The case sent by
        // a.caller is exempt, because there the failure itself goes to a.caller.
        EXPECT_TRUE(to("a.caller").empty() || c.from == "a.caller") << c.what;
    }
    EXPECT_EQ(phaseOf(id), Phase::running);
    // The run still holds its very first update, so no refused message was applied in part, not
    // even its progress or text.
    EXPECT_EQ(run(id)->update, PluginRunUpdate(Phase::running, std::nullopt, "", {}));

    // A count of 3 is within 0 to 10 and comes with the succeeded phase, the only one that may
    // return values.
    update("tools.player", id, progress(Phase::succeeded, {{"count", PluginValue::number(3)}}));
    EXPECT_EQ(run(id)->update, progress(Phase::succeeded, {{"count", PluginValue::number(3)}}));
    clear();
    update("tools.player", id, progress(Phase::running));
    EXPECT_EQ(failureTo("tools.player"), "Unknown or completed execution.") << "an ended run never changes";

    // After the provider reconnects, its old session's runs are gone for it.
    const Uuid another = search();
    router->connect("tools.player", "fp-tools.player", Uuid::random());
    clear();
    update("tools.player", another, progress(Phase::running));
    EXPECT_EQ(failureTo("tools.player"), "Unknown or completed execution.");
}

TEST_F(InvocationTest, ProgressRenewsTheDeadlineUpToTheCompletionLimit) {
    const Uuid id = search();
    // The start time is copied because advance() moves the clock, and the completion limit is
    // measured from the start.
    const MonotonicTime started = now.monotonic;
    advance(20);
    update("tools.player", id, progress(Phase::running));
    // The renewal counts from the update: at 20 seconds the deadline moves from 30 to 50.
    EXPECT_EQ(run(id)->deadline, monotonicAfter(now.monotonic, 30));
    EXPECT_EQ(run(id)->update, progress(Phase::running));

    // Updates arrive every 20 seconds, inside the 30 allowed, so the run never lapses. The loop
    // makes 28 rounds, from 20 to 580 seconds, where a plain renewal would give 610.
    for (int elapsed = 20; elapsed < 580; elapsed += 20) {
        advance(20);
        update("tools.player", id, progress(Phase::running));
    }
    // 580 s in: a renewal may not pass the completion limit at 600 s.
    EXPECT_EQ(phaseOf(id), Phase::running);
    EXPECT_EQ(run(id)->deadline, monotonicAfter(started, 600));

    // An action without a completion limit keeps its deadline.
    const Uuid fixed = invoke("a.caller", "tools.player", "fixed");
    const MonotonicTime before = run(fixed)->deadline;
    advance(5);
    update("tools.player", fixed, progress(Phase::running));
    EXPECT_EQ(run(fixed)->deadline, before);
}

TEST_F(InvocationTest, ProviderCancellingKeepsTheRunCancelling) {
    const Uuid id = search();
    advance(10);
    // The provider may start cancelling without a request from the caller. The run then gets 120
    // seconds from this moment to finish.
    update("tools.player", id, progress(Phase::cancelling));
    EXPECT_EQ(phaseOf(id), Phase::cancelling);
    EXPECT_EQ(run(id)->deadline, monotonicAfter(now.monotonic, 120));
    const MonotonicTime deadline = run(id)->deadline;
    // A running update in this phase neither brings the run back to running nor renews the
    // deadline: a renewal would have set it to 30 seconds from now, not 120.
    update("tools.player", id, progress(Phase::running));
    EXPECT_EQ(run(id)->update, progress(Phase::cancelling)) << "progress and message are taken over";
    EXPECT_EQ(run(id)->deadline, deadline);
    update("tools.player", id, PluginRunUpdate(Phase::cancelled, std::nullopt, "stopped", {}));
    EXPECT_EQ(phaseOf(id), Phase::cancelled);
}

TEST_F(InvocationTest, UpdateAtTheDeadlineExpiresTheRun) {
    const Uuid id = invoke("a.caller", "tools.player", "fixed");
    // Exactly 30 seconds have passed, and a run that reaches its deadline is already over. No tick
    // comes in between, so it is the arrival of the update that must notice this.
    advance(30);
    clear();
    update("tools.player", id, progress(Phase::running));
    EXPECT_EQ(phaseOf(id), Phase::interrupted);
    EXPECT_EQ(messageOf(id), "Timed out. Outcome may be unknown; nothing was retried.");
    // The provider is first asked to stop the expired run and then told that its update came too
    // late. The caller sees a single update with the interrupted phase.
    EXPECT_EQ(operationsTo("tools.player"), (std::vector{Operation::cancel, Operation::failure}));
    EXPECT_EQ(failureTo("tools.player"), "Execution deadline passed; inspect the original action.");
    EXPECT_EQ(operationsTo("a.caller"), std::vector{Operation::update});
}

// Caller and provider are the same participant here, so it receives both the announcement and the
// request to execute, in that order.
TEST_F(InvocationTest, OwnActionNeedsNoGrant) {
    const Uuid id = invoke("tools.player", "tools.player", "play");
    EXPECT_EQ(operationsTo("tools.player"), (std::vector{Operation::update, Operation::execute}));
    EXPECT_EQ(run(id)->caller, "tools.player");
}
