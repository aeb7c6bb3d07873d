// Built-in participants answer inside the delivery, so `deliver` and `changed` call
// straight back into the router. These run under the sanitizers too, where a
// reference kept across such a call shows up as a use after free.

#include "RouterTestSupport.h"

using namespace routertest;

// The read_workspace action runs as soon as it is invoked, while edit waits for approve, so the
// two reach execute by different paths. Both callers hold the channel grant, which the event test
// needs for its two subscribers.
class ReentrancyTest : public RouterTest {
protected:
    void SetUp() override {
        RouterTest::SetUp();
        provider("local.kyrozand.workspace", {action("read_workspace"), action("edit", Effect::localChange)},
                 {channel("state")});
        connect("a.caller");
        grant("a.caller", "local.kyrozand.workspace", "read_workspace");
        grant("a.caller", "local.kyrozand.workspace", "edit");
        grant("a.caller", "local.kyrozand.workspace", "state", true);
        connect("b.caller");
        grant("b.caller", "local.kyrozand.workspace", "state", true);
        clear();
    }

    static constexpr const char* service = "local.kyrozand.workspace";
};

// The nested update ends the run before the delivery of execute returns, so invoke must not go on
// with the run as it was before. The assertion straight after invoke holds only because the answer
// came inside it.
TEST_F(ReentrancyTest, ProviderAnswersInsideExecute) {
    onDeliver = [&](const std::string& to, const PluginBusMessage& m) {
        if (to == service && m.operation == Operation::execute)
            update(service, m.requestID, PluginRunUpdate(Phase::succeeded, std::nullopt, "", {}));
    };
    // Many runs, so that `runs` grows and trims while deliveries are under way.
    for (int i = 0; i < 200; ++i) {
        if (i % 30 == 0)
            advance(1);
        const Uuid id = invoke("a.caller", service, "read_workspace");
        ASSERT_EQ(phaseOf(id), Phase::succeeded) << i;
    }
    std::vector<Phase> phases;
    for (const auto& m : to("a.caller"))
        if (m.operation == Operation::update)
            phases.push_back(m.update->phase);
    // Two updates for each of 200 runs, running and then succeeded, make 400. The ASSERT stops the
    // test before a shorter list is indexed.
    ASSERT_EQ(phases.size(), 400u);
    EXPECT_EQ(phases[0], Phase::running);
    EXPECT_EQ(phases[1], Phase::succeeded);
    EXPECT_LE(router->runs().size(), 128u);
    EXPECT_EQ(router->history().back().phase, Phase::succeeded);
}

// The caller hears running before the provider gets execute, and its cancel lands in between. The
// router has to look at the run again after telling the caller, or the provider would execute a
// cancelled request.
TEST_F(ReentrancyTest, CallerThatCancelsWhileToldIsNotExecuted) {
    onDeliver = [&](const std::string& to, const PluginBusMessage& m) {
        // Testing for running keeps the cancelling update, which the nested cancel sends to the
        // same caller, from starting another cancel.
        if (to == "a.caller" && m.operation == Operation::update && m.update->phase == Phase::running)
            send("a.caller", PluginBusMessage(Operation::cancel, m.requestID));
    };
    const Uuid id = invoke("a.caller", service, "read_workspace");
    EXPECT_EQ(phaseOf(id), Phase::cancelling);
    EXPECT_EQ(operationsTo(service), std::vector{Operation::cancel}) << "no execute after the cancel";
    // The history keeps the newest phase, not the one being told when the caller acted.
    EXPECT_EQ(router->history().back().id, id);
    EXPECT_EQ(router->history().back().phase, Phase::cancelling);

    // An edit is still waiting after invoke, so here the running update, and with it the cancel,
    // comes inside approve.
    const Uuid reviewed = invoke("a.caller", service, "edit");
    clear();
    router->approve(reviewed, now);
    EXPECT_EQ(phaseOf(reviewed), Phase::cancelling);
    EXPECT_EQ(operationsTo(service), std::vector{Operation::cancel});
}

