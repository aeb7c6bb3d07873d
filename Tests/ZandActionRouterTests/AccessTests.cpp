// Who may use what: the catalog, access decisions, and granting and revoking.

#include "RouterTestSupport.h"

using namespace routertest;

namespace {

// Finds a provider's entry in the current catalog by address and kind. The kind is part of the
// search because an action and a channel may share one name, as "play" does in several tests here.
// The entry comes back as a copy, so a test can edit it or keep it after the registration changes.
// A miss records a failure without stopping the test and returns a default entry, so the
// expectations after it may fail as well.
PluginCatalogEntry entryOf(ActionRouter& router, const std::string& plugin, const std::string& name,
                           bool isChannel = false) {
    for (const auto& entry : router.exported())
        if (entry.address == PluginActionAddress(plugin, name) && entry.channel.has_value() == isChannel)
            return entry;
    ADD_FAILURE() << "no entry " << plugin << "/" << name;
    return {};
}

} // namespace

// Connects the participants in the order z, b, a to show that the router sorts them by name.
// Within one provider the order is that of registration, actions before channels, so x stays ahead
// of a and c ahead of b. z.last registers nothing and therefore shows up among the participants
// but not in the catalog.
TEST_F(RouterTest, CatalogOrderAndParticipants) {
    connect("z.last");
    provider("b.second", {action("x"), action("a")}, {channel("c"), channel("b")});
    provider("a.first", {}, {channel("only")});
    EXPECT_EQ(router->participants(), (std::vector<std::string>{"a.first", "b.second", "z.last"}));
    std::vector<std::string> keys;
    for (const auto& e : router->exported())
        keys.push_back(e.address.key() + (e.channel ? " channel" : " action"));
    EXPECT_EQ(keys,
              (std::vector<std::string>{"a.first/only channel", "b.second/x action", "b.second/a action",
                                        "b.second/c channel", "b.second/b channel"}));
}

// Walks one caller's grants through each change that can make them stop matching: another kind,
// another definition, another provider fingerprint, and either side being disconnected. The steps
// build on each other, since the number of grants checked later depends on those given earlier.
TEST_F(RouterTest, GrantsMatchFingerprintsKindAndDefinition) {
    provider("tools.player", {action("play"), action("stop")}, {channel("play")});
    connect("a.caller");
    const auto play = entryOf(*router, "tools.player", "play");
    const auto playChannel = entryOf(*router, "tools.player", "play", true);
    EXPECT_TRUE(router->allowed("tools.player", play)) << "own entries need no grant";
    EXPECT_FALSE(router->allowed("a.caller", play));

    router->setAllowed("a.caller", play, true);
    EXPECT_TRUE(router->allowed("a.caller", play));
    EXPECT_FALSE(router->allowed("a.caller", playChannel)) << "an action grant does not cover the channel";
    EXPECT_FALSE(router->allowed("b.unknown", play));

    // The same grant judged against an entry changed by hand no longer matches.
    auto edited = play;
    // Address and kind stay the same here, so only a comparison of the whole definition can tell
    // this copy from the granted entry.
    edited.action->timeoutSeconds = 31;
    EXPECT_FALSE(router->allowed("a.caller", edited));

    // A changed title in a new registration makes the old grant stop matching;
    // the unchanged entries of the provider keep theirs.
    router->setAllowed("a.caller", entryOf(*router, "tools.player", "stop"), true);
    auto renamed = action("play");
    renamed.title = "Play now";
    registerAs("tools.player", {renamed, action("stop")}, {channel("play")});
    // entryOf is called again after the registration, so the question is about the entry as it now
    // stands and not about the older copy in play.
    EXPECT_FALSE(router->allowed("a.caller", entryOf(*router, "tools.player", "play")));
    EXPECT_TRUE(router->allowed("a.caller", entryOf(*router, "tools.player", "stop")));
    EXPECT_EQ(router->grants().size(), 2u) << "grants stay until replaced or revoked";

    // A provider that reconnects under another fingerprint loses every grant's effect;
    // granting again replaces the old grant instead of adding one.
    router->connect("tools.player", "fp-new", Uuid::random());
    registerAs("tools.player", {renamed, action("stop")}, {channel("play")});
    // The definition of stop has not changed since it was granted, so the refusal below comes from
    // the provider's new fingerprint alone.
    const auto stop = entryOf(*router, "tools.player", "stop");
    EXPECT_FALSE(router->allowed("a.caller", stop));
    router->setAllowed("a.caller", stop, true);
    EXPECT_TRUE(router->allowed("a.caller", stop));
    // Still two: the new grant took the place of the old one for stop, while the one for play
    // stays stored although it no longer matches.
    EXPECT_EQ(router->grants().size(), 2u);
    EXPECT_EQ(router->grants().back().providerFingerprint, "fp-new");

    // From here on no grant is added or removed. The answers change only with who is connected,
    // for both the caller and the provider have to be present.
    router->disconnect("a.caller");
    EXPECT_FALSE(router->allowed("a.caller", stop));
    connect("a.caller");
    EXPECT_TRUE(router->allowed("a.caller", stop)) << "the same fingerprint again";
    router->disconnect("tools.player");
    EXPECT_FALSE(router->allowed("a.caller", stop));
}

