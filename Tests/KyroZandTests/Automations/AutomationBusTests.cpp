// Shared manual workflows run by another participant through the router: review,
// progress, the final update and the refusals that reach the caller.

#include "Automations/AutomationTestSupport.h"

#include "zand/Json.h"

namespace kyrozand::testing {
namespace {

// A shared run passes through both sides. The caller invokes, the router holds the request for
// review, approval hands it to the store, and the store's updates travel back under the same
// request id, where `heard` records them.
class AutomationBusTest : public AutomationFixture {
protected:
    // Start, a condition that takes its "yes" branch, and two actions of which only the
    // first runs.
    zand::WorkflowDocument branching() {
        // Both sides of the comparison are the literal "a", so the condition holds on every run
        // and the "no" action stays unused.
        zand::WorkflowNode::Configuration check(Kind::condition, "Check");
        check.test = zand::WorkflowBinding(text("a"));
        check.comparison = "equals";
        check.expected = text("a");
        std::vector<zand::WorkflowNode> nodes{startNode(), zand::WorkflowNode("check", check, 200, 180),
                                              actionNode("yes", "Read it", readAction()),
                                              actionNode("no", "Read other", readAction())};
        std::vector<zand::WorkflowEdge> edges{{"e1", "start", "check", std::nullopt},
                                              {"e2", "check", "yes", std::string("yes")},
                                              {"e3", "check", "no", std::string("no")}};
        return zand::WorkflowDocument(zand::Uuid::random(), "Shared", std::move(nodes), std::move(edges));
    }

    // Looks the workflow up by the action id computed from the document. That id changes with the
    // content, so the document passed must be the one last saved; one that is not offered gives
    // nullopt.
    std::optional<zand::PluginCatalogEntry> sharedEntry(const zand::WorkflowDocument& document) {
        for (const auto& entry : router.exported())
            if (entry.address.plugin == AutomationStore::automationsID &&
                entry.address.name == AutomationStore::actionID(document))
                return entry;
        return std::nullopt;
    }

    // The caller invokes the shared workflow; the user confirms it.
    zand::Uuid invokeShared(const zand::WorkflowDocument& document) {
        // The document must be a saved manual workflow, or the router has no entry to invoke.
        const auto entry = sharedEntry(document);
        EXPECT_TRUE(entry.has_value());
        router.setAllowed(kCaller, *entry, true);
        const zand::Uuid request = zand::Uuid::random();
        router.receive(zand::PluginBusMessage(Operation::invoke, request, entry->address), kCaller,
                       clock.now());
        // The router keeps the request in review until the user approves it, even if the store is
        // already busy. The store's own answer can only come after approve().
        EXPECT_EQ(routerRun(request)->update.phase, Phase::waitingReview);
        router.approve(request, clock.now());
        pump();
        return request;
    }

