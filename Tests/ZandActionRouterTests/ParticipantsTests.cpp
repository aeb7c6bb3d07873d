// Connections, the common frame of every message, registrations and catalogs.

#include "RouterTestSupport.h"

using namespace routertest;

namespace {

// The entries of each catalog sent to `id`, one list per catalog, checking the
// framing: an empty opening page, one entry per page, a closing page.
std::vector<std::vector<PluginCatalogEntry>> catalogsOf(const std::vector<PluginBusMessage>& messages) {
    // The id in `open` is the state of the walk. While it is empty, the next catalog page must
    // open a new catalog; while it is set, pages belong to that catalog until the closing one
    // clears it. Other operations in between are skipped.
    std::vector<std::vector<PluginCatalogEntry>> catalogs;
    std::optional<Uuid> open;
    for (const auto& m : messages) {
        if (m.operation != Operation::catalog)
            continue;
        if (!open) {
            EXPECT_TRUE(m.catalog && m.catalog->empty() && !m.complete);
            open = m.requestID;
            catalogs.emplace_back();
            continue;
        }
        // All pages of one catalog share the request id of its opening page, so pages of two
        // catalogs may not be mixed.
        EXPECT_EQ(m.requestID, *open);
        if (m.complete == true) {
            EXPECT_FALSE(m.catalog);
            open.reset();
            continue;
        }
        EXPECT_TRUE(m.catalog && m.catalog->size() == 1u);
        // A failed EXPECT does not stop the function, so the page is checked again before front()
        // is called on it.
        if (m.catalog && !m.catalog->empty())
            catalogs.back().push_back(m.catalog->front());
    }
    EXPECT_FALSE(open) << "a catalog was not closed";
    return catalogs;
}

// The suffix keeps an action and a channel apart when they have the same owner and name.
std::vector<std::string> names(const std::vector<PluginCatalogEntry>& entries) {
    std::vector<std::string> out;
    for (const auto& e : entries)
        out.push_back(e.address.key() + (e.channel ? "#channel" : ""));
    return out;
}

} // namespace

TEST_F(RouterTest, DiscoverSendsOnlyWhatTheParticipantMayUse) {
    connect("a.caller");
    clear();
    send("a.caller", PluginBusMessage(Operation::discover, uuidFor(1)));
    // With nothing to use, the answer is just the opening and the closing page, which reads back
    // as one catalog without entries.
    ASSERT_EQ(to("a.caller").size(), 2u);
    EXPECT_EQ(to("a.caller")[0].requestID, uuidFor(1));
    EXPECT_EQ(catalogsOf(to("a.caller")), std::vector<std::vector<PluginCatalogEntry>>{{}});
    EXPECT_EQ(changes, 0);

    provider("tools.player", {action("play"), action("stop"), action("seek")}, {channel("track")});
    provider("b.other", {action("run")});
    send("tools.player", PluginBusMessage(Operation::discover, uuidFor(2)));
    // Three actions and one channel make four entry pages, plus the opening and the closing page.
    // The action of b.other is missing because it was not granted.
    EXPECT_EQ(to("tools.player").size(), 6u);
    EXPECT_EQ(names(catalogsOf(to("tools.player")).at(0)),
              (std::vector<std::string>{"tools.player/play", "tools.player/stop", "tools.player/seek",
                                        "tools.player/track#channel"}));
    // A discover request is answered to its sender alone, unlike the broadcast that follows a
    // registration.
    EXPECT_TRUE(to("a.caller").empty());
}

