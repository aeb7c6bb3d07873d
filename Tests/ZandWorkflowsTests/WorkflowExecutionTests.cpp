/*
 * Drives single workflow runs from start to end and checks the timeline they record. A harness
 * stands in for the owner: it supplies a clock and a queue, hands out replies for actions and
 * reviews, and collects each change. A reply does not move the run by itself; it posts work to the
 * queue, and the run goes on when the queue is drained. Tests therefore start a run, answer the
 * pending reply, drain, and look at the records. The later tests cover cancelling, late answers
 * and an owner that destroys the run from inside a callback.
 */
#include <gtest/gtest.h>

#include "WorkflowTestSupport.h"
#include "zand/workflows/WorkflowExecution.h"

using namespace zand;
using namespace zand::test;

namespace {

// The first sentence is the final record of a cancelled run, the second the interim one while a
// step has yet to answer.
const std::string kStopped = "Workflow stopped. Completed actions were not undone.";
const std::string kStopping = "Stopping; completed actions are not undone.";

// Drives one run as the automation store would: posted continuations run when the
// test drains the queue, and the callbacks keep their replies for the test to answer.
class Harness {
public:
    // The clock and the queue are declared before execution, so they are ready when its
    // constructor asks for them and are still there when it is destroyed.
    explicit Harness(const WorkflowDocument& d)
        : document(d), execution(Uuid::random(), d, clock.clock(), queue.executor()) {
        // Set in the body because records and onChanged are declared after execution and exist
        // only by now. The callback holds this, so a harness must stay where it was built.
        execution.setChanged([this](const WorkflowTimeline& t) {
            records.push_back(t);
            if (onChanged)
                onChanged(t);
        });
    }

    // Starts the run and drains the queue, so on return the run has either finished or is waiting
    // for a reply that the test has to give. In a simulation, fixtures hold sample outputs by step
    // id.
    void start(PluginValues event = {}, bool simulate = false, WorkflowExecution::StepOutputs fixtures = {}) {
        execution.run(
            document, catalog(), std::move(event), {simulate, std::move(fixtures)},
            [this](const WorkflowNode& node, PluginValues arguments, WorkflowExecution::ActionReply reply) {
                // The arguments are copied and not moved, because answerActions still needs them
                // just below.
                executed.emplace_back(node.id, arguments);
                if (answerActions)
                    answerActions(node, arguments, reply);
                else
                    pendingAction = reply;
            },
            [this](const WorkflowNode& node, WorkflowExecution::ReviewReply reply) {
                reviewed.push_back(node.id);
                pendingReview = reply;
            },
            [this](std::exception_ptr e) {
                // A null error means a normal end, so finished has to be kept separately to tell
                // that from a run still under way.
                finished = true;
                error = e;
            });
        queue.drain();
    }

    void drain() { queue.drain(); }

    // Rethrows the stored error to read its text, as an exception_ptr cannot be inspected
    // directly. An empty result means the run ended without an error or has not ended.
    [[nodiscard]] std::string errorText() const {
        try {
            if (error)
                std::rethrow_exception(error);
        } catch (const std::exception& e) {
            return e.what();
        }
        return "";
    }
    // True when the caller received the cancellation type itself. Other errors and no error both
    // give false, so the phase in the timeline has to be checked separately.
    [[nodiscard]] bool stoppedByCancellation() const {
        try {
            if (error)
                std::rethrow_exception(error);
        } catch (const WorkflowCancellation&) {
            return true;
        } catch (...) {
        }
        return false;
    }
    [[nodiscard]] const WorkflowTimeline& timeline() const { return execution.timeline(); }
    [[nodiscard]] std::vector<std::string> stepPhases() const {
        std::vector<std::string> out;
        for (const auto& s : timeline().steps)
            out.push_back(s.node + ":" + s.phase);
        return out;
    }

