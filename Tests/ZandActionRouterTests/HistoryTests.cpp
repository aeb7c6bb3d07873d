// Announcing run updates and keeping the history and its file.

#include "RouterTestSupport.h"

using namespace routertest;

// Starts with a connected caller that may use both a read-only action, which runs at once, and a
// changing one, which waits for review. Setup ends with clear(), so its deliveries and change
// count do not mix with those of a test.
class StoredHistoryTest : public StoredRouterTest {
protected:
    void SetUp() override {
        StoredRouterTest::SetUp();
        provider("tools.player", {action("read"), action("edit", Effect::localChange)});
        connect("a.caller");
        grant("a.caller", "tools.player", "read");
        grant("a.caller", "tools.player", "edit");
        clear();
    }

    // Reads the file again on every call, so a comparison with history() sets what is on disk
    // against what the router holds in memory.
    std::vector<ActionRunSummary> savedHistory() const {
        return json::decodeDocument<std::vector<ActionRunSummary>>(readFile(historyFile()));
    }
};

TEST_F(StoredHistoryTest, EveryAnnouncementRewritesTheFile) {
    const Uuid id = invoke("a.caller", "tools.player", "read");
    const Date created = now.wall;
    ASSERT_EQ(savedHistory().size(), 1u);
    EXPECT_EQ(savedHistory()[0],
              (ActionRunSummary{
                  id, "a.caller", {"tools.player", "read"}, "Title of read", Phase::running, created}));
    // The pause makes the time of the update differ from the creation time, so the date check
    // below can tell which of the two the row keeps.
    advance(5);
    update("tools.player", id, PluginRunUpdate(Phase::succeeded, 1.0, "done", {}));
    EXPECT_EQ(savedHistory()[0].phase, Phase::succeeded);
    EXPECT_EQ(savedHistory()[0].date, created) << "the row keeps the creation date";
    EXPECT_EQ(router->history(), savedHistory());

    // An ended run is never announced again: nothing sent, nothing saved.
    std::filesystem::remove(historyFile());
    // With the file removed, any save would bring it back. Both the passing of time and a late
    // provider message get a chance to touch the ended run.
    advance(60);
    clear();
    router->tick(now);
    update("tools.player", id, PluginRunUpdate(Phase::failed, std::nullopt, "", {}));
    EXPECT_EQ(operationsTo("a.caller"), std::vector<Operation>{});
    EXPECT_EQ(changes, 0);
    EXPECT_FALSE(std::filesystem::exists(historyFile()));
}

// The stored rows are dated 0 to 99 seconds, oldest first, and fill the history exactly. The file
// must be written before reopen(), which is what loads it.
TEST_F(StoredHistoryTest, HundredRowsOrderedByLatestUpdate) {
    std::vector<ActionRunSummary> rows;
    for (int i = 0; i < 100; ++i)
        rows.push_back(ActionRunSummary{
            uuidFor(i), "a.caller", {"tools.player", "read"}, "Read", Phase::succeeded, Date{double(i)}});
    writeFile(historyFile(), json::encodeDocument(rows));
    reopen();
    provider("tools.player", {action("read"), action("edit", Effect::localChange)});
    connect("a.caller");
    grant("a.caller", "tools.player", "read");
    grant("a.caller", "tools.player", "edit");

    // This is row 101, so the row of uuidFor(0) is dropped and uuidFor(1) becomes the first.
    const Uuid waiting = invoke("a.caller", "tools.player", "edit");
    ASSERT_EQ(router->history().size(), 100u);
    EXPECT_EQ(router->history().front().id, uuidFor(1)) << "the least recently updated row went";
    const Uuid running = invoke("a.caller", "tools.player", "read");
    // Before the cancel the waiting run is at index 98 and the running one at 99. The cancel is an
    // update, so the waiting run moves to the end, the running one slides to 98, and the size
    // stays 100.
    router->cancel(waiting, now);
    ASSERT_EQ(router->history().size(), 100u);
    EXPECT_EQ(router->history().back().id, waiting);
    EXPECT_EQ(router->history().back().phase, Phase::cancelled);
    EXPECT_EQ(router->history()[98].id, running);
    EXPECT_EQ(savedHistory(), router->history());
}

TEST_F(StoredHistoryTest, FailedSaveDeniesNewAccessButStillInforms) {
    const Uuid waiting = invoke("a.caller", "tools.player", "edit");
    // The file has to go first, because a directory cannot be created where a file of that name
    // exists.
    std::filesystem::remove(historyFile());
    std::filesystem::create_directory(historyFile()); // the rename over it fails
    clear();
    // Access is checked while no error is set yet. The save that fails is the one for this very
    // run, which is why the run is still announced and executed.
    const Uuid reading = invoke("a.caller", "tools.player", "read");
    EXPECT_EQ(router->persistenceError(), ActionRouter::historyNotSaved);
    EXPECT_EQ(operationsTo("a.caller"), std::vector{Operation::update}) << "the caller is still told";
    EXPECT_EQ(operationsTo("tools.player"), std::vector{Operation::execute}) << "the accepted run goes ahead";
    EXPECT_EQ(router->history().back().id, reading);

    // Approving re-checks access, which the error denies; so is every new invoke.
    EXPECT_EQ(problemOf([&] { router->approve(waiting, now); }), "The reviewed request is no longer valid.");
    // The same invocation with the same grant was accepted a moment ago; only the recorded error
    // makes it fail now.
    clear();
    invoke("a.caller", "tools.player", "read");
    EXPECT_EQ(failureTo("a.caller"), "Action unavailable or access not granted.");

    // A later successful save does not clear it.
    std::filesystem::remove(historyFile());
    // Leaving ends the caller's open runs, which writes the history again, and this time nothing
    // blocks the file.
    router->disconnect("a.caller");
    EXPECT_TRUE(std::filesystem::is_regular_file(historyFile()));
    EXPECT_EQ(router->persistenceError(), ActionRouter::historyNotSaved);
}
