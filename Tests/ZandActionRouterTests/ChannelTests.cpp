// Subscriptions, publications and retained channel state.

#include <cmath>
#include <limits>

#include "RouterTestSupport.h"

using namespace routertest;
using Kind = PluginParameter::Kind;

// Shared setting for the channel tests: tools.player offers the state channel volume, whose level
// must lie between 0 and 100, and the event channel beat. a.caller holds grants for both, so a
// refusal in a test comes from what the test itself changes.
class ChannelTest : public RouterTest {
protected:
    // The base class has to set up first, since the router is used right after it. The final clear
    // drops the traffic of connecting and granting, so tests count only their own messages.
    void SetUp() override {
        RouterTest::SetUp();
        PluginValueSchema schema({PluginParameter("level", Kind::number, false, 0.0, 100.0)});
        provider("tools.player", {action("play")},
                 {channel("volume", PluginChannel::Kind::state, schema),
                  channel("beat", PluginChannel::Kind::event)});
        connect("a.caller");
        grant("a.caller", "tools.player", "volume", true);
        grant("a.caller", "tools.player", "beat", true);
        clear();
    }

    // Sends unsubscribe as well when op says so, because the two messages differ only in their
    // operation.
    void subscribe(const std::string& from, const std::string& owner, const std::string& name,
                   Operation op = Operation::subscribe) {
        send(from, PluginBusMessage(op, Uuid::random(), PluginActionAddress(owner, name)));
    }

    // Publishes as tools.player and returns the request ID, which subscribers find again in the
    // event. The default level of 5 suits volume; for beat the tests pass no values. Without a
    // lifetime the field stays unset and the router picks one.
    Uuid publish(const std::string& name, std::optional<double> lifetime = std::nullopt,
                 std::optional<PluginValues> values = PluginValues{{"level", PluginValue::number(5)}}) {
        const Uuid id = Uuid::random();
        PluginBusMessage m(Operation::publish, id, PluginActionAddress("tools.player", name), std::nullopt,
                           std::nullopt, std::move(values));
        m.lifetime = lifetime;
        send("tools.player", m);
        return id;
    }
};

// Follows one state from publication to removal: 30 seconds by default, handed over with the time
// it has left, then withheld once expired and finally dropped by a tick.
TEST_F(ChannelTest, StateIsRetainedAndHandedToNewSubscribers) {
    subscribe("a.caller", "tools.player", "volume");
    EXPECT_TRUE(sent.empty()) << "nothing to hand over yet, and no reply";
    const Uuid id = publish("volume");
    ASSERT_EQ(to("a.caller").size(), 1u);
    const auto event = to("a.caller")[0];
    // The event carries the publisher's request ID, and a lifetime of 30 although none was given.
    EXPECT_EQ(event, PluginBusMessage(Operation::event, id, PluginActionAddress("tools.player", "volume"),
                                      std::nullopt, std::nullopt,
                                      PluginValues{{"level", PluginValue::number(5)}}, std::nullopt, 30.0));
    EXPECT_EQ(changes, 0);

    advance(10);
    clear();
    subscribe("a.caller", "tools.player", "volume");
    subscribe("a.caller", "tools.player", "volume");
    ASSERT_EQ(to("a.caller").size(), 2u) << "handed over on every subscribe";
    // 30 seconds less the 10 that have passed.
    EXPECT_DOUBLE_EQ(*to("a.caller")[1].lifetime, 20.0);
    EXPECT_EQ(router->subscriptionNames("a.caller").size(), 1u);

    // At its expiry it is no longer handed over, and the next tick drops it.
    advance(20);
    clear();
    // 10 and 20 seconds add up to exactly 30, so the expiry moment itself already counts as
    // expired. Subscribing only withholds the state; it stays stored until the tick.
    subscribe("a.caller", "tools.player", "volume");
    EXPECT_TRUE(sent.empty());
    EXPECT_TRUE(router->retainedState({"tools.player", "volume"}));
    router->tick(now);
    EXPECT_FALSE(router->retainedState({"tools.player", "volume"}));
}