    WorkflowDocument document;
    SteppingClock clock;
    QueueExecutor queue;
    WorkflowExecution execution;
    std::vector<WorkflowTimeline> records;
    std::function<void(const WorkflowTimeline&)> onChanged;
    // When set, it answers inside the call; when empty, the reply is kept in pendingAction and the
    // run waits for the test.
    std::function<void(const WorkflowNode&, const PluginValues&, WorkflowExecution::ActionReply)>
        answerActions;
    std::vector<std::pair<std::string, PluginValues>> executed;
    std::vector<std::string> reviewed;
    std::optional<WorkflowExecution::ActionReply> pendingAction;
    std::optional<WorkflowExecution::ReviewReply> pendingReview;
    bool finished = false;
    std::exception_ptr error;
};

// start(event) -> check (temperature greater 10) -yes-> mail (message from the event)
// -> look (review) -> done (ping)
WorkflowDocument eventWorkflow() {
    // The condition has a "yes" edge and no "no" edge, so a failed check ends the run. mail mixes
    // a reference to the event with a literal.
    return document(
        {event(), condition("check", WorkflowBinding("start", "temperature"), "greater", number(10)),
         send("mail", "Mail",
              {{"message", WorkflowBinding("start", "name")}, {"count", WorkflowBinding(number(2))}}),
         review("look"), action("done", "Done", pingAction())},
        {edge("start", "check"), edge("check", "mail", "yes"), edge("mail", "look"), edge("look", "done")});
}

// The values of the start event. 21 passes the check against 10 and 5 does not.
PluginValues arrival(double temperature) {
    return {{"name", text("Ann")}, {"temperature", number(temperature)}};
}

} // namespace

TEST(WorkflowExecution, ManualStartOnly) {
    for (bool simulate : {false, true}) {
        Harness h(document({manual()}));
        h.start({}, simulate);
        const std::string phase = simulate ? "simulated" : "completed";
        ASSERT_TRUE(h.finished);
        EXPECT_FALSE(h.error);
        EXPECT_EQ(h.stepPhases(), std::vector<std::string>{"start:" + phase});
        EXPECT_EQ(h.timeline().phase, phase);
        EXPECT_FALSE(h.timeline().detail);
        EXPECT_TRUE(h.timeline().endedAt);
        // Appended, completed, ended.
        EXPECT_EQ(h.records.size(), 3u);
    }
}

TEST(WorkflowExecution, LiveRunWalksActionsReviewsAndRecordsResults) {
    Harness h(eventWorkflow());
    h.start(arrival(21));
    ASSERT_TRUE(h.pendingAction);
    ASSERT_EQ(h.executed.size(), 1u);
    EXPECT_EQ(h.executed[0].first, "mail");
    // The message comes from the start event through its binding, and the count is the literal
    // from the document.
    EXPECT_EQ(h.executed[0].second, (PluginValues{{"message", text("Ann")}, {"count", number(2)}}));
    EXPECT_EQ(h.timeline().statusText(), "Running \u00B7 Mail");

    // The owner mirrors the router run; a repeat changes nothing.
    h.execution.report("waitingReview", "Waiting for you", 0.5);
    // The number of records is taken after the first report, so an equal count after the repeat
    // shows that an unchanged report sends no notification.
    const std::size_t before = h.records.size();
    h.execution.report("waitingReview", "Waiting for you", 0.5);
    EXPECT_EQ(h.records.size(), before);
    EXPECT_EQ(h.timeline().statusText(), "Needs review \u00B7 Mail");
    h.execution.report("running", "Action finished", std::nullopt);

    // The receipt matches what the action declares as its output; an undeclared field would make
    // the step fail.
    h.pendingAction->succeed({{"receipt", text("R-1")}});
    EXPECT_EQ(h.timeline().steps.back().phase, "running"); // continues only on the owner's turn
    h.drain();
    ASSERT_EQ(h.reviewed, std::vector<std::string>{"look"});
    EXPECT_EQ(h.timeline().steps.back().phase, "waitingReview");
    EXPECT_EQ(h.timeline().steps.back().detail, "Continue when you are ready.");
    // Index 2, because start and check come before it.
    const auto& mail = h.timeline().steps[2];
    EXPECT_EQ(mail.phase, "completed");
    EXPECT_EQ(mail.detail, "Action finished"); // what the executor reported last

    h.pendingReview->proceed();
    // Clears the answered reply from mail, so that the assertion after the drain proves a new one
    // has arrived for "done".
    h.pendingAction.reset();
    h.drain();
    ASSERT_TRUE(h.pendingAction); // "done"
    h.pendingAction->succeed({});
    h.drain();
    ASSERT_TRUE(h.finished);
    EXPECT_FALSE(h.error);
    EXPECT_EQ(h.stepPhases(),
              (std::vector<std::string>{"start:completed", "check:completed", "mail:completed",
                                        "look:completed", "done:completed"}));
    EXPECT_EQ(h.timeline().steps[3].detail, "Review accepted");
    EXPECT_EQ(h.timeline().phase, "completed");
    // Results hold the outputs of actions alone; start, check and look leave no entry. "done"
    // returned nothing and still appears, with an empty set.
    EXPECT_EQ(h.execution.results(),
              (WorkflowExecution::StepOutputs{{"mail", {{"receipt", text("R-1")}}}, {"done", {}}}));
    // Times come from the clock in order.
    for (const auto& s : h.timeline().steps)
        EXPECT_LT(s.startedAt->secondsSinceReference, s.endedAt->secondsSinceReference);
    EXPECT_EQ(h.records.back().phase, "completed");

    // Late or repeated answers change nothing.
    h.pendingAction->succeed({});
    h.pendingReview->proceed();
    h.drain();
    EXPECT_EQ(h.timeline().phase, "completed");
}

