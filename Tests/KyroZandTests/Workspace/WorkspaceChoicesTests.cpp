/*
 * Checks how plugins, installed modules, built-in pages and workflows become one ordered list of
 * workspace items, how that list is split into shown and hidden for a display, and which item is
 * active with what status text. The fixture stores none of these results: each helper works them
 * out again from the sources, the modules and the stage. A test therefore changes those inputs and
 * calls the helper again. Shown items are the basis for the active one, and the active one for the
 * status line.
 */
#include <gtest/gtest.h>

#include "Workspace/WorkspaceChoices.h"
#include "WorkspaceTestSupport.h"

using namespace kyrozand;
using namespace kyrozand::test;

namespace {

const QString kHome = QStringLiteral("builtin:home");
const QString kMedia = QStringLiteral("builtin:media");
const QString kCalendar = QStringLiteral("builtin:calendar");
const QString kAutomations = QStringLiteral("builtin:automations");

class WorkspaceChoicesTest : public ::testing::Test {
protected:
    StageFixture fixture;
    // Refers into the fixture above, so it has to be declared after it.
    ModuleStageStore& stage = fixture.stage;
    WorkspaceSources sources;
    // The last argument is a template for the status line: {count} is filled in from the module's
    // state.
    std::vector<zand::InstalledModule> modules{installed("zq.kyro.hello", "Hello Zand", "{count} taps")};

    // The pointers lead into the modules vector and are collected anew on each call, so a test may
    // add or clear modules between calls.
    WorkspaceChoices::List all() const {
        std::vector<const zand::InstalledModule*> visible;
        for (const auto& m : modules)
            visible.push_back(&m);
        return WorkspaceChoices::all(sources, visible, kDisplay);
    }
    QStringList shown() const {
        return WorkspaceChoices::ids(WorkspaceChoices::shown(all(), stage, kDisplay));
    }
    QStringList hidden() const {
        return WorkspaceChoices::ids(WorkspaceChoices::hidden(all(), stage, kDisplay));
    }
    // Chosen from the shown items only, so a hidden item cannot be active even if it is the stored
    // selection.
    std::optional<WorkspaceChoice> active() const {
        return WorkspaceChoices::active(WorkspaceChoices::shown(all(), stage, kDisplay), stage, kDisplay);
    }
    QString status() const { return WorkspaceChoices::statusLine(active(), sources, modules); }
};

} // namespace

TEST_F(WorkspaceChoicesTest, EveryKindOfItemInTheDefaultOrder) {
    auto hiddenHere = plugin(QStringLiteral("zq.kyro.away"), QStringLiteral("Away"));
    // A plugin hidden on this display through its own settings is missing from the whole list, as
    // is a disabled one. An item hidden through the stage stays in the list and moves to hidden().
    hiddenHere.hiddenDisplayIDs.insert(kDisplay);
    sources.plugins = {plugin(QStringLiteral("zq.kyro.plug"), QStringLiteral("Plug")),
                       plugin(QStringLiteral("zq.kyro.off"), QStringLiteral("Off"), false), hiddenHere};
    sources.automations.documents = {workflow(7, "Morning")};

    const auto list = all();
    // The number given to workflow() ends up as the last digits of its id.
    const QString flow = QStringLiteral("workflow:00000000-0000-4000-8000-000000000007");
    EXPECT_EQ(WorkspaceChoices::ids(list),
              QStringList({QStringLiteral("native:zq.kyro.plug"), QStringLiteral("local:zq.kyro.hello"),
                           kHome, kMedia, kCalendar, kAutomations, flow}));

    // Of the four kinds, each item fills in exactly one, which tells callers what to open.
    struct Row {
        QString name, symbol;
        std::optional<QString> nativeID, localID, builtin;
        bool workflow;
    };
    const std::vector<Row> expected{
        {"Plug", "app.connected.to.app.below.fill", QStringLiteral("zq.kyro.plug"), {}, {}, false},
        {"Hello Zand", "puzzlepiece.extension.fill", {}, QStringLiteral("zq.kyro.hello"), {}, false},
        {"Overview", "square.grid.2x2", {}, {}, QStringLiteral("home"), false},
        {"Now playing", "music.note", {}, {}, QStringLiteral("media"), false},
        {"Calendar", "calendar", {}, {}, QStringLiteral("calendar"), false},
        {"Automations",
         "point.3.connected.trianglepath.dotted",
         {},
         {},
         QStringLiteral("automations"),
         false},
        {"Morning", "play.rectangle", {}, {}, {}, true},
    };
    // Fatal, since the loop uses one index for both lists.
    ASSERT_EQ(list.size(), expected.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
        SCOPED_TRACE(list[i].id.toStdString());
        EXPECT_EQ(list[i].name, expected[i].name);
        EXPECT_EQ(list[i].symbol, expected[i].symbol);
        EXPECT_EQ(list[i].nativeID, expected[i].nativeID);
        EXPECT_EQ(list[i].localID, expected[i].localID);
        EXPECT_EQ(list[i].builtin, expected[i].builtin);
        EXPECT_EQ(list[i].workflow.has_value(), expected[i].workflow);
    }
}

TEST_F(WorkspaceChoicesTest, FirstLaunchShowsEverythingButWorkflowsWithTheFirstItemActive) {
    modules.clear();
    sources.automations.documents = {workflow(7, "Morning")};
    // With nothing stored on the stage, built-in pages are shown by default while a workflow
    // starts out hidden.
    EXPECT_EQ(shown(), QStringList({kHome, kMedia, kCalendar, kAutomations}));
    EXPECT_EQ(hidden(), QStringList({QStringLiteral("workflow:00000000-0000-4000-8000-000000000007")}));
    ASSERT_TRUE(active());
    // No item has been selected, so the first shown one is active.
    EXPECT_EQ(active()->id, kHome);
    EXPECT_EQ(status(), QStringLiteral("Overview"));
}