// The first beat is published before anyone follows the channel and is lost to later subscribers.
// Only the second one arrives, with no lifetime, and with an empty set of values in place of the
// missing one.
TEST_F(ChannelTest, EventChannelsRetainNothing) {
    publish("beat", std::nullopt, std::nullopt);
    subscribe("a.caller", "tools.player", "beat");
    EXPECT_TRUE(sent.empty());
    const Uuid id = publish("beat", std::nullopt, std::nullopt);
    ASSERT_EQ(to("a.caller").size(), 1u);
    EXPECT_EQ(to("a.caller")[0],
              PluginBusMessage(Operation::event, id, PluginActionAddress("tools.player", "beat"),
                               std::nullopt, std::nullopt, PluginValues{}));
}

// Lifetimes from 1 to 300 seconds are accepted, both ends included, and the same limits hold for
// event channels although these retain nothing.
TEST_F(ChannelTest, Lifetimes) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    for (const std::string name : {"volume", "beat"}) {
        const auto values = name == "volume"
                                ? std::optional<PluginValues>(PluginValues{{"level", PluginValue::number(5)}})
                                : std::nullopt;
        for (double accepted : {1.0, 300.0}) {
            clear();
            publish(name, accepted, values);
            EXPECT_EQ(failureTo("tools.player"), "") << name << " " << accepted;
        }
        // NaN is in the list because it compares false with every number, so a check written only
        // as "below 1 or above 300" would let it pass.
        for (double refused : {0.0, 0.5, 300.5, -1.0, nan, inf}) {
            clear();
            publish(name, refused, values);
            EXPECT_EQ(failureTo("tools.player"), "Invalid state lifetime.") << name << " " << refused;
        }
    }
    // 300 was the last accepted lifetime for volume and the clock has not moved, so any other
    // expiry would mean that a refused publication had replaced the state.
    EXPECT_EQ(router->retainedState({"tools.player", "volume"})->expires, monotonicAfter(now.monotonic, 300))
        << "refused publications leave the retained state alone";
}

// Ownership and kind are settled with one sentence for all three wrong addresses. Only a
// publication to the sender's own channel gets as far as the schema, where 101 exceeds the limit
// of 100.
TEST_F(ChannelTest, PublishRefusals) {
    struct Case {
        const char* what;
        std::optional<PluginActionAddress> address;
        std::optional<PluginValues> values;
        std::string sentence;
    } cases[] = {
        {"no address", std::nullopt, std::nullopt, "Channel does not belong to this publisher."},
        {"another participant's channel", PluginActionAddress("a.caller", "volume"), std::nullopt,
         "Channel does not belong to this publisher."},
        {"an action, not a channel", PluginActionAddress("tools.player", "play"), std::nullopt,
         "Channel does not belong to this publisher."},
        {"values outside the schema", PluginActionAddress("tools.player", "volume"),
         PluginValues{{"level", PluginValue::number(101)}}, "Number is outside its limits."},
    };
    for (const auto& c : cases) {
        clear();
        send("tools.player", PluginBusMessage(Operation::publish, uuidFor(3), c.address, std::nullopt,
                                              std::nullopt, c.values));
        EXPECT_EQ(failureTo("tools.player"), c.sentence) << c.what;
    }
    EXPECT_FALSE(router->retainedState({"tools.player", "volume"}));
}

// A participant may follow 32 channels. The limit counts distinct channels, so the 33rd is refused
// while subscribing again to one of the 32 is not.
TEST_F(ChannelTest, SubscriptionLimitsAndAccess) {
    std::vector<PluginChannel> many;
    for (int i = 0; i < 32; ++i)
        many.push_back(channel("c" + std::to_string(i)));
    provider("b.many", {}, many);
    for (int i = 0; i < 32; ++i)
        grant("a.caller", "b.many", "c" + std::to_string(i), true);
    for (int i = 0; i < 32; ++i)
        subscribe("a.caller", "b.many", "c" + std::to_string(i));
    advance(1);
    EXPECT_EQ(failureTo("a.caller"), "");
    // The fixture has granted volume, so only the number of subscriptions can be the reason for
    // this refusal.
    subscribe("a.caller", "tools.player", "volume");
    EXPECT_EQ(failureTo("a.caller"), "Too many subscriptions.");
    clear();
    subscribe("a.caller", "b.many", "c7");
    EXPECT_EQ(failureTo("a.caller"), "");

    // Unsubscribing from a channel never followed is fine; from one that is not
    // usable it is refused.
    subscribe("a.caller", "tools.player", "beat", Operation::unsubscribe);
    EXPECT_EQ(failureTo("a.caller"), "");
    subscribe("a.caller", "b.many", "c7", Operation::unsubscribe);
    // 32 less c7; the unsubscribe from beat removed nothing.
    EXPECT_EQ(router->subscriptionNames("a.caller").size(), 31u);
    // An action, an unknown name and an absent owner all get the same answer, for unsubscribing as
    // for subscribing.
    for (const auto& [owner, name] : std::vector<std::pair<std::string, std::string>>{
             {"tools.player", "play"}, {"tools.player", "nothing"}, {"c.absent", "x"}}) {
        for (Operation op : {Operation::subscribe, Operation::unsubscribe}) {
            clear();
            subscribe("a.caller", owner, name, op);
            EXPECT_EQ(failureTo("a.caller"), "Channel unavailable or access not granted.")
                << owner << "/" << name;
        }
    }
}

