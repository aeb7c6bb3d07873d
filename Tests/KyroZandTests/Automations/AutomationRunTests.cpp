// Runs through a real action router: action steps, review of changing actions,
// checkpoints, stopping, refusals and the history file they leave.

#include "Automations/AutomationTestSupport.h"

#include "zand/Json.h"

namespace kyrozand::testing {
namespace {

using zand::workflow_phase::cancelled;
using zand::workflow_phase::completed;

// Runs workflows on a real router while the test plays the provider and moves the clock by hand.
// Real runs first need permission for their actions; the provider's result then comes from
// onExecute or from answer, and pass or pump lets scheduled work happen. Each test compares the
// store's state and message with the history, in several cases as it stands on disk. Most of the
// differences between tests lie in when the answer, the stop or the disturbance arrives.
class AutomationRunTest : public AutomationFixture {};

TEST_F(AutomationRunTest, ReadOnlyActionRunsAtOnceAndLeavesItsRecordOnDisk) {
    allowBoth();
    // The provider answers from within the execute callback, so the run can finish without the
    // test moving the clock.
    onExecute = [this](const zand::PluginBusMessage& m) {
        answer(m.requestID, Phase::succeeded, {}, {{"result", text("42")}});
    };
    const auto document = chain({actionNode("act", "Read it", readAction())});
    start(document);

    EXPECT_FALSE(store->busy());
    EXPECT_EQ(last().phase, completed);
    EXPECT_EQ(last().steps.back().detail, "Action finished");
    EXPECT_EQ(store->message(), QStringLiteral("Workflow completed"));
    EXPECT_EQ(store->results().at("act").at("result"), text("42"));
    EXPECT_EQ(store->resultRun(), last().id);
    EXPECT_EQ(presented, 0) << "a run the user started does not open the panel";
    const auto stored = files().history();
    // The record is read through a separate file object, which shows that it reached the disk and
    // not just the store's memory.
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].phase, completed);
}

// One way for a reviewed action to end. The function receives the run that waits for review and
// brings about the ending; a null detail means that the text is not compared.
struct ReviewCase {
    const char* name;
    std::function<void(AutomationRunTest&, const zand::ActionRun&)> act;
    const char* phase;
    const char* detail;
};