TEST(WorkflowExecution, ConditionWithoutConnectionEndsTheRun) {
    Harness h(eventWorkflow());
    // 5 is not greater than 10, so the run looks for a "no" edge and finds none. That is a normal
    // end: the phase is completed and there is no error.
    h.start(arrival(5));
    ASSERT_TRUE(h.finished);
    EXPECT_EQ(h.stepPhases(), (std::vector<std::string>{"start:completed", "check:completed"}));
    EXPECT_EQ(h.timeline().phase, "completed");
    EXPECT_TRUE(h.executed.empty());
}

TEST(WorkflowExecution, SimulationUsesFixturesAndCallsNothing) {
    Harness h(eventWorkflow());
    // mail needs a sample because it declares outputs. The sample serves the simulation and is not
    // recorded as a real result, which is why results() is empty below.
    h.start(arrival(21), true, {{"mail", {{"receipt", text("sample")}}}});
    ASSERT_TRUE(h.finished);
    EXPECT_FALSE(h.error);
    EXPECT_TRUE(h.executed.empty());
    EXPECT_TRUE(h.reviewed.empty());
    EXPECT_TRUE(h.execution.results().empty());
    EXPECT_EQ(h.timeline().phase, "simulated");
    EXPECT_EQ(h.timeline().steps[3].detail, "Review simulated");
    // Simulated steps are counted too: start, check, mail, look and done make five.
    EXPECT_EQ(h.timeline().completedSteps(), 5u); // "done" declares no outputs and needs no sample

    // Without a sample the run stops at mail, and the sentence names the step by its title, not by
    // its id.
    Harness missing(eventWorkflow());
    missing.start(arrival(21), true);
    EXPECT_EQ(missing.errorText(), "Simulation needs sample outputs for Mail; no action was run.");
    EXPECT_EQ(missing.timeline().steps.back().phase, "failed");
    EXPECT_EQ(missing.timeline().phase, "failed");
}

TEST(WorkflowExecution, SimulatedOutputsFeedLaterBindings) {
    // mail's receipt is the message of a second send.
    WorkflowDocument d = chain({manual(), send("mail", "Mail", {{"message", WorkflowBinding(text("x"))}}),
                                send("again", "Again", {{"message", WorkflowBinding("mail", "receipt")}})});
    // The receipt "R" has to travel from the sample of the first send to the input of the second;
    // otherwise the second would fail for want of an input. The second needs a sample of its own
    // because it declares the same output.
    Harness h(d);
    h.start({}, true, {{"mail", {{"receipt", text("R")}}}, {"again", {{"receipt", text("S")}}}});
    EXPECT_EQ(h.timeline().phase, "simulated") << h.errorText();
}