// Access is checked when subscribing and again after the owner changes. The owner follows its own
// channel without a grant, and the outsider, refused at the start, receives nothing.
TEST_F(ChannelTest, OnlySubscribersThatMayUseTheChannelGetEvents) {
    subscribe("tools.player", "tools.player", "volume");
    subscribe("a.caller", "tools.player", "volume");
    connect("c.outsider");
    clear();
    subscribe("c.outsider", "tools.player", "volume");
    EXPECT_EQ(failureTo("c.outsider"), "Channel unavailable or access not granted.");

    clear();
    publish("volume");
    EXPECT_EQ(operationsTo("tools.player"), std::vector{Operation::event}) << "the owner gets its own events";
    EXPECT_EQ(operationsTo("a.caller"), std::vector{Operation::event});
    EXPECT_TRUE(to("c.outsider").empty());

    // The owner reconnects under another fingerprint: the caller's grant no longer
    // matches, its events stop, and the next registration prunes its set.
    router->connect("tools.player", "fp-other", Uuid::random());
    EXPECT_TRUE(router->subscriptionNames("a.caller").empty()) << "the owner's leaving removed it";
    // The definitions are the same as before, which leaves the new fingerprint as the only reason
    // for the refusal that follows.
    registerAs("tools.player", {action("play")},
               {channel("volume", PluginChannel::Kind::state,
                        PluginValueSchema({PluginParameter("level", Kind::number, false, 0.0, 100.0)})),
                channel("beat", PluginChannel::Kind::event)});
    clear();
    subscribe("a.caller", "tools.player", "volume");
    EXPECT_EQ(failureTo("a.caller"), "Channel unavailable or access not granted.");
}

TEST_F(ChannelTest, StaleGrantStopsEventsUntilPruned) {
    subscribe("a.caller", "tools.player", "volume");
    subscribe("a.caller", "tools.player", "beat");
    // Changing the channel's title makes the grant stop matching; the registration
    // change prunes the set at once.
    registerAs("tools.player", {action("play")},
               {PluginChannel("volume", "Loudness", PluginChannel::Kind::state,
                              PluginValueSchema({PluginParameter("level", Kind::number, false, 0.0, 100.0)})),
                channel("beat", PluginChannel::Kind::event)});
    // The entry for beat is unchanged, so its grant still matches and the subscription survives;
    // only volume is pruned.
    EXPECT_EQ(router->subscriptionNames("a.caller"), std::set<std::string>{"tools.player/beat"});
    clear();
    publish("volume");
    EXPECT_TRUE(to("a.caller").empty());
}

// Registers volume exactly as before and adds only the action stop, yet the retained state goes,
// because a changed registration drops the states of the whole provider.
TEST_F(ChannelTest, RegistrationChangeDropsRetainedStates) {
    publish("volume");
    registerAs("tools.player", {action("play"), action("stop")},
               {channel("volume", PluginChannel::Kind::state,
                        PluginValueSchema({PluginParameter("level", Kind::number, false, 0.0, 100.0)})),
                channel("beat", PluginChannel::Kind::event)});
    EXPECT_FALSE(router->retainedState({"tools.player", "volume"})) << "even with the channel unchanged";
    clear();
    subscribe("a.caller", "tools.player", "volume");
    // An empty list shows two things: no state was handed over, and the subscription was not
    // refused, since a refusal would have been sent as a message.
    EXPECT_TRUE(sent.empty());
}
