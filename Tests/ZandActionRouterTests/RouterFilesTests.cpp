// The router's records, its two files and the bytes that bind a grant.

#include <sys/stat.h>

#include "RouterTestSupport.h"

using namespace routertest;

namespace {

// Only the caller and the channel flag vary, so two grants made with the same arguments share one
// id. The definition is raw bytes here and becomes base64 in JSON.
ActionGrant sampleGrant(const std::string& caller, bool isChannel = false) {
    return ActionGrant{caller,        "fp-caller", PluginActionAddress("tools.player", "play"),
                       "fp-provider", isChannel,   Bytes{"{\"x\":1}"}};
}

// Each grant gets its own caller, because a document with a repeated id is refused and would hide
// the limit under test.
std::string grantsDocument(std::size_t count) {
    std::vector<ActionGrant> grants;
    for (std::size_t i = 0; i < count; ++i)
        grants.push_back(sampleGrant("caller" + std::to_string(i) + ".app"));
    return json::encodeDocument(grants);
}

// The number sets both the id and the date, so summary(7) has an id ending in 7 and the date 1007.
// Rows can then be told apart after loading.
ActionRunSummary summary(int n, Phase phase = Phase::succeeded) {
    return ActionRunSummary{uuidFor(n), "a.caller", PluginActionAddress("tools.player", "play"),
                            "Play",     phase,      Date{1000.0 + n}};
}

std::string historyDocument(int count, Phase phase = Phase::succeeded) {
    std::vector<ActionRunSummary> rows;
    for (int i = 0; i < count; ++i)
        rows.push_back(summary(i, phase));
    return json::encodeDocument(rows);
}

// Pads a JSON array with spaces inside its brackets to exactly `size` bytes.
std::string paddedTo(std::string document, std::size_t size) {
    // Spaces after the opening bracket change the size but not the rows: \"[]\" padded to 5
    // becomes \"[   ]\". The size must not be below that of the document, or the unsigned
    // subtraction wraps round to a huge count.
    document.insert(1, std::string(size - document.size(), ' '));
    return document;
}

} // namespace

TEST(RouterRecords, GrantAndSummaryJson) {
    const auto grant = sampleGrant("a.caller", true);
    const auto encoded = json::encodeDocument(grant);
    // The whole text is compared, which pins the sorted keys and the base64 form of the definition
    // as well as the values.
    EXPECT_EQ(encoded, R"({"address":{"name":"play","plugin":"tools.player"},"caller":"a.caller",)"
                       R"("callerFingerprint":"fp-caller","channel":true,"definition":"eyJ4IjoxfQ==",)"
                       R"("providerFingerprint":"fp-provider"})");
    EXPECT_EQ(json::decodeDocument<ActionGrant>(encoded), grant);
    // The id is made of caller, plugin, name and kind. Fingerprints and definition are not part of
    // it, so grants that differ only in those collide.
    EXPECT_EQ(grant.id(), "a.caller:tools.player/play:channel");
    EXPECT_EQ(sampleGrant("a.caller").id(), "a.caller:tools.player/play:action");

    // Every key is required: each is taken out of a fresh copy in turn, and decoding must fail
    // rather than fill in a default.
    for (const char* key :
         {"caller", "callerFingerprint", "address", "providerFingerprint", "channel", "definition"}) {
        auto v = grant.toJson();
        v.erase(key);
        EXPECT_THROW(ActionGrant::fromJson(v), json::DecodeError) << key;
    }
    auto notBase64 = grant.toJson();
    notBase64["definition"] = "not base64!";
    EXPECT_THROW(ActionGrant::fromJson(notBase64), json::DecodeError);

    const auto row = summary(7, Phase::waitingReview);
    const auto text = json::encodeDocument(row);
    EXPECT_NE(text.find(R"("id":"00000000-0000-4000-8000-000000000007")"), std::string::npos) << text;
    EXPECT_NE(text.find(R"("phase":"waitingReview")"), std::string::npos);
    EXPECT_NE(text.find(R"("date":1007)"), std::string::npos);
    EXPECT_EQ(json::decodeDocument<ActionRunSummary>(text), row);
}