TEST(WorkflowExecution, FailuresAndTheirRecords) {
    // act is null where the run ends by itself inside start(); otherwise it answers the waiting
    // mail action. steps is the final length of the timeline: 0 when the run is refused before its
    // first step, 2 when check cannot read its input, 3 when mail was reached.
    struct Case {
        const char* name;
        WorkflowDocument document;
        PluginValues event;
        std::function<void(Harness&)> act;
        std::string phase;
        std::string detail;
        std::size_t steps;
    };
    WorkflowDocument invalid = eventWorkflow();
    invalid.title.clear();
    // The phase follows the kind of failure: a WorkflowActionFailure passes on its own phase,
    // another exception counts as failed, and a null pointer in the last row counts as a
    // cancellation. In "missing input" the event lacks the temperature, so start completes and
    // check fails.
    const Case cases[] = {
        {"validation", invalid, arrival(21), nullptr, "failed", "Invalid workflow version, title or size.",
         0},
        {"event values",
         eventWorkflow(),
         {{"name", number(1)}},
         nullptr,
         "failed",
         "Argument type does not match its schema.",
         0},
        {"missing input",
         eventWorkflow(),
         {{"name", text("Ann")}},
         nullptr,
         "failed",
         "A required input is unavailable.",
         2},
        {"outputs outside the schema", eventWorkflow(), arrival(21),
         [](Harness& h) {
             h.pendingAction->succeed({{"receipt", text("R")}, {"extra", number(1)}});
         },
         "failed", "Unexpected action arguments.", 3},
        {"action failed", eventWorkflow(), arrival(21),
         [](Harness& h) {
             h.pendingAction->fail(
                 std::make_exception_ptr(WorkflowActionFailure(PluginRunPhase::failed, "No network.")));
         },
         "failed", "No network.", 3},
        {"action interrupted", eventWorkflow(), arrival(21),
         [](Harness& h) {
             h.pendingAction->fail(std::make_exception_ptr(
                 WorkflowActionFailure(PluginRunPhase::interrupted, "Provider left.")));
         },
         "interrupted", "Provider left.", 3},
        {"action cancelled", eventWorkflow(), arrival(21),
         [](Harness& h) {
             h.pendingAction->fail(
                 std::make_exception_ptr(WorkflowActionFailure(PluginRunPhase::cancelled, "Declined.")));
         },
         "cancelled", "Declined.", 3},
        {"other error, cut to 300 characters", eventWorkflow(), arrival(21),
         [](Harness& h) {
             std::string longText;
             // Each of the 301 characters takes two bytes, 602 in all. The record keeps 300
             // characters or 600 bytes, so a limit counted in bytes would show up here.
             for (int i = 0; i < 301; ++i)
                 longText += "\u00E9";
             h.pendingAction->fail(std::make_exception_ptr(std::runtime_error(longText)));
         },
         "failed",
         [] {
             std::string s;
             for (int i = 0; i < 300; ++i)
                 s += "\u00E9";
             return s;
         }(),
         3},
        {"task cancellation from the callback", eventWorkflow(), arrival(21),
         [](Harness& h) { h.pendingAction->fail(nullptr); }, "cancelled", kStopped, 3},
    };
    for (const auto& c : cases) {
        Harness h(c.document);
        h.start(c.event);
        if (c.act) {
            // Fatal, because act goes on to use the reply and there would be none to use if the
            // run had ended early.
            ASSERT_TRUE(h.pendingAction) << c.name;
            c.act(h);
            h.drain();
        }
        ASSERT_TRUE(h.finished) << c.name;
        EXPECT_EQ(h.timeline().phase, c.phase) << c.name;
        EXPECT_EQ(h.timeline().detail, c.detail) << c.name;
        // The caller gets the very error; the record keeps its first 300 characters.
        EXPECT_EQ(h.errorText().substr(0, c.detail.size()), c.detail) << c.name;
        ASSERT_EQ(h.timeline().steps.size(), c.steps) << c.name;
        if (c.steps > 0) {
            const auto& last = h.timeline().steps.back();
            EXPECT_EQ(last.phase, c.phase) << c.name;
            EXPECT_EQ(last.detail, c.detail) << c.name;
            // The failing step and the run share one end time, so both must be set from a single
            // reading of the clock.
            EXPECT_EQ(last.endedAt, h.timeline().endedAt) << c.name;
            EXPECT_EQ(h.timeline().steps.front().phase, "completed") << c.name;
        } else {
            // A refusal before the first step gives one notification, the one that ends the run.
            EXPECT_EQ(h.records.size(), 1u) << c.name;
        }
    }
}