// A grant is accepted only for a connected caller and an entry equal to one in the catalog. Each
// refusal must leave no trace: no stored grant, no message and no announced change.
TEST_F(RouterTest, SetAllowedRefusesEntriesOutsideTheCatalog) {
    provider("tools.player", {action("play")}, {channel("track")});
    connect("a.caller");
    const auto play = entryOf(*router, "tools.player", "play");
    auto edited = play;
    edited.action->title = "Changed";
    // An entry that is action and channel at once. Its address and action are genuine, so a lookup
    // that looked at those alone would accept it.
    auto both = play;
    both.channel = channel("play");
    const PluginCatalogEntry withdrawn({"tools.player", "gone"}, action("gone"));
    // The last pair holds a genuine entry but a caller that never connected, and it is refused
    // with the same sentence as the bad entries.
    for (const auto& [caller, entry] : std::vector<std::pair<std::string, PluginCatalogEntry>>{
             {"a.caller", edited}, {"a.caller", both}, {"a.caller", withdrawn}, {"x.gone", play}}) {
        clear();
        EXPECT_EQ(problemOf([&] { router->setAllowed(caller, entry, true); }),
                  "The action is no longer available.");
        EXPECT_TRUE(router->grants().empty());
        EXPECT_TRUE(sent.empty());
        EXPECT_EQ(changes, 0);
    }
}

// Repeating a grant that already exists is not skipped. The file is removed between the two calls,
// so finding it again with the same content proves that the second call wrote it.
TEST_F(StoredRouterTest, GrantingWritesTheFileEveryTime) {
    provider("tools.player", {action("play")});
    connect("a.caller");
    const auto play = entryOf(*router, "tools.player", "play");
    router->setAllowed("a.caller", play, true);
    const std::string first = readFile(grantsFile());
    std::filesystem::remove(grantsFile());
    clear();
    router->setAllowed("a.caller", play, true);
    EXPECT_EQ(readFile(grantsFile()), first);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(to("a.caller").size(), 3u) << "catalogs were sent again";

    const auto stored = json::decodeDocument<std::vector<ActionGrant>>(first);
    ASSERT_EQ(stored.size(), 1u);
    // The stored grant holds the fingerprints of both sides and the definition as it was when
    // granted, which is what later lets a changed participant or entry be told apart.
    EXPECT_EQ(stored[0], (ActionGrant{"a.caller",
                                      "fp-a.caller",
                                      {"tools.player", "play"},
                                      "fp-tools.player",
                                      false,
                                      Bytes{ActionRouter::definitionData(play)}}));

    reopen();
    EXPECT_EQ(router->grants(), stored);
}