TEST_F(RouterTest, ConnectingAgainEndsTheOldConnection) {
    provider("tools.player", {action("play"), action("edit", Effect::localChange)}, {channel("track")});
    connect("a.caller");
    grant("a.caller", "tools.player", "play");
    grant("a.caller", "tools.player", "edit");
    grant("a.caller", "tools.player", "track", true);
    send("a.caller", PluginBusMessage(Operation::subscribe, Uuid::random(),
                                      PluginActionAddress("tools.player", "track")));
    // The provider publishes so that a retained state exists, which the caller's reconnection must
    // leave alone.
    send("tools.player",
         PluginBusMessage(Operation::publish, Uuid::random(), PluginActionAddress("tools.player", "track")));
    const Uuid running = invoke("a.caller", "tools.player", "play");
    const Uuid waiting = invoke("a.caller", "tools.player", "edit");
    // With the subscription and the two invocations this makes 63 messages in the caller's window,
    // one short of the limit of 64.
    for (int i = 0; i < 60; ++i)
        send("a.caller", PluginBusMessage(Operation::discover, Uuid::random()));
    clear();

    connect("a.caller");
    EXPECT_EQ(changes, 4) << "each ended run, the disconnection and the connection";
    for (const Uuid& id : {running, waiting}) {
        EXPECT_EQ(phaseOf(id), Phase::interrupted);
        EXPECT_EQ(messageOf(id), "Connection ended. Outcome may be unknown; nothing was retried.");
    }
    // The provider is asked to stop only the run it was executing.
    std::vector<Uuid> cancels;
    for (const auto& m : to("tools.player"))
        if (m.operation == Operation::cancel)
            cancels.push_back(m.requestID);
    EXPECT_EQ(cancels, std::vector<Uuid>{running});
    // Subscriptions end with the connection, so the caller has to subscribe again after coming
    // back.
    EXPECT_TRUE(router->subscriptionNames("a.caller").empty());
    EXPECT_TRUE(router->retainedState({"tools.player", "track"}))
        << "the caller's leaving keeps others' states";
    EXPECT_EQ(catalogsOf(to("tools.player")).size(), 1u) << "catalogs were broadcast";

    // A fresh rate window and a fresh set of accepted request ids.
    clear();
    // All 64 messages pass only if the count of the old connection is gone. The clock has not been
    // moved in between, so time did not open this window.
    for (int i = 0; i < 64; ++i)
        send("a.caller", PluginBusMessage(Operation::discover, Uuid::random()));
    EXPECT_EQ(failureTo("a.caller"), "");
    EXPECT_EQ(router->peer("a.caller")->registration, PluginRegistration());
}

TEST_F(RouterTest, DisconnectingEndsRunsOnBothSides) {
    provider("tools.player", {action("play"), action("edit", Effect::localChange)}, {channel("track")});
    provider("c.third", {}, {channel("news")});
    connect("a.caller");
    grant("a.caller", "tools.player", "play");
    grant("a.caller", "tools.player", "edit");
    grant("a.caller", "tools.player", "track", true);
    grant("a.caller", "c.third", "news", true);
    // One subscription goes to the provider that will leave and one to a third participant, so the
    // test can show that only the first is dropped.
    for (const char* id : {"track", "news"}) {
        const std::string owner = std::string(id) == "track" ? "tools.player" : "c.third";
        send("a.caller",
             PluginBusMessage(Operation::subscribe, Uuid::random(), PluginActionAddress(owner, id)));
    }
    const Uuid running = invoke("a.caller", "tools.player", "play");
    const Uuid waiting = invoke("a.caller", "tools.player", "edit");
    clear();

    router->disconnect("tools.player");
    EXPECT_EQ(phaseOf(running), Phase::interrupted);
    EXPECT_EQ(phaseOf(waiting), Phase::interrupted);
    EXPECT_TRUE(to("tools.player").empty()) << "the leaving provider is told nothing";
    // The caller first learns what became of its run, before any other message about the
    // disconnection.
    EXPECT_EQ(operationsTo("a.caller").front(), Operation::update);
    EXPECT_EQ(router->subscriptionNames("a.caller"), std::set<std::string>{"c.third/news"});
    EXPECT_EQ(changes, 3) << "two runs ended, then the disconnection";

    clear();
    // Disconnecting an id that is no longer connected changes nothing and sends nothing.
    router->disconnect("tools.player");
    EXPECT_EQ(changes, 0);
    EXPECT_TRUE(sent.empty());
}

TEST_F(RouterTest, RateWindowUsesTheMonotonicClock) {
    connect("a.caller");
    auto discover = [&](int n) {
        for (int i = 0; i < n; ++i)
            send("a.caller", PluginBusMessage(Operation::discover, uuidFor(i)));
    };
    discover(64);
    EXPECT_EQ(failureTo("a.caller"), "");
    clear();
    // A catalog message from a participant would be refused as reserved. The reply speaks of the
    // rate instead, so the rate is checked first, and it still carries the id of the refused
    // request.
    send("a.caller", PluginBusMessage(Operation::catalog, uuidFor(77)));
    ASSERT_EQ(to("a.caller").size(), 1u);
    EXPECT_EQ(to("a.caller")[0].error, "Action message rate exceeded.");
    EXPECT_EQ(to("a.caller")[0].requestID, uuidFor(77));

    // A wall clock set back an hour neither opens nor holds the window.
    now.wall.secondsSinceReference -= 3600;
    now.monotonic = monotonicAfter(now.monotonic, 0.999);
    clear();
    // After 0.999 seconds the window still holds, whatever the wall clock says.
    discover(1);
    EXPECT_EQ(failureTo("a.caller"), "Action message rate exceeded.");
    now.monotonic = monotonicAfter(now.monotonic, 0.001);
    clear();
    // The new window has room for all 64 again, so the messages refused before do not count in it.
    // The next one is the 65th.
    discover(64);
    EXPECT_EQ(failureTo("a.caller"), "") << "exactly one second later a new window opens";
    discover(1);
    EXPECT_EQ(failureTo("a.caller"), "Action message rate exceeded.");
}