TEST(WorkflowExecution, ReportRules) {
    Harness h(eventWorkflow());
    // Before the first step nothing is reported.
    h.execution.report("running", "early", 0.1);
    EXPECT_TRUE(h.records.empty());
    h.start(arrival(21));
    // Reads the timeline anew at each call and returns a copy, so it shows the state after the
    // latest report.
    auto last = [&] { return h.timeline().steps.back(); };

    // The rows build on one another, as they all go to the same running step. An absent detail or
    // progress clears the old one: after the sixth row the detail is gone. "completed" and
    // "failed" are refused as a whole, so the next two rows expect the state left before them.
    // Progress is held between 0 and 1, 1.5 becoming 1.0, and infinity or NaN is stored as absent.
    struct {
        const char* phase;
        std::optional<std::string> detail;
        std::optional<double> progress;
        std::string expectPhase;
        std::optional<std::string> expectDetail;
        std::optional<double> expectProgress;
    } cases[] = {
        {"running", "half", 0.5, "running", "half", 0.5},
        {"running", "over", 1.5, "running", "over", 1.0},
        {"running", "under", -0.2, "running", "under", 0.0},
        {"running", "inf", INFINITY, "running", "inf", std::nullopt},
        {"running", "nan", NAN, "running", "nan", std::nullopt},
        {"running", std::nullopt, 0.3, "running", std::nullopt, 0.3},
        {"completed", "no", 0.9, "running", std::nullopt, 0.3},
        {"failed", "no", 0.9, "running", std::nullopt, 0.3},
        {"waitingReview", std::string(301, 'x'), std::nullopt, "waitingReview", std::string(300, 'x'),
         std::nullopt},
    };
    for (const auto& c : cases) {
        h.execution.report(c.phase, c.detail, c.progress);
        EXPECT_EQ(last().phase, c.expectPhase) << c.phase;
        EXPECT_EQ(last().detail, c.expectDetail) << c.phase;
        EXPECT_EQ(last().progress, c.expectProgress) << c.phase;
    }

    h.pendingAction->fail(std::make_exception_ptr(WorkflowActionFailure(PluginRunPhase::failed, "No.")));
    h.drain();
    // Taken after the run has ended: neither the report nor the cancel that follows may add a
    // record.
    const std::size_t ended = h.records.size();
    h.execution.report("running", "after", 0.1);
    h.execution.cancel();
    EXPECT_EQ(h.records.size(), ended);
    EXPECT_EQ(last().phase, "failed");
    // The request is still remembered even though it came too late to change the outcome.
    EXPECT_TRUE(h.execution.cancelled());
}