// Fills the store to its limit with 2,047 grants of other callers and one of a.caller, 2,048 in
// all. A further grant is then refused, but one that replaces an existing grant still goes through
// because the count does not grow.
TEST_F(StoredRouterTest, AtMost2048Grants) {
    std::vector<ActionGrant> full;
    for (int i = 0; i < 2047; ++i)
        full.push_back(
            ActionGrant{"c" + std::to_string(i) + ".app", "f", {"tools.player", "play"}, "f", false, {}});
    // Its fingerprints are out of date, so this grant gives a.caller no access, yet it still
    // counts as the caller's grant for play and is the one replaced below.
    full.push_back(ActionGrant{"a.caller", "old", {"tools.player", "play"}, "old", false, {}});
    writeFile(grantsFile(), json::encodeDocument(full));
    reopen();
    ASSERT_EQ(router->grants().size(), 2048u);
    provider("tools.player", {action("play"), action("stop")});
    connect("a.caller");
    const std::string before = readFile(grantsFile());

    // The grant for stop would be number 2,049. Neither the list in memory nor the file may change
    // when it is refused.
    EXPECT_EQ(
        problemOf([&] { router->setAllowed("a.caller", entryOf(*router, "tools.player", "stop"), true); }),
        "Too many action permissions.");
    EXPECT_EQ(router->grants().size(), 2048u);
    EXPECT_EQ(readFile(grantsFile()), before);

    const auto play = entryOf(*router, "tools.player", "play");
    EXPECT_EQ(problemOf([&] { router->setAllowed("a.caller", play, true); }), "");
    EXPECT_EQ(router->grants().size(), 2048u);
    EXPECT_EQ(router->grants().back().callerFingerprint, "fp-a.caller");
    EXPECT_TRUE(router->allowed("a.caller", play));
}

// The file has to be written before anything else takes effect. If the grant were kept or
// announced first, a failed write would leave access in force that is gone after the next start.
TEST_F(StoredRouterTest, FailedWriteChangesNothing) {
    provider("tools.player", {action("play")});
    connect("a.caller");
    std::filesystem::create_directory(grantsFile()); // the rename over it must fail
    clear();
    const std::string problem =
        problemOf([&] { router->setAllowed("a.caller", entryOf(*router, "tools.player", "play"), true); });
    // rfind with position 0 tests for a prefix only, since the rest of the message may depend on
    // the system.
    EXPECT_EQ(problem.rfind("Action permissions could not be saved", 0), 0u) << problem;
    EXPECT_TRUE(router->grants().empty());
    EXPECT_TRUE(sent.empty());
    EXPECT_EQ(changes, 0);
    EXPECT_FALSE(router->persistenceError());
}

// Revoking reaches exactly as far as the revoked entry: its runs end for that caller, while other
// callers' runs and the subscription to another channel go on until their own turn.
TEST_F(RouterTest, RevokingEndsRunsAndSubscriptions) {
    provider("tools.player", {action("play"), action("edit", Effect::localChange), action("seek")},
             {channel("track")});
    connect("a.caller");
    grant("a.caller", "tools.player", "play");
    grant("a.caller", "tools.player", "edit");
    grant("a.caller", "tools.player", "track", true);
    send("a.caller", PluginBusMessage(Operation::subscribe, Uuid::random(),
                                      PluginActionAddress("tools.player", "track")));
    const Uuid running = invoke("a.caller", "tools.player", "play");
    const Uuid waiting = invoke("a.caller", "tools.player", "edit");
    const Uuid own = invoke("tools.player", "tools.player", "play");
    clear();

    router->setAllowed("a.caller", entryOf(*router, "tools.player", "edit"), false);
    EXPECT_EQ(phaseOf(waiting), Phase::interrupted);
    EXPECT_EQ(messageOf(waiting), "Access revoked. An already-started action may have taken effect.");
    EXPECT_TRUE(std::ranges::none_of(to("tools.player"), [](const auto& m) {
        return m.operation == Operation::cancel;
    })) << "the provider never got that run";

    clear();
    router->setAllowed("a.caller", entryOf(*router, "tools.player", "play"), false);
    EXPECT_EQ(phaseOf(running), Phase::interrupted);
    EXPECT_EQ(phaseOf(own), Phase::running) << "only the revoked caller's runs end";
    ASSERT_FALSE(to("tools.player").empty());
    // This run had reached the provider, so it is told to cancel under the same request ID, unlike
    // the waiting run above.
    EXPECT_EQ(to("tools.player")[0], PluginBusMessage(Operation::cancel, running));
    EXPECT_EQ(changes, 2) << "the ended run, then the grant";

    // Revoking what was never granted still rewrites, broadcasts and announces.
    clear();
    router->setAllowed("a.caller", entryOf(*router, "tools.player", "seek"), false);
    EXPECT_EQ(changes, 1);
    // The grants for edit and play are gone and seek never had one, so only the one for track is
    // left.
    EXPECT_EQ(router->grants().size(), 1u);

    EXPECT_EQ(router->subscriptionNames("a.caller"), std::set<std::string>{"tools.player/track"});
    router->setAllowed("a.caller", entryOf(*router, "tools.player", "track", true), false);
    EXPECT_TRUE(router->subscriptionNames("a.caller").empty());
    EXPECT_TRUE(router->grants().empty());
}