TEST_F(AutomationRunTest, ChangingActionWaitsForReviewAndEndsAsTheRouterRunEnds) {
    const std::vector<ReviewCase> cases = {
        {"approve",
         [](AutomationRunTest& t, const zand::ActionRun& run) {
             t.router.approve(run.id, t.clock.now());
             t.pump();
             t.answer(run.id, Phase::succeeded, "Done");
         },
         completed, "Done"},
        {"decline",
         [](AutomationRunTest& t, const zand::ActionRun& run) { t.router.cancel(run.id, t.clock.now()); },
         cancelled, nullptr},
        {"fail with message",
         [](AutomationRunTest& t, const zand::ActionRun& run) {
             t.router.approve(run.id, t.clock.now());
             t.answer(run.id, Phase::failed, "Disk full.");
         },
         zand::workflow_phase::failed, "Disk full."},
        {"fail without message",
         [](AutomationRunTest& t, const zand::ActionRun& run) {
             t.router.approve(run.id, t.clock.now());
             // The provider sends no text, so the expected sentence is the store's own.
             t.answer(run.id, Phase::failed);
         },
         zand::workflow_phase::failed, "Action did not complete."},
        {"review expires",
         [](AutomationRunTest& t, const zand::ActionRun&) {
             // Moves the clock past the review's time limit; the tick then lets the router judge
             // the waiting run by the new time. An expired review counts as interrupted, unlike a
             // declined one, which counts as cancelled.
             t.scheduler.advance(std::chrono::seconds(121));
             t.router.tick(t.clock.now());
         },
         zand::workflow_phase::interrupted, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one store, so each start also depends on the previous run having ended
        // completely.
        allowBoth();
        start(chain({actionNode("act", "Change it", changeAction())}));
        ASSERT_TRUE(store->busy());
        const auto review = store->actionReview();
        ASSERT_TRUE(review.has_value());
        EXPECT_EQ(last().steps.back().phase, zand::workflow_phase::waitingReview);
        c.act(*this, *review);
        pass(std::chrono::milliseconds(300));
        EXPECT_FALSE(store->busy());
        EXPECT_FALSE(store->actionReview());
        EXPECT_EQ(last().phase, c.phase);
        if (c.detail != nullptr) {
            // The run's own detail comes first, then that of its last step, then an empty text, so
            // the sentence is accepted on either level.
            EXPECT_EQ(last().detail.value_or(last().steps.back().detail.value_or("")), c.detail);
        }
        EXPECT_EQ(files().history().back().phase, c.phase) << "the end is on disk at once";
    }
}

TEST_F(AutomationRunTest, StopDuringAnActionShowsStoppingAndEndsWhenTheProviderStops) {
    allowBoth();
    // The second action is there only to show that a stopped run does not go on to it.
    start(chain({actionNode("act", "Change it", changeAction()), actionNode("after", "Read", readAction())}));
    const auto review = store->actionReview();
    ASSERT_TRUE(review);
    router.approve(review->id, clock.now());
    pass(std::chrono::milliseconds(200));
    ASSERT_EQ(last().steps.back().phase, zand::workflow_phase::running);

    // Stopping only asks the provider to end its action. Until the answer comes the step is shown
    // as cancelling and the store stays busy.
    store->cancel();
    EXPECT_EQ(last().steps.back().phase, zand::workflow_phase::cancelling);
    EXPECT_EQ(last().steps.back().detail, "Stopping; completed actions are not undone.");
    EXPECT_TRUE(store->busy()) << "the run ends only when the router run has ended";
    // Gives the history time to be written, so that the intermediate phase can be found on disk
    // and not just in memory.
    pass(std::chrono::milliseconds(300));
    EXPECT_NE(fileBytes(folder() / "history-v1.json").indexOf("\"cancelling\""), -1);
    // The newest message to the provider is the request to cancel the action it is still running.
    ASSERT_EQ(provided.back().operation, Operation::cancel);

    answer(review->id, Phase::cancelled);
    pass(std::chrono::milliseconds(200));
    EXPECT_FALSE(store->busy());
    EXPECT_EQ(last().phase, cancelled);
    // The two records belong to the start node and to "act"; "after" would have added a third.
    EXPECT_EQ(last().steps.size(), 2u) << "the second action never started";
    EXPECT_EQ(store->message(), QString::fromUtf8(AutomationStore::actionIncomplete))
        << "the provider's ending, without a sentence of its own";
}

TEST_F(AutomationRunTest, RefusalsChangeOnlyTheMessage) {
    // Only reading is permitted at first; the last case grants the changing action when it needs
    // it.
    allow(AutomationStore::automationsID, {kProvider, "read"}, readAction());
    const auto plain = chain({actionNode("act", "Read it", readAction())});
    const auto ran = zand::Uuid::random();
    onExecute = [this](const zand::PluginBusMessage& m) { answer(m.requestID, Phase::succeeded); };
    // Run under a known id, which the first case uses again to be refused as already handled.
    start(plain, false, ran);
    ASSERT_EQ(last().phase, completed);

    const zand::PluginChannel arrived("arrived", "Arrived", zand::PluginChannel::Kind::event, {});
    zand::WorkflowDocument eventDocument = plain;
    // Only the start node is exchanged, and it keeps the id "start", so the edges of the copied
    // workflow still fit.
    eventDocument.nodes[0] =
        zand::WorkflowNode("start",
                           zand::WorkflowNode::Configuration(Kind::event, "When it arrives",
                                                             zand::PluginActionAddress(kProvider, "arrived"),
                                                             std::nullopt, arrived),
                           0, 0);
    // The only edge leads to a node that does not exist, which makes the workflow invalid.
    zand::WorkflowDocument broken = plain;
    broken.edges.clear();
    broken.edges.emplace_back("x", "start", "missing", std::nullopt);

    struct Case {
        const char* name;
        std::function<void()> arrange;
        zand::WorkflowDocument document;
        zand::Uuid id;
        // Left empty where the exact wording is not checked; the test then only requires that the
        // run is not reported as completed.
        QString message;
    };
    // The order matters: the arrangements change the shared router and nothing here takes them
    // back, so later cases run on what earlier ones left.
    const std::vector<Case> cases = {
        {"history already holds the id", {}, plain, ran, QString::fromUtf8(AutomationStore::alreadyHandled)},
        {"invalid workflow", {}, broken, zand::Uuid::random(), QString()},
        {"no permission",
         [this] {
             router.setAllowed(AutomationStore::automationsID, {{kProvider, "read"}, readAction()}, false);
         },
         plain, zand::Uuid::random(),
         QStringLiteral("Allow Automations to use Read it in Settings → Modules → Actions and connections.")},
        {"event workflow by hand",
         [&] {
             registerProvider({readAction(), changeAction()}, {arrived});
         },
         eventDocument, zand::Uuid::random(), QString::fromUtf8(AutomationStore::armFirst)},
        // An earlier action of the automations participant that the router still runs.
        {"automations action still live",
         [this] {
             allow(AutomationStore::automationsID, {kProvider, "change"}, changeAction());
             router.receive(zand::PluginBusMessage(Operation::invoke, zand::Uuid::random(),
                                                   zand::PluginActionAddress(kProvider, "change")),
                            AutomationStore::automationsID, clock.now());
         },
         plain, zand::Uuid::random(), QString::fromUtf8(AutomationStore::alreadyRunning)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.arrange)
            c.arrange();
        // Taken after the arrangement, which may itself send messages to the provider; only what
        // the refused start does is measured.
        const auto history = store->history();
        const QByteArray file = fileBytes(folder() / "history-v1.json");
        const auto executes = provided.size();
        start(c.document, false, c.id);
        EXPECT_FALSE(store->busy());
        EXPECT_EQ(store->history().size(), history.size());
        EXPECT_EQ(fileBytes(folder() / "history-v1.json"), file);
        EXPECT_EQ(provided.size(), executes);
        if (!c.message.isEmpty())
            EXPECT_EQ(store->message(), c.message);
        else
            EXPECT_NE(store->message(), QStringLiteral("Workflow completed"));
    }
}

TEST_F(AutomationRunTest, BusyAndLiveRouterActionsRefuseASecondRun) {
    allowBoth();
    // The changing action stays at its review, and that keeps the store busy.
    start(chain({actionNode("act", "Change it", changeAction())}));
    ASSERT_TRUE(store->busy());
    // It needs no review of its own, so nothing but the first run stands in its way.
    const auto other = chain({actionNode("act", "Read it", readAction())}, "Other");
    start(other);
    EXPECT_EQ(store->message(), QString::fromUtf8(AutomationStore::alreadyRunning));
    // A refused start leaves no record; the single entry is the run that still waits.
    EXPECT_EQ(store->history().size(), 1u);
}

TEST_F(AutomationRunTest, CheckpointsWaitTheirOwnTwoMinutes) {
    // The first checkpoint is answered after 100 s; its timer must not stop the second.
    start(chain({reviewNode("one", "First look"), reviewNode("two", "Second look")}));
    EXPECT_EQ(store->checkpoint(), QStringLiteral("First look"));
    pass(std::chrono::seconds(100));
    store->continueCheckpoint();
    pump();
    EXPECT_EQ(store->checkpoint(), QStringLiteral("Second look"));
    // By now 130 s have passed since the start, so a two-minute timer left over from the first
    // checkpoint would have fired at 120 s. The second checkpoint is only 30 s old.
    pass(std::chrono::seconds(30));
    EXPECT_TRUE(store->busy()) << "the first checkpoint's timer left the second one alone";
    EXPECT_EQ(store->checkpoint(), QStringLiteral("Second look"));
    // Brings the second checkpoint to 30 + 91 = 121 s, just past its two minutes, and an
    // unanswered checkpoint cancels the run.
    pass(std::chrono::seconds(91));
    EXPECT_FALSE(store->busy());
    EXPECT_FALSE(store->checkpoint());
    EXPECT_EQ(last().phase, cancelled);
}

TEST_F(AutomationRunTest, StopAtACheckpointEndsTheRunAtOnce) {
    start(chain({reviewNode("one", "First look")}));
    // The checkpoint disappears within this call; the run itself ends with the work pumped
    // afterwards, without moving the clock.
    store->cancel();
    EXPECT_FALSE(store->checkpoint());
    pump();
    EXPECT_FALSE(store->busy());
    EXPECT_EQ(last().phase, cancelled);
}

TEST_F(AutomationRunTest, SimulationUsesNoPermissionAndNeverPresents) {
    // No permission is granted and nobody answers the checkpoint, yet the simulation runs through
    // to its end.
    start(chain({actionNode("act", "Change it", changeAction()), reviewNode("r", "Look")}), true);
    EXPECT_EQ(last().phase, zand::workflow_phase::simulated);
    EXPECT_EQ(store->message(), QStringLiteral("Simulation completed. No actions ran."));
    // Only execute messages are counted, because the provider may receive other kinds.
    EXPECT_TRUE(std::none_of(provided.begin(), provided.end(),
                             [](const auto& m) { return m.operation == Operation::execute; }));
    EXPECT_EQ(presented, 0);
}

TEST_F(AutomationRunTest, ChangedDefinitionInvokesNothing) {
    allowBoth();
    const auto document = chain({actionNode("act", "Read it", readAction())});
    // The workflow above already holds a copy of the old definition; a new title is enough to make
    // the two differ.
    auto changed = readAction();
    changed.title = "Read again";
    registerProvider({changed, changeAction()});
    // Permission is granted for the new definition, so a missing grant cannot be what stops the
    // run.
    allow(AutomationStore::automationsID, {kProvider, "read"}, changed);
    // The stored workflow names the old definition: validation or the step refuses it.
    start(document);
    EXPECT_FALSE(store->busy());
    EXPECT_TRUE(std::none_of(provided.begin(), provided.end(),
                             [](const auto& m) { return m.operation == Operation::execute; }));
}

TEST_F(AutomationRunTest, ProviderChangingDuringTheRunFailsTheStep) {
    allowBoth();
    // The definitions still agree at the start, and the checkpoint holds the run back while the
    // provider changes.
    start(chain({reviewNode("r", "Look"), actionNode("act", "Read it", readAction())}));
    auto changed = readAction();
    changed.title = "Read again";
    registerProvider({changed, changeAction()});
    // The action step is reached only now, so the change has to be noticed then and not just when
    // the run was validated at its start.
    store->continueCheckpoint();
    pass(std::chrono::milliseconds(200));
    EXPECT_EQ(last().phase, zand::workflow_phase::failed);
    EXPECT_EQ(last().detail, AutomationStore::actionChanged);
    EXPECT_TRUE(provided.empty() || std::none_of(provided.begin(), provided.end(), [](const auto& m) {
                    return m.operation == Operation::execute;
                }));
}

TEST_F(AutomationRunTest, LaunchRewritesARunningRecordAsInterrupted) {
    start(chain({reviewNode("r", "Look")}));
    // Puts the unfinished record on disk without waiting for the clock.
    store->flushHistory();
    ASSERT_EQ(files().history().back().phase, zand::workflow_phase::interrupted)
        << "reading alone repairs the record";
    // The raw bytes are examined because parsed records already come back as interrupted. Only the
    // bytes tell whether the repair has been written.
    const QByteArray before = fileBytes(folder() / "history-v1.json");
    ASSERT_NE(before.indexOf("\"running\""), -1);
    store.reset();
    // The new store must both list the record as interrupted and replace the running phase in the
    // file.
    makeStore();
    EXPECT_EQ(fileBytes(folder() / "history-v1.json").indexOf("\"running\""), -1);
    EXPECT_EQ(store->history().back().phase, zand::workflow_phase::interrupted);
    // The repaired record is history only; the run is not taken up again.
    EXPECT_FALSE(store->activeRun());
}

TEST_F(AutomationRunTest, AHundredAndFirstRunDropsTheOldest) {
    // Empty simulations are enough here, as each leaves one record and needs neither a provider
    // nor a permission.
    for (int i = 0; i < 100; ++i)
        start(chain({}, "Run " + std::to_string(i)), true);
    ASSERT_EQ(store->history().size(), 100u);
    // This is the record of "Run 0". The next start makes 101 records, so the oldest has to go to
    // bring the number back to 100.
    const auto oldest = store->history().front().id;
    start(chain({}, "Newest"), true);
    EXPECT_EQ(store->history().size(), 100u);
    EXPECT_NE(store->history().front().id, oldest);
    const auto stored = files().history();
    ASSERT_EQ(stored.size(), 100u);
    EXPECT_EQ(stored.back().title, "Newest");
}

TEST_F(AutomationRunTest, HistoryFailingDuringARunStopsIt) {
    start(chain({reviewNode("one", "First look"), reviewNode("two", "Second look")}));
    ASSERT_TRUE(store->checkpoint());
    // Lets the first write happen, so that the file is there to be removed and the failure falls
    // in the middle of the run.
    pass(std::chrono::milliseconds(300));
    // A folder where the history file was: the next write fails.
    std::filesystem::remove(folder() / "history-v1.json");
    // A directory of that name cannot be replaced by a file, so the write fails even for a user
    // with full rights.
    std::filesystem::create_directory(folder() / "history-v1.json");
    QStringList messages;
    // Each message is collected as it is announced, because the one about stopping may be replaced
    // before the run has ended.
    QObject::connect(store.get(), &AutomationStore::changed, [&] { messages << store->message(); });
    // Moving on to the second checkpoint changes the record and so brings about the write that
    // fails. The run then ends as cancelled and does not wait there.
    store->continueCheckpoint();
    pass(std::chrono::milliseconds(300));
    EXPECT_TRUE(messages.contains(QString::fromUtf8(AutomationStore::historyStopping)));
    EXPECT_FALSE(store->busy());
    EXPECT_EQ(last().phase, cancelled);
}

TEST_F(AutomationRunTest, UnwritableHistoryRefusesToStart) {
    // Leaves no write outstanding that could touch the folder after it has been removed.
    store->flushHistory();
    std::filesystem::remove_all(folder());
    // A file where the folder should be: the history cannot be written.
    QFile blocker(QString::fromStdString(folder().string()));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    start(chain({}), true);
    EXPECT_FALSE(store->busy());
    // The record is missing from memory as well, so a run that could not be written down does not
    // appear to have taken place.
    EXPECT_TRUE(store->history().empty());
    EXPECT_EQ(store->message(), QString::fromUtf8(AutomationStore::historyNotStarted));
}

} // namespace
} // namespace kyrozand::testing