TEST(WorkflowExecution, CancelWhileReviewWaits) {
    Harness h(chain({manual(), review("look")}));
    h.start();
    ASSERT_TRUE(h.pendingReview);
    // Cancelling marks the step and does not end it. The run stays open until the review gives its
    // answer, here by failing with a cancellation.
    h.execution.cancel();
    EXPECT_EQ(h.timeline().steps.back().phase, "cancelling");
    EXPECT_EQ(h.timeline().steps.back().detail, kStopping);
    EXPECT_EQ(h.timeline().statusText(), "Stopping \u00B7 Look first");
    // Further reports stay pinned to cancelling.
    h.execution.report("running", "still here", std::nullopt);
    EXPECT_EQ(h.timeline().steps.back().phase, "cancelling");
    // This is how an owner answers a review that it has withdrawn; the run then closes the step
    // and itself with the same sentence.
    h.pendingReview->fail(std::make_exception_ptr(WorkflowCancellation()));
    h.drain();
    EXPECT_TRUE(h.stoppedByCancellation());
    EXPECT_EQ(h.timeline().phase, "cancelled");
    EXPECT_EQ(h.timeline().detail, kStopped);
    EXPECT_EQ(h.timeline().steps.back().phase, "cancelled");
    EXPECT_EQ(h.timeline().steps.back().detail, kStopped);
}

TEST(WorkflowExecution, CancelDuringAnActionThatStillSucceeds) {
    Harness h(eventWorkflow());
    h.start(arrival(21));
    h.execution.cancel();
    h.execution.report("running", "nearly", 0.9);
    EXPECT_EQ(h.timeline().steps.back().phase, "cancelling");
    // The action did its work before the stop took effect, so the step stays completed and its
    // receipt is kept. The run ends as cancelled before look begins.
    h.pendingAction->succeed({{"receipt", text("R")}});
    h.drain();
    EXPECT_EQ(h.stepPhases(),
              (std::vector<std::string>{"start:completed", "check:completed", "mail:completed"}));
    EXPECT_EQ(h.execution.results().at("mail").at("receipt"), text("R"));
    EXPECT_EQ(h.timeline().phase, "cancelled");
    EXPECT_EQ(h.timeline().detail, kStopped);
    EXPECT_TRUE(h.reviewed.empty());
}

TEST(WorkflowExecution, CancelFromChangedAfterAStepCompleted) {
    Harness h(chain({manual(), review("look")}));
    // Cancels from within the notification, at the moment between two steps: start is already
    // completed and look has not been added. The run has to check for a cancel again after
    // notifying, or the review would still be asked for.
    h.onChanged = [&](const WorkflowTimeline& t) {
        if (!t.steps.empty() && t.steps.back().node == "start" && t.steps.back().phase == "completed")
            h.execution.cancel();
    };
    h.start();
    EXPECT_EQ(h.stepPhases(), std::vector<std::string>{"start:completed"});
    // No step was running, so none is marked cancelled; the cancel shows on the run alone.
    EXPECT_EQ(h.timeline().phase, "cancelled");
    EXPECT_EQ(h.timeline().detail, kStopped);
}

TEST(WorkflowExecution, CancelBeforeRunStillValidates) {
    WorkflowDocument invalid = eventWorkflow();
    invalid.title.clear();
    Harness bad(invalid);
    // Cancelling first does not hide an invalid document: validation comes before the cancel is
    // looked at, so the phase is failed and not cancelled.
    bad.execution.cancel();
    bad.start(arrival(21));
    EXPECT_EQ(bad.timeline().phase, "failed");

    Harness h(eventWorkflow());
    h.execution.cancel();
    h.start(arrival(21));
    EXPECT_EQ(h.timeline().phase, "cancelled");
    EXPECT_TRUE(h.timeline().steps.empty());
    // A valid document cancelled in advance gets no step, just the single record that ends the
    // run.
    EXPECT_EQ(h.records.size(), 1u);
}

TEST(WorkflowExecution, AnswersOnTheSpotAndFromAnotherOwnerTurn) {
    // An executor that answers inside the call still continues through the owner's
    // executor, and the whole run completes.
    WorkflowDocument d = chain({manual(), action("a", "A", pingAction()), action("b", "B", pingAction())});
    Harness h(d);
    // Answers before the call returns. The run must cope with a reply that comes while it is still
    // inside the callback, and does so because the reply posts to the queue.
    h.answerActions = [](const WorkflowNode&, const PluginValues&, WorkflowExecution::ActionReply reply) {
        reply.succeed({});
    };
    h.start();
    EXPECT_EQ(h.timeline().phase, "completed");
    EXPECT_EQ(h.executed.size(), 2u);
}