    // Keeps the order in which the updates were heard, so back() is the latest state the caller
    // was told.
    [[nodiscard]] std::vector<zand::PluginRunUpdate> updatesFor(const zand::Uuid& request) const {
        std::vector<zand::PluginRunUpdate> updates;
        for (const auto& m : heard)
            if (m.operation == Operation::update && m.requestID == request && m.update)
                updates.push_back(*m.update);
        return updates;
    }
};

TEST_F(AutomationBusTest, SharedRunAfterReviewReportsItsEndWithTheWholeStepCount) {
    allowBoth();
    // The action ends as soon as it is executed, so the whole run finishes within the time passed
    // below.
    onExecute = [this](const zand::PluginBusMessage& m) { answer(m.requestID, Phase::succeeded); };
    const auto document = branching();
    store->save(document);
    const zand::Uuid request = invokeShared(document);
    pass(std::chrono::milliseconds(300));

    EXPECT_EQ(presented, 1) << "a run another participant started opens the panel";
    EXPECT_EQ(store->history().back().id, request) << "the run id is the router's request id";
    const auto updates = updatesFor(request);
    ASSERT_FALSE(updates.empty());
    const auto& final = updates.back();
    EXPECT_EQ(final.phase, Phase::succeeded);
    EXPECT_EQ(final.message, "Workflow completed");
    ASSERT_TRUE(final.display);
    // The total counts the nodes of the document, including the branch not taken: start, check,
    // yes and no make 4. Completed are start, check and yes, hence 3.
    EXPECT_EQ(final.display->totalSteps, 4);
    EXPECT_EQ(final.display->completedSteps, 3);
    EXPECT_EQ(final.display->title, "Shared");
    EXPECT_EQ(routerRun(request)->update.phase, Phase::succeeded);
}

TEST_F(AutomationBusTest, ProgressOfALongActionReachesTheCallerAtMostEveryFiveSeconds) {
    allowBoth();
    // No onExecute answer is set in this test, so the action stays running and only the progress
    // timing produces further updates.
    const auto document = chain({actionNode("act", "Read it", readAction())}, "Long");
    store->save(document);
    const zand::Uuid request = invokeShared(document);
    const auto atStart = updatesFor(request).size();
    ASSERT_GT(atStart, 0u);
    // The checks stand on either side of the interval: nothing new at 4.8 s, one update at 5.1 s,
    // and a second at 10.1 s.
    pass(std::chrono::milliseconds(4800));
    EXPECT_EQ(updatesFor(request).size(), atStart);
    pass(std::chrono::milliseconds(300));
    EXPECT_EQ(updatesFor(request).size(), atStart + 1);
    pass(std::chrono::seconds(5));
    EXPECT_EQ(updatesFor(request).size(), atStart + 2);
    const auto progress = updatesFor(request).back();
    EXPECT_EQ(progress.phase, Phase::running);
    EXPECT_EQ(progress.message, "Running · Read it");
    EXPECT_EQ(progress.display->step, "Read it");
    // The start node counts as a step too, so a chain with one action has 2.
    EXPECT_EQ(progress.display->totalSteps, 2);
}

TEST_F(AutomationBusTest, RefusalsReachTheCallerAsFailedUpdates) {
    allowBoth();
    const auto document = chain({actionNode("act", "Change it", changeAction())}, "Busy");
    store->save(document);
    // Kept to show that a refused request from outside does not replace what the user last read in
    // the store.
    const QString saved = store->message();

    // An "execute" naming no saved workflow: nothing runs and the store's line stays.
    const zand::Uuid stray = zand::Uuid::random();
    store->receive(zand::PluginBusMessage(
        Operation::execute, stray, zand::PluginActionAddress(AutomationStore::automationsID, "flow_gone")));
    EXPECT_TRUE(store->history().empty());
    EXPECT_EQ(store->message(), saved);

    // Busy: the user's own run holds the store.
    start(document);
    ASSERT_TRUE(store->busy());
    const zand::Uuid request = invokeShared(document);
    auto updates = updatesFor(request);
    // Updates from before the end, such as the review, are dropped. What remains must be exactly
    // one final answer.
    std::erase_if(updates, [](const auto& u) { return !zand::terminal(u.phase); });
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_EQ(updates[0].phase, Phase::failed);
    EXPECT_EQ(updates[0].message, AutomationStore::alreadyRunning);
    // No run was created for the refused request, so there are no steps or progress to show.
    EXPECT_FALSE(updates[0].display);

    // A "cancel" of another run leaves the running one alone.
    store->receive(zand::PluginBusMessage(Operation::cancel, zand::Uuid::random()));
    EXPECT_TRUE(store->busy());
    // The latest run is still the user's, waiting at the same review: neither the refused request
    // nor the foreign cancel moved it.
    EXPECT_EQ(last().steps.back().phase, zand::workflow_phase::waitingReview);
}

TEST_F(AutomationBusTest, UnknownWorkflowIsAnsweredWithItsOwnSentence) {
    // The router still offers an action whose workflow the store no longer has (a
    // registration that raced a save): the caller learns why, the store's line stays.
    const auto document = chain({}, "Kept");
    store->save(document);
    const zand::PluginRegisteredAction stale("flow_stale", "Run Stale", {}, {},
                                             zand::PluginRegisteredAction::Effect::localChange, true, 300,
                                             86400);
    // Sent under the automations participant's own id, so the router takes the action as one the
    // store offers, though no saved workflow stands behind it.
    router.receive(zand::PluginBusMessage(Operation::register_, zand::Uuid::random(), std::nullopt,
                                          zand::PluginRegistration({stale}, {})),
                   AutomationStore::automationsID, clock.now());
    const zand::PluginCatalogEntry entry({AutomationStore::automationsID, "flow_stale"}, stale);
    router.setAllowed(kCaller, entry, true);
    const QString message = store->message();
    // Invoked by hand because invokeShared() finds its entry through a saved document, and this
    // action has none.
    const zand::Uuid request = zand::Uuid::random();
    router.receive(zand::PluginBusMessage(Operation::invoke, request, entry.address), kCaller, clock.now());
    router.approve(request, clock.now());
    pump();
    // Approval succeeds at the router; the failure comes from the store, which looks for the
    // workflow only when told to execute it.
    EXPECT_EQ(routerRun(request)->update.phase, Phase::failed);
    EXPECT_EQ(routerRun(request)->update.message, AutomationStore::sharedWorkflowGone);
    EXPECT_FALSE(routerRun(request)->update.display);
    EXPECT_EQ(store->message(), message);
    EXPECT_TRUE(store->history().empty());
}

TEST_F(AutomationBusTest, CallerCancelStopsTheSharedRun) {
    allowBoth();
    const auto document = chain({reviewNode("r", "Look")}, "Wait");
    store->save(document);
    const zand::Uuid request = invokeShared(document);
    ASSERT_TRUE(store->busy());
    // The cancel carries the id of the invocation, which is also the id of the run, so it reaches
    // the right one. The store then reports the cancelled phase back to the caller.
    router.receive(zand::PluginBusMessage(Operation::cancel, request), kCaller, clock.now());
    pump();
    EXPECT_FALSE(store->busy());
    EXPECT_EQ(last().phase, zand::workflow_phase::cancelled);
    EXPECT_EQ(updatesFor(request).back().phase, Phase::cancelled);
}

TEST_F(AutomationBusTest, RegistrationHoldsTheFirst32ManualWorkflowsWithCutTitles) {
    const std::string title80(80, 'T');
    auto first = chain({}, title80);
    store->save(first);
    zand::WorkflowDocument eventOnly = chain({}, "Watcher");
    // Turning the start node into an event start makes this a watcher, which is not offered to
    // other participants as an action.
    eventOnly.nodes[0].data.kind = Kind::event;
    store->save(eventOnly);
    const auto entry = sharedEntry(first);
    ASSERT_TRUE(entry);
    // The prefix takes 4 characters, so 76 of the 80 title characters fit and the whole stays at
    // 80.
    EXPECT_EQ(entry->action->title, "Run " + std::string(76, 'T'));
    EXPECT_EQ(entry->action->effect, zand::PluginRegisteredAction::Effect::localChange);
    EXPECT_EQ(entry->action->completionTimeoutSeconds, 86400);
    EXPECT_FALSE(sharedEntry(eventOnly));

    // Moving a node changes only the 16 hash characters.
    auto moved = first;
    // The changed copy is never saved; the id is computed from the document alone.
    moved.nodes[0].position.x += 10;
    const auto before = AutomationStore::actionID(first);
    const auto after = AutomationStore::actionID(moved);
    EXPECT_NE(before, after);
    // The stable part is "flow_" (5), the workflow's id as 32 hex digits and "_" (1), together 38
    // characters.
    EXPECT_EQ(before.substr(0, 38), after.substr(0, 38));
}

TEST_F(AutomationBusTest, ActionIDOfAFixtureDocumentStaysFixed) {
    // A change of the JSON writer would orphan every grant callers hold for it.
    const zand::WorkflowDocument document(*zand::Uuid::parse("5B1D6A2E-0C7F-4C1B-9D3A-2E8F6B7C9A10"),
                                          "Morning/Run", {startNode()}, {});
    // The middle part is the workflow's id in lower case without its hyphens; the last 16
    // characters depend on the content.
    EXPECT_EQ(AutomationStore::actionID(document), "flow_5b1d6a2e0c7f4c1b9d3a2e8f6b7c9a10_2a53dd9a86f27be2");
}

TEST_F(AutomationBusTest, OtherOperationsChangeNothing) {
    store->save(chain({}, "Kept"));
    const QString message = store->message();
    std::size_t deliveries = 0;
    // Replaces the fixture's delivery with a counter, so whatever the store sends in answer shows
    // up in it.
    router.setDeliver([&](const std::string&, const zand::PluginBusMessage&) { ++deliveries; });
    for (const auto operation :
         {Operation::register_, Operation::discover, Operation::catalog, Operation::invoke, Operation::update,
          Operation::subscribe, Operation::unsubscribe, Operation::publish, Operation::failure}) {
        // Inside the loop `message` is the bus message and hides the text saved above, which the
        // check after the loop compares. Each message names the notice address and carries a text,
        // yet no notice may appear.
        const zand::PluginBusMessage message(
            operation, zand::Uuid::random(),
            zand::PluginActionAddress(AutomationStore::utilitiesID, "notice"), std::nullopt, std::nullopt,
            zand::PluginValues{{"message", text("x")}});
        // Both entry points get every message, as each must ignore these operations by itself.
        store->receive(message);
        store->utility(message);
    }
    EXPECT_EQ(deliveries, 0u);
    EXPECT_EQ(store->message(), message);
    EXPECT_FALSE(store->notice());
    EXPECT_TRUE(store->history().empty());
}

TEST_F(AutomationBusTest, ASecondStartSendsNothing) {
    std::size_t deliveries = 0;
    router.setDeliver([&](const std::string&, const zand::PluginBusMessage&) { ++deliveries; });
    // The fixture has already started the store. The callback fails the test if it is called, and
    // the counter shows that nothing is registered a second time.
    store->start(router, [](const std::string&, const QString&, AutomationStore::Consumer) { FAIL(); });
    EXPECT_EQ(deliveries, 0u);
}

} // namespace
} // namespace kyrozand::testing