TEST(RouterRecords, DefinitionBytesAreSortedAndFollowEveryChange) {
    const PluginCatalogEntry entry({"tools.player", "play"},
                                   action("play", Effect::localChange, true, 30, 60));
    // A grant holds such bytes as its definition, so the exact text matters: other key order or
    // spacing would no longer match a stored grant. The entry has no channel, and the key is left
    // out rather than written as null.
    const auto bytes = ActionRouter::definitionData(entry);
    EXPECT_EQ(bytes, R"({"action":{"cancellable":true,"completionTimeoutSeconds":60,"effect":"localChange",)"
                     R"("id":"play","input":{"fields":[]},"output":{"fields":[]},"timeoutSeconds":30,)"
                     R"("title":"Title of play"},"address":{"name":"play","plugin":"tools.player"}})");
    EXPECT_EQ(ActionRouter::definitionData(entry), bytes);

    // Six copies with one difference each, so a field missing from the bytes shows up by itself.
    // Taking the completion limit away counts as a change too.
    std::vector<PluginCatalogEntry> changed(6, entry);
    changed[0].action->title = "Other";
    changed[1].action->cancellable = false;
    changed[2].action->timeoutSeconds = 31;
    changed[3].action->completionTimeoutSeconds.reset();
    changed[4].action->input.fields.emplace_back("x", PluginParameter::Kind::string, false);
    changed[5].action->effect = Effect::externalChange;
    for (const auto& other : changed)
        EXPECT_NE(ActionRouter::definitionData(other), bytes);

    const PluginCatalogEntry asChannel({"tools.player", "play"}, std::nullopt, channel("play"));
    EXPECT_EQ(ActionRouter::definitionData(asChannel).find("\"action\""), std::string::npos);
}

TEST_F(StoredRouterTest, GrantsFileLimits) {
    // When loads is false, the file must give no grants at all, not the part that could be read:
    // 2,049 valid grants give 0, not 2,048.
    struct Case {
        const char* what;
        std::string bytes;
        bool loads;
        std::size_t grants;
    } cases[] = {
        {"empty list", "[]", true, 0},
        {"empty file", "", false, 0},
        {"not a list", "{}", false, 0},
        {"exactly 1 MiB", paddedTo(grantsDocument(3), 1048576), true, 3},
        {"one byte more", paddedTo(grantsDocument(3), 1048577), false, 0},
        {"2,048 grants", grantsDocument(2048), true, 2048},
        {"2,049 grants", grantsDocument(2049), false, 0},
        {"same id twice",
         json::encodeDocument(std::vector{sampleGrant("a.b"),
                                          [] {
                                              auto g = sampleGrant("a.b");
                                              // Only the fingerprint differs, so both entries have
                                              // the id a.b:tools.player/play:action and the whole
                                              // file is refused.
                                              g.callerFingerprint = "other";
                                              return g;
                                          }()}),
         false, 0},
        {"action and channel grant side by side",
         json::encodeDocument(std::vector{sampleGrant("a.b"), sampleGrant("a.b", true)}), true, 2},
    };
    for (const auto& c : cases) {
        writeFile(grantsFile(), c.bytes);
        // The history is valid in each case, so its three rows show whether it was read. After a
        // grants failure it is left unread.
        writeFile(historyFile(), historyDocument(3));
        reopen();
        EXPECT_EQ(router->grants().size(), c.grants) << c.what;
        if (c.loads) {
            EXPECT_FALSE(router->persistenceError()) << c.what;
            EXPECT_EQ(router->history().size(), 3u) << c.what;
        } else {
            EXPECT_EQ(router->persistenceError(), ActionRouter::grantsNeedRecovery) << c.what;
            EXPECT_TRUE(router->history().empty()) << c.what;
        }
    }
}

TEST_F(StoredRouterTest, GrantsFileThatFailedStaysUntouchedAndAccessIsDenied) {
    // Cut off in the middle of a value, so it is not valid JSON.
    const std::string broken = "[{\"caller\":";
    writeFile(grantsFile(), broken);
    reopen();
    connect("a.caller");
    connect("tools.player");
    registerAs("tools.player", {action("play")});
    const auto entries = router->exported();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_FALSE(router->allowed("tools.player", entries[0])) << "own actions too";
    // Granting is refused too, since saving a new grant would overwrite the file that could not be
    // read.
    EXPECT_EQ(problemOf([&] { router->setAllowed("a.caller", entries[0], true); }),
              "The action is no longer available.");
    // A run of its own (no grant needed without the error) is refused as well.
    clear();
    invoke("tools.player", "tools.player", "play");
    EXPECT_EQ(failureTo("tools.player"), "Action unavailable or access not granted.");
    // Neither the refused grant nor the refused run may have written to the file.
    EXPECT_EQ(readFile(grantsFile()), broken);
}