TEST(WorkflowExecution, DroppedRunnerIgnoresLateAnswers) {
    std::optional<WorkflowExecution::ActionReply> reply;
    QueueExecutor queue;
    SteppingClock clock;
    bool called = false;
    {
        WorkflowExecution e(Uuid::random(), eventWorkflow(), clock.clock(), queue.executor());
        e.setChanged([&](const WorkflowTimeline&) { called = true; });
        e.run(
            eventWorkflow(), catalog(), arrival(21), {},
            [&](const WorkflowNode&, PluginValues, WorkflowExecution::ActionReply r) { reply = r; },
            [](const WorkflowNode&, WorkflowExecution::ReviewReply) {},
            [&](std::exception_ptr) { called = true; });
        // The queue has not been drained yet, so this also shows that the first action is reached
        // inside run() itself.
        ASSERT_TRUE(reply);
    }
    // Cleared because the notifications during the run have set it already. From here on the
    // runner is gone while its reply lives on, and a call would mean that the late answer reached
    // a callback.
    called = false;
    reply->succeed({{"receipt", text("R")}});
    queue.drain();
    EXPECT_FALSE(called);
}

TEST(WorkflowExecution, OwnerMayDropTheRunnerFromInsideItsCallbacks) {
    // Each callback drops the runner and then still reads what it captured; the
    // sanitizer run turns a callback destroyed while it runs into a failure.
    const WorkflowDocument d = chain({manual(), action("a", "A", pingAction()), review("r")});
    for (const std::string dropIn : {"changed", "execute", "review"}) {
        SCOPED_TRACE(dropIn);
        QueueExecutor queue;
        SteppingClock clock;
        // Held by pointer so that a callback can destroy the runner in the middle of its own call.
        auto runner = std::make_unique<WorkflowExecution>(Uuid::random(), d, clock.clock(), queue.executor());
        // Long enough that common string implementations keep it on the heap, where a read after
        // destruction is caught more reliably than in a short string stored in place.
        const std::string captured(64, 'x');
        std::string seen;
        // The string is captured by value, so it lives inside the callback that holds drop.
        // Reading it after the reset works only if the runner keeps a callback alive until it
        // returns.
        auto drop = [&, captured] {
            runner.reset();
            seen = captured;
        };
        runner->setChanged([&, drop](const WorkflowTimeline& t) {
            // The phase of the whole run is tested, not that of a step, so this drop happens at
            // the very end. The other two callbacks answer at once to let the run get that far.
            if (dropIn == "changed" && t.phase == "completed")
                drop();
        });
        runner->run(
            d, catalog(), {}, {},
            [&, drop](const WorkflowNode&, PluginValues, WorkflowExecution::ActionReply reply) {
                if (dropIn == "execute")
                    drop();
                else
                    reply.succeed({});
            },
            [&, drop](const WorkflowNode&, WorkflowExecution::ReviewReply reply) {
                if (dropIn == "review")
                    drop();
                else
                    reply.proceed();
            },
            [](std::exception_ptr) {});
        queue.drain();
        EXPECT_EQ(runner, nullptr);
        // Equality shows that drop really ran to its last line, and not just that the runner is
        // gone.
        EXPECT_EQ(seen, captured);
    }
}

TEST(WorkflowExecution, ServesOneRun) {
    Harness h(document({manual()}));
    h.start();
    bool refused = false;
    // The callbacks for actions and reviews can be null because the second run is refused before
    // it needs them. The refusal arrives inside the call, with no drain, and the timeline of the
    // first run stays as it was.
    h.execution.run(h.document, catalog(), {}, {}, nullptr, nullptr,
                    [&](std::exception_ptr e) { refused = e != nullptr; });
    EXPECT_TRUE(refused);
    EXPECT_EQ(h.timeline().phase, "completed");
}
