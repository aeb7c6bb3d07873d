// Event workflows armed on a provider's channel through the real router: what starts
// them, what is refused, and when watching stops.

#include "Automations/AutomationTestSupport.h"

#include "zand/ModuleProblem.h"

namespace kyrozand::testing {
namespace {

// An event channel whose payload schema holds one string field, "who". With the defaults it is the
// channel most tests arm; other names give a test further channels that differ only in name and
// title.
zand::PluginChannel pingChannel(std::string name = "ping", std::string title = "Ping") {
    return zand::PluginChannel(
        std::move(name), std::move(title), zand::PluginChannel::Kind::event,
        zand::PluginValueSchema({zand::PluginParameter("who", zand::PluginParameter::Kind::string, true)}));
}

// Events reach the store by two routes. publish() sends them through the router as the provider
// would, so registration and subscription count; deliver() hands them straight to the store, so a
// test can choose the request id.
class AutomationArmingTest : public AutomationFixture {
protected:
    void SetUp() override {
        AutomationFixture::SetUp();
        registerProvider({readAction(), changeAction()}, {pingChannel(), pingChannel("pong", "Pong")});
        allowChannel(pingChannel());
        allowChannel(pingChannel("pong", "Pong"));
        // Each execute request is answered at once under its own request id, so no action step
        // keeps a run open. Only a review step does that here.
        onExecute = [this](const zand::PluginBusMessage& m) { answer(m.requestID, Phase::succeeded); };
    }

    // The grant goes to the automations participant, for an entry built from the channel itself
    // with no action in it. Arming needs it: a registered channel whose grant is withdrawn is
    // refused like a workflow with no event chosen.
    void allowChannel(const zand::PluginChannel& channel) {
        router.setAllowed(AutomationStore::automationsID,
                          zand::PluginCatalogEntry({kProvider, channel.id}, std::nullopt, channel), true);
    }

    // An event start on `channel`; when its "who" is "Ada", a review step follows (so the
    // run stays busy and shows which value it started with).
    zand::WorkflowDocument eventFlow(const zand::PluginChannel& channel, std::string title = "On ping",
                                     bool withAddress = true) {
        zand::WorkflowNode::Configuration c(Kind::event, "When pinged");
        // Without the address the start still carries its channel description. Such a document can
        // be saved but not armed, which is what the refusal tests need.
        if (withAddress)
            c.address = zand::PluginActionAddress(kProvider, channel.id);
        c.channel = channel;
        zand::WorkflowNode::Configuration check(Kind::condition, "Is Ada");
        // "start" is the id of the event node below, so the condition reads the "who" value that
        // the event brought into the run.
        check.test = zand::WorkflowBinding("start", "who");
        check.comparison = "equals";
        check.expected = text("Ada");
        std::vector<zand::WorkflowNode> nodes{zand::WorkflowNode("start", c, 80, 180),
                                              zand::WorkflowNode("check", check, 200, 180),
                                              reviewNode("look", "Look")};
        // Only a "yes" edge leaves the condition. "Ada" leads on to the review step, where the run
        // waits; another value has no edge to follow and never gets there.
        std::vector<zand::WorkflowEdge> edges{{"e1", "start", "check", std::nullopt},
                                              {"e2", "check", "look", std::string("yes")}};
        auto document = zand::WorkflowDocument(zand::Uuid::random(), std::move(title), std::move(nodes),
                                               std::move(edges));
        // Each call saves a new workflow under a random id, so two calls with the same channel
        // give two workflows competing for it.
        store->save(document);
        return document;
    }

    // Returns the sentence of the refusal, or an empty string when arming worked. In that case the
    // document stays armed afterwards, which later counts must allow for.
    std::string armFailure(const zand::WorkflowDocument& document) {
        try {
            store->setArmed(document, true);
        } catch (const zand::ModuleProblem& problem) {
            return problem.what();
        }
        return {};
    }

    void publish(const std::string& channel, const std::string& who, std::optional<double> lifetime = {}) {
        router.receive(zand::PluginBusMessage(Operation::publish, zand::Uuid::random(),
                                              zand::PluginActionAddress(kProvider, channel), std::nullopt,
                                              std::nullopt, zand::PluginValues{{"who", text(who)}},
                                              std::nullopt, lifetime),
                       kProvider, clock.now());
        pump();
    }