// Checks both ways a caller receives its catalog, by asking with discover and by the sending that
// follows a grant. Stale grants do not count, so b.other/run is missing from both lists.
TEST_F(RouterTest, CatalogsListOwnAndGrantedEntries) {
    provider("tools.player", {action("play"), action("stop")}, {channel("play")});
    provider("b.other", {action("run")});
    provider("a.caller", {action("mine")});
    grant("a.caller", "tools.player", "play");
    grant("a.caller", "tools.player", "play", true);
    grant("a.caller", "b.other", "run");
    router->connect("b.other", "fp-moved", Uuid::random()); // its grant goes stale
    registerAs("b.other", {action("run")});

    const Uuid request = Uuid::random();
    std::vector<std::string> listed;
    // Counts only the entries that answer this discover, not those that other catalogs carry. Each
    // message is read for its first entry alone, and empty catalogs are passed over. The hook
    // calls back into the router during delivery, so the router must cope with its grants changing
    // while it is still sending.
    onDeliver = [&](const std::string& to, const PluginBusMessage& m) {
        if (to != "a.caller" || m.operation != Operation::catalog || m.requestID != request || !m.catalog ||
            m.catalog->empty())
            return;
        const auto& e = m.catalog->front();
        listed.push_back(e.address.key() + (e.channel ? "#channel" : ""));
        // Revoking the channel while the catalog is under way keeps it out of the rest.
        if (listed.size() == 2)
            router->setAllowed("a.caller", entryOf(*router, "tools.player", "play", true), false);
    };
    send("a.caller", PluginBusMessage(Operation::discover, request));
    EXPECT_EQ(listed, (std::vector<std::string>{"a.caller/mine", "tools.player/play"}));

    // Without the hook nothing revokes the channel on the way, so granting it again brings it back
    // as the third entry.
    onDeliver = nullptr;
    listed.clear();
    clear();
    router->setAllowed("a.caller", entryOf(*router, "tools.player", "play", true), true);
    for (const auto& m : to("a.caller"))
        if (m.catalog && !m.catalog->empty())
            listed.push_back(m.catalog->front().address.key() +
                             (m.catalog->front().channel ? "#channel" : ""));
    EXPECT_EQ(listed,
              (std::vector<std::string>{"a.caller/mine", "tools.player/play", "tools.player/play#channel"}));
}

// Large definitions can fill the file's 1 MiB before 2,048 grants; a grant that would
// leave a file the next start cannot read is refused.
TEST_F(StoredRouterTest, GrantsFileNeverOutgrowsItsReadingLimit) {
    // One stored grant that leaves less room than one more grant needs.
    ActionGrant big{"a.caller", "x", {"tools.player", "old"}, "x", false, {}};
    const std::size_t overhead = json::encodeDocument(std::vector{big}).size();
    // Dividing first keeps the length a multiple of 3, so the Base64 text has no padding and falls
    // at most 3 bytes short of the room. With room for 1,003 bytes, for instance, 250 groups give
    // 750 bytes of data and 1,000 of text.
    big.definition.data.assign((1048576 - 100 - overhead) / 4 * 3, 'd'); // Base64: 4 bytes per 3
    const std::string document = json::encodeDocument(std::vector{big});
    ASSERT_LE(document.size(), 1048576u);
    ASSERT_GE(document.size(), 1048576u - 104);
    writeFile(grantsFile(), document);
    reopen();
    ASSERT_EQ(router->grants().size(), 1u);
    // About 100 bytes are left in the file, and the long parameter name helps make this grant's
    // definition too large for them, although the count of grants is only one.
    provider("tools.player",
             {action("play", Effect::readOnly, true, 30, std::nullopt,
                     PluginValueSchema({PluginParameter("a_rather_long_parameter_name",
                                                        PluginParameter::Kind::string, false)}))});
    connect("a.caller");
    EXPECT_EQ(
        problemOf([&] { router->setAllowed("a.caller", entryOf(*router, "tools.player", "play"), true); }),
        "Too many action permissions.");
    // Comparing inside EXPECT_TRUE keeps a failure from printing two documents of a megabyte each.
    EXPECT_TRUE(readFile(grantsFile()) == document);
    reopen();
    EXPECT_FALSE(router->persistenceError());
}