TEST_F(ReentrancyTest, CallerThatLeavesWhileToldEndsCleanly) {
    onDeliver = [&](const std::string& to, const PluginBusMessage& m) {
        if (to == "a.caller" && m.operation == Operation::update && m.update->phase == Phase::running)
            router->disconnect("a.caller");
    };
    const Uuid id = invoke("a.caller", service, "read_workspace");
    EXPECT_EQ(phaseOf(id), Phase::interrupted);
    EXPECT_EQ(router->history().back().phase, Phase::interrupted);
    EXPECT_FALSE(router->peer("a.caller"));
    EXPECT_TRUE(
        std::ranges::none_of(to(service), [](const auto& m) { return m.operation == Operation::execute; }));
}

// The first subscriber to hear the event removes the other's connection and its own subscription,
// so the subscribers change while the event is still going out. The outcome is the same whichever
// caller is served first.
TEST_F(ReentrancyTest, SubscribersLeavingDuringAnEvent) {
    send("a.caller",
         PluginBusMessage(Operation::subscribe, Uuid::random(), PluginActionAddress(service, "state")));
    send("b.caller",
         PluginBusMessage(Operation::subscribe, Uuid::random(), PluginActionAddress(service, "state")));
    int events = 0;
    onDeliver = [&](const std::string& to, const PluginBusMessage& m) {
        if (m.operation != Operation::event)
            return;
        ++events;
        // Whoever hears first takes the other one away and re-subscribes itself.
        router->disconnect(to == "a.caller" ? "b.caller" : "a.caller");
        send(to,
             PluginBusMessage(Operation::unsubscribe, Uuid::random(), PluginActionAddress(service, "state")));
    };
    send(service,
         PluginBusMessage(Operation::publish, Uuid::random(), PluginActionAddress(service, "state")));
    EXPECT_EQ(events, 1) << "a subscriber that left gets nothing more";
}

// Registering with 90 ends the runs and tells the provider to cancel. The first cancel starts a
// nested registration with 60, which finishes before the outer one goes on, and the outer one must
// then leave the newer entry alone.
TEST_F(ReentrancyTest, ProviderReregistersWhileItsRunsAreEnded) {
    int reregistrations = 0;
    onDeliver = [&](const std::string& to, const PluginBusMessage& m) {
        // The counter lets only the first cancel register again, so the cancels after it cannot
        // nest further.
        if (to == service && m.operation == Operation::cancel && reregistrations++ == 0)
            registerAs(service, {action("read_workspace", Effect::readOnly, true, 60)});
    };
    const Uuid first = invoke("a.caller", service, "read_workspace");
    const Uuid second = invoke("a.caller", service, "read_workspace");
    registerAs(service, {action("read_workspace", Effect::readOnly, true, 90)});
    EXPECT_EQ(phaseOf(first), Phase::interrupted);
    EXPECT_EQ(phaseOf(second), Phase::interrupted);
    ASSERT_EQ(router->peer(service)->registration.actions.size(), 1u);
    EXPECT_EQ(router->peer(service)->registration.actions[0].timeoutSeconds, 60)
        << "the registration sent while the provider was told came later and stands";
}

TEST_F(ReentrancyTest, CallbacksReplacedFromInsideACallback) {
    int later = 0;
    // The first delivery is the running update to the caller, and it replaces the callback that is
    // still being run. The execute that follows in the same invoke must reach the new one.
    onDeliver = [&](const std::string&, const PluginBusMessage&) {
        router->setDeliver([&](const std::string&, const PluginBusMessage&) { ++later; });
        router->setChanged(nullptr);
    };
    onChanged = [&] { router->tick(now); };
    invoke("a.caller", service, "read_workspace");
    EXPECT_GE(later, 1) << "the execute went to the new callback";
}

TEST_F(ReentrancyTest, ChangedMayReadAndCallTheRouter) {
    std::size_t seen = 0;
    // The tick finds nothing due at this time and so reports no change; if it did, changed would
    // call itself without end.
    onChanged = [&] {
        seen = router->runs().size();
        router->tick(now);
        (void)router->exported();
    };
    const Uuid id = invoke("a.caller", service, "edit");
    // Set only inside the callback, so 1 shows that changed was called and that the run was
    // already listed by then.
    EXPECT_EQ(seen, 1u);
    router->cancel(id, now);
    EXPECT_EQ(phaseOf(id), Phase::cancelled);
}