    // The value is fixed to "Ada", so a run started this way stops at the review step and keeps
    // the store busy.
    void deliver(const zand::Uuid& request, const std::string& channel = "ping") {
        store->receive(zand::PluginBusMessage(Operation::event, request,
                                              zand::PluginActionAddress(kProvider, channel), std::nullopt,
                                              std::nullopt, zand::PluginValues{{"who", text("Ada")}}));
        pump();
    }

    // History includes the run still in progress, so a run waiting at its review already counts.
    [[nodiscard]] std::size_t runs() const { return store->history().size(); }
};

TEST_F(AutomationArmingTest, PublishedEventStartsTheArmedWorkflowWithItsValues) {
    const auto flow = eventFlow(pingChannel());
    store->setArmed(flow, true);
    ASSERT_EQ(store->subscriptions().size(), 1u);
    publish("ping", "Ada");

    ASSERT_EQ(runs(), 1u);
    EXPECT_EQ(last().workflowID, flow.id);
    EXPECT_EQ(presented, 1) << "a run started by an event opens the panel";
    ASSERT_FALSE(last().steps.empty());
    EXPECT_EQ(last().steps.back().title, "Look") << "the event's values reached the run";
    EXPECT_EQ(last().steps.back().phase, zand::workflow_phase::waitingReview);

    // An event while that run waits at its checkpoint is lost, and says so.
    publish("ping", "Bob");
    EXPECT_EQ(runs(), 1u);
    EXPECT_EQ(store->message(), AutomationStore::eventDuringRun);
}

TEST_F(AutomationArmingTest, TheSameEventDeliveredTwiceStartsNothingTheSecondTime) {
    store->setArmed(eventFlow(pingChannel()), true);
    const zand::Uuid request = zand::Uuid::random();
    // This run has nothing to do with the channel. It only keeps the store busy, so that the first
    // delivery cannot start the armed workflow.
    store->run(chain({reviewNode("hold", "Hold")}), false, {}, false, {}, zand::Uuid::random());
    pump();
    deliver(request); // during a run: lost, but remembered
    store->cancel();
    pass(std::chrono::milliseconds(200));
    // The store must be idle again here. Otherwise the repeated event could be dropped because of
    // the run and not because its id is known.
    ASSERT_FALSE(store->busy());
    const std::size_t before = runs();
    deliver(request);
    EXPECT_EQ(runs(), before);
    // A fresh id starts a run, which shows that the workflow was still armed and that the repeated
    // id alone held the earlier delivery back.
    deliver(zand::Uuid::random());
    EXPECT_EQ(runs(), before + 1);
}

TEST_F(AutomationArmingTest, ArmingChecksRunInOrderAndEachSaysWhy) {
    // 32 armed workflows on distinct channels are not available here, so the count is
    // reached with workflows the user armed before their channel list shrank.
    const auto first = eventFlow(pingChannel());
    const auto same = eventFlow(pingChannel(), "Also on ping");
    const auto noAddress = eventFlow(pingChannel(), "No channel", false);
    const auto manual = chain({reviewNode("r", "R")}, "Manual");
    store->save(manual);
    // This start is complete, with both address and channel, but the provider never registered
    // "missing".
    zand::WorkflowNode::Configuration gone(Kind::event, "Gone");
    gone.address = zand::PluginActionAddress(kProvider, "missing");
    gone.channel = pingChannel("missing", "Missing");
    const zand::WorkflowDocument unknown(zand::Uuid::random(), "Unknown",
                                         {zand::WorkflowNode("start", gone, 0, 0)}, {});
    store->save(unknown);

    store->setArmed(first, true);
    // One channel serves one armed workflow at a time. `first` holds "ping", so a second workflow
    // on it is refused although it is otherwise fit to be armed.
    EXPECT_EQ(armFailure(same), AutomationStore::channelTaken);
    EXPECT_FALSE(armFailure(noAddress).empty());
    EXPECT_EQ(armFailure(manual), AutomationStore::chooseEvent);
    EXPECT_FALSE(armFailure(unknown).empty());
    EXPECT_NE(armFailure(unknown), AutomationStore::chooseEvent) << "the validation sentence comes first";

    // Only the grant is withdrawn; "pong" stays registered.
    router.setAllowed(
        AutomationStore::automationsID,
        zand::PluginCatalogEntry({kProvider, "pong"}, std::nullopt, pingChannel("pong", "Pong")), false);
    EXPECT_EQ(armFailure(eventFlow(pingChannel("pong", "Pong"))), AutomationStore::chooseEvent);

    // Disarming gives the channel back, so the workflow refused above can now take it. That
    // successful armFailure() call is what leaves one workflow armed at the end.
    store->setArmed(first, false);
    EXPECT_TRUE(store->subscriptions().empty());
    EXPECT_EQ(armFailure(same), "");
    EXPECT_EQ(store->armed().size(), 1u);
}

TEST_F(AutomationArmingTest, ThirtyThirdArmedWorkflowIsRefusedButReArmingOneIsNot) {
    std::vector<zand::PluginChannel> channels;
    // Each workflow needs a channel of its own, as a shared one would be refused before the count
    // reached 32.
    for (int i = 0; i < 32; ++i)
        channels.push_back(pingChannel("c" + std::to_string(i), "C" + std::to_string(i)));
    registerProvider({}, channels);
    std::vector<zand::WorkflowDocument> flows;
    for (const auto& channel : channels) {
        allowChannel(channel);
        flows.push_back(eventFlow(channel, "On " + channel.id));
        store->setArmed(flows.back(), true);
    }
    EXPECT_EQ(store->armed().size(), 32u);
    EXPECT_EQ(store->subscriptions().size(), 32u);
    EXPECT_EQ(armFailure(flows.front()), "") << "re-arming an armed workflow skips the count";
    // The document also lacks an address, which is a reason for refusal by itself. Getting the
    // sentence about the count shows which check ran first.
    EXPECT_EQ(armFailure(eventFlow(pingChannel(), "Thirty-third", false)), AutomationStore::tooManyArmed)
        << "the count comes before every other check";

    // Saving an armed workflow disarms it and drops its channel.
    store->save(flows.front());
    EXPECT_EQ(store->armed().size(), 31u);
    EXPECT_EQ(store->subscriptions().size(), 31u);
}

TEST_F(AutomationArmingTest, ChannelReRegisteredWithAnotherTitleStopsWatching) {
    const auto flow = eventFlow(pingChannel());
    store->setArmed(flow, true);
    const QString before = store->message();
    // "ping" comes back unchanged beside a new channel, so the catalog differs but the entry being
    // watched does not.
    registerProvider({readAction(), changeAction()},
                     {pingChannel(), pingChannel("pong", "Pong"), pingChannel("extra", "Extra")});
    EXPECT_EQ(store->armed().size(), 1u) << "a catalog that changes nothing for it keeps it armed";
    EXPECT_EQ(store->message(), before);

    // The id is the same and only the title differs. That is enough to end the watch, since the
    // workflow was armed for the channel as described before.
    registerProvider({readAction(), changeAction()}, {pingChannel("ping", "Ping again")});
    EXPECT_TRUE(store->armed().empty());
    EXPECT_TRUE(store->subscriptions().empty());
    EXPECT_EQ(store->message(), AutomationStore::watchingStopped);
    publish("ping", "Ada");
    EXPECT_EQ(runs(), 0u);
}

TEST_F(AutomationArmingTest, ReachingTheEventLimitDisarmsEverythingVisibly) {
    const auto flow = eventFlow(pingChannel());
    store->setArmed(flow, true);
    // With a run held open, the events below are counted without starting runs of their own.
    store->run(chain({reviewNode("hold", "Hold")}), false, {}, false, {}, zand::Uuid::random());
    pump();
    ASSERT_TRUE(store->busy());
    // Starting at 1 sends one event fewer than the limit: a limit of 4 would give three here, and
    // deliver() would bring the fourth.
    for (std::size_t i = 1; i < AutomationStore::maximumEvents; ++i)
        store->receive(zand::PluginBusMessage(Operation::event, zand::Uuid::random(),
                                              zand::PluginActionAddress(kProvider, "ping")));
    EXPECT_EQ(store->armed().size(), 1u);
    deliver(zand::Uuid::random());
    EXPECT_EQ(store->eventCount(), AutomationStore::maximumEvents);
    EXPECT_TRUE(store->armed().empty());
    EXPECT_TRUE(store->subscriptions().empty());
    EXPECT_EQ(store->message(), AutomationStore::eventLimit);
    // The limit outlasts the disarming: arming the same workflow again is refused with the same
    // sentence.
    EXPECT_EQ(armFailure(flow), AutomationStore::eventLimit);
}

} // namespace
} // namespace kyrozand::testing