TEST_F(StoredRouterTest, HistoryFileReading) {
    struct Case {
        const char* what;
        std::string bytes;
        std::size_t rows;
    } cases[] = {
        {"150 rows keep the last 100", historyDocument(150), 100},
        {"exactly 256 KiB", paddedTo(historyDocument(2), 262144), 2},
        {"one byte more", paddedTo(historyDocument(2), 262145), 0},
        {"unknown phase",
         R"([{"id":"00000000-0000-4000-8000-000000000001","caller":"a.b",)"
         R"("address":{"plugin":"a.b","name":"x"},"title":"T","phase":"Running","date":1}])",
         0},
        {"row without title",
         R"([{"id":"00000000-0000-4000-8000-000000000001","caller":"a.b",)"
         R"("address":{"plugin":"a.b","name":"x"},"phase":"failed","date":1}])",
         0},
    };
    // A history that cannot be used leaves the list empty without a persistence error, unlike the
    // grants file, because no access depends on it.
    for (const auto& c : cases) {
        writeFile(historyFile(), c.bytes);
        reopen();
        EXPECT_EQ(router->history().size(), c.rows) << c.what;
        EXPECT_FALSE(router->persistenceError()) << c.what;
    }
    writeFile(historyFile(), historyDocument(150));
    reopen();
    // The rows are numbered 0 to 149 from the oldest, so the last 100 are 50 to 149.
    EXPECT_EQ(router->history().front().id, uuidFor(50));
    EXPECT_EQ(router->history().back().id, uuidFor(149));

    // Runs do not outlive the router, so the three phases that were still open are shown as
    // interrupted after loading. The failed row had already ended and keeps its phase.
    std::vector<ActionRunSummary> mixed{summary(1, Phase::running), summary(2, Phase::waitingReview),
                                        summary(3, Phase::cancelling), summary(4, Phase::failed)};
    writeFile(historyFile(), json::encodeDocument(mixed));
    reopen();
    std::vector<Phase> phases;
    for (const auto& row : router->history())
        phases.push_back(row.phase);
    EXPECT_EQ(phases,
              (std::vector{Phase::interrupted, Phase::interrupted, Phase::interrupted, Phase::failed}));
    EXPECT_EQ(readFile(historyFile()), json::encodeDocument(mixed)) << "not rewritten at start";
}

// A history file that could not be loaded is kept beside the new one, never replaced.
TEST_F(StoredRouterTest, UnloadedHistoryIsSetAsideBeforeTheFirstSave) {
    const std::string unreadable = "[{\"id\": broken";
    writeFile(historyFile(), unreadable);
    // The first name for a kept copy is taken, so the router has to move on to the one ending in
    // -2 instead of overwriting it.
    writeFile(folder.path() / "action-history-v1.json.unreadable", "an older kept copy");
    reopen();
    provider("tools.player", {action("play")});
    // A provider needs no grant for its own action. The invoke records a row, and that save is
    // what sets the unreadable file aside.
    const Uuid id = invoke("tools.player", "tools.player", "play");

    EXPECT_EQ(readFile(folder.path() / "action-history-v1.json.unreadable"), "an older kept copy");
    EXPECT_EQ(readFile(folder.path() / "action-history-v1.json.unreadable-2"), unreadable);
    const auto saved = json::decodeDocument<std::vector<ActionRunSummary>>(readFile(historyFile()));
    // The new file starts with this run alone; nothing from the unreadable one is carried over.
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].id, id);
    EXPECT_FALSE(router->persistenceError());
}

// The four valid rows were never loaded, so a save from the empty list in memory would wipe them
// out. Neither the invoke nor the disconnect may write the file while the grants error stands.
TEST_F(StoredRouterTest, HistoryNotReadBecauseGrantsFailedStaysAsItIs) {
    writeFile(grantsFile(), "garbage");
    const std::string valid = historyDocument(4);
    writeFile(historyFile(), valid);
    reopen();
    provider("tools.player", {action("play")});
    invoke("tools.player", "tools.player", "play");
    router->disconnect("tools.player");
    EXPECT_TRUE(router->history().empty());
    EXPECT_EQ(readFile(historyFile()), valid);
}

// The plain fixture opens the router without a directory. Grants and history still work, and
// having nowhere to save is not reported as an error.
TEST_F(RouterTest, WithoutFolderEverythingStaysInMemory) {
    provider("tools.player", {action("play")});
    connect("a.caller");
    grant("a.caller", "tools.player", "play");
    invoke("a.caller", "tools.player", "play");
    EXPECT_EQ(router->grants().size(), 1u);
    EXPECT_EQ(router->history().size(), 1u);
    EXPECT_FALSE(router->persistenceError());
    EXPECT_FALSE(router->directory());
}