TEST_F(WorkspaceChoicesTest, AWorkflowIsShownOnlyWhilePinnedOnTheDisplay) {
    sources.automations.documents = {workflow(7, "Morning")};
    const QString flow = QStringLiteral("workflow:00000000-0000-4000-8000-000000000007");
    stage.setVisible(flow, kDisplay, true);
    EXPECT_TRUE(shown().contains(flow));
    EXPECT_FALSE(hidden().contains(flow));
    // The pin counts for one display only; the other still leaves the workflow out.
    EXPECT_FALSE(WorkspaceChoices::ids(WorkspaceChoices::shown(all(), stage, kOtherDisplay)).contains(flow));
}

TEST_F(WorkspaceChoicesTest, EverythingHiddenLeavesNoActiveItem) {
    for (const QString& id : WorkspaceChoices::ids(all()))
        stage.setVisible(id, kDisplay, false);
    EXPECT_TRUE(shown().isEmpty());
    // Hidden items keep the order of the full list.
    EXPECT_EQ(hidden(), WorkspaceChoices::ids(all()));
    EXPECT_FALSE(active());
    EXPECT_EQ(status(), QStringLiteral("Choose your workspace"));
}

TEST_F(WorkspaceChoicesTest, ASelectionNoLongerShownFallsBackWithoutBeingRewritten) {
    sources.plugins = {plugin(QStringLiteral("zq.kyro.plug"), QStringLiteral("Plug"))};
    stage.select(QStringLiteral("native:zq.kyro.plug"), kDisplay);
    EXPECT_EQ(active()->id, QStringLiteral("native:zq.kyro.plug"));
    // Disabling the plugin takes it off the list, so the module that follows it becomes the first
    // shown item and thus the active one.
    sources.plugins.front().enabled = false;
    EXPECT_EQ(active()->id, QStringLiteral("local:zq.kyro.hello"));
    // The fallback is worked out on reading and not written back, so the user's choice is still on
    // record.
    EXPECT_EQ(stage.selections().value(kDisplay), QStringLiteral("native:zq.kyro.plug"));
}

TEST_F(WorkspaceChoicesTest, StatusLineFollowsTheActiveItem) {
    auto withSnapshot = plugin(QStringLiteral("zq.kyro.snap"), QStringLiteral("Snap"));
    // Sets the activity to a blank text, which is different from leaving it unset as the next
    // plugin does: set but blank gives a blank line, unset falls back to the status.
    withSnapshot.activity = QString();
    withSnapshot.status = QStringLiteral("running");
    auto withStatus = plugin(QStringLiteral("zq.kyro.stat"), QStringLiteral("Stat"));
    withStatus.status = QStringLiteral("sleeping");
    const auto bare = plugin(QStringLiteral("zq.kyro.bare"), QStringLiteral("Bare"));
    sources.plugins = {withSnapshot, withStatus, bare};
    modules.push_back(installed("zq.kyro.plain", "Plain module"));
    // With count at "3", "{count} taps" reads "3 taps". The plain module has no template and shows
    // its name.
    modules.front().state = {{"count", "3"}};
    sources.automations.documents = {workflow(7, "Morning"), workflow(8, "Evening")};
    zand::WorkflowTimeline older, newer;
    older.workflowID = newer.workflowID = uuid(7);
    older.title = newer.title = "Morning";
    older.phase = "failed";
    newer.phase = "completed";
    // Both entries belong to workflow 7, and the later one decides: "Completed", not "Failed".
    // Workflow 8 has no history and shows its name.
    sources.automations.history = {older, newer};
    sources.automations.message = QStringLiteral("2 workflows armed");

    struct Case {
        QString item;
        QString expected;
    };
    const std::vector<Case> cases{
        {"native:zq.kyro.snap", ""}, // a snapshot's empty activity wins over the status
        {"native:zq.kyro.stat", "sleeping"},
        {"native:zq.kyro.bare", "Module unavailable"},
        {"local:zq.kyro.hello", "3 taps"},
        {"local:zq.kyro.plain", "Plain module"},
        {"workflow:00000000-0000-4000-8000-000000000007", "Completed · Morning"},
        {"workflow:00000000-0000-4000-8000-000000000008", "Evening"},
        {"builtin:automations", "2 workflows armed"},
        {"builtin:media", "Now playing"},
    };
    // Kept in a variable because find() returns a pointer into the list.
    const auto list = all();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.item.toStdString());
        const WorkspaceChoice* choice = WorkspaceChoices::find(list, c.item);
        ASSERT_NE(choice, nullptr);
        EXPECT_EQ(WorkspaceChoices::statusLine(*choice, sources, modules), c.expected);
    }
}

TEST_F(WorkspaceChoicesTest, AModuleRemovedBetweenListAndLookupReadsItsName) {
    // The choice is copied out within this statement, while the temporary list that find() points
    // into still exists.
    const WorkspaceChoice choice = *WorkspaceChoices::find(all(), QStringLiteral("local:zq.kyro.hello"));
    // The empty module list stands for the removal: without the module there is no template or
    // state to read, so the name kept in the choice is used.
    EXPECT_EQ(WorkspaceChoices::statusLine(choice, sources, {}), QStringLiteral("Hello Zand"));
}