TEST_F(RouterTest, ReservedAndMalformedMessagesAreRefused) {
    connect("a.caller");
    struct Case {
        PluginBusMessage message;
        std::string sentence;
    } cases[] = {
        {PluginBusMessage(Operation::catalog, uuidFor(1)), "This message is reserved for the core."},
        {PluginBusMessage(Operation::execute, uuidFor(2)), "This message is reserved for the core."},
        {PluginBusMessage(Operation::event, uuidFor(3)), "This message is reserved for the core."},
        {PluginBusMessage(Operation::failure, uuidFor(4)), "This message is reserved for the core."},
        {PluginBusMessage(Operation::register_, uuidFor(5)), "Missing registration."},
        {PluginBusMessage(Operation::register_, uuidFor(6), std::nullopt,
                          PluginRegistration({action("a"), action("a")}, {})),
         "Duplicate or excessive registration."},
        {PluginBusMessage(Operation::register_, uuidFor(7), std::nullopt,
                          PluginRegistration({action("a", Effect::readOnly, true, 0.5)}, {})),
         "Invalid registered action."},
    };
    // The reply is compared as a whole: it carries the id of the refused message and the sentence,
    // and nothing else. A refusal must not count as a change either.
    for (const auto& c : cases) {
        clear();
        send("a.caller", c.message);
        ASSERT_EQ(to("a.caller").size(), 1u) << c.sentence;
        const auto reply = to("a.caller")[0];
        EXPECT_EQ(reply,
                  PluginBusMessage(Operation::failure, c.message.requestID, std::nullopt, std::nullopt,
                                   std::nullopt, std::nullopt, std::nullopt, std::nullopt, c.sentence));
        EXPECT_EQ(changes, 0);
    }

    clear();
    // A sender that is not connected gets no answer at all, not even a failure.
    send("not.connected", PluginBusMessage(Operation::catalog, uuidFor(9)));
    EXPECT_TRUE(sent.empty());

    // Refusals count towards the window: seven were sent above.
    clear();
    // Seven refusals and these 57 requests make 64, so the window is exactly full and the
    // following request is one too many.
    for (int i = 0; i < 57; ++i)
        send("a.caller", PluginBusMessage(Operation::discover, Uuid::random()));
    EXPECT_EQ(failureTo("a.caller"), "");
    send("a.caller", PluginBusMessage(Operation::discover, Uuid::random()));
    EXPECT_EQ(failureTo("a.caller"), "Action message rate exceeded.");
}

// What counts is whether the registration differs from the one before. An equal one leaves runs
// and retained states alone; a different one ends the provider's open runs and drops its states.
TEST_F(RouterTest, RegisteringTheSameRegistrationKeepsRunsAndStates) {
    const std::vector<PluginRegisteredAction> actions{action("play"), action("stop")};
    provider("tools.player", actions, {channel("track")});
    connect("a.caller");
    grant("a.caller", "tools.player", "play");
    send("tools.player",
         PluginBusMessage(Operation::publish, Uuid::random(), PluginActionAddress("tools.player", "track")));
    const Uuid id = invoke("a.caller", "tools.player", "play");
    clear();

    registerAs("tools.player", actions, {channel("track")});
    EXPECT_EQ(phaseOf(id), Phase::running);
    EXPECT_TRUE(router->retainedState({"tools.player", "track"}));
    // Even an equal registration is reported as one change and sends each participant a new
    // catalog.
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(catalogsOf(to("a.caller")).size(), 1u);
    EXPECT_EQ(catalogsOf(to("tools.player")).size(), 1u);

    // One changed title ends every open run of the provider, of its other actions too.
    const Uuid other = invoke("a.caller", "tools.player", "play");
    clear();
    auto renamed = actions;
    // Only "stop" is changed, while both open runs are of "play". They end all the same, because
    // the registration is compared as a whole.
    renamed[1].title = "Halt";
    registerAs("tools.player", renamed, {channel("track")});
    for (const Uuid& run : {id, other}) {
        EXPECT_EQ(phaseOf(run), Phase::interrupted);
        EXPECT_EQ(messageOf(run), "Provider actions changed; request was not replayed.");
    }
    // The request to stop the running action reaches the provider before anything else that
    // follows from the new registration.
    EXPECT_EQ(operationsTo("tools.player").front(), Operation::cancel);
    EXPECT_FALSE(router->retainedState({"tools.player", "track"}));
}
