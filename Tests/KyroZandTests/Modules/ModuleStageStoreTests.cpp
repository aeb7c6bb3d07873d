/*
 * Checks how a ModuleStageStore remembers a selection, hidden items, pinned workflows and an order
 * for each display, and how it turns them into the list that display shows. The caller passes the
 * items on offer with each query, so the store may remember items that are not offered now. Each
 * test has its own temporary folder and a UserDefaults on a file inside it; the store saves there,
 * and tests read the raw dictionaries back or open a second store. Tests that loop over cases
 * build new defaults for each case, so no saved state reaches the next one.
 */
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "Modules/ModuleStageStore.h"
#include "Support/UserDefaults.h"

using namespace kyrozand;
using zand::json::Value;

namespace {

const QString kDisplay = QStringLiteral("3F2504E0-4F89-11D3-9A0C-0305E82C3301");
const QString kOther = QStringLiteral("display-2");
const QString K = QStringLiteral("builtin:home"), L = QStringLiteral("local:zq.kyro.hello"),
              M = QStringLiteral("native:zq.kyro.plug"), N = QStringLiteral("builtin:media");
const QString kFlow =
    WorkspaceItem::workflow(QUuid::fromString(QStringLiteral("{0f7c2f1e-6a1b-4c55-9d2e-2a1b3c4d5e6f}")));

class ModuleStageStoreTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    // Must stay below dir: members are built in the order declared, and this initializer needs the
    // folder's path.
    UserDefaults defaults{dir.path() + QStringLiteral("/defaults.json")};

    // A key without a dictionary gives a default Value, so the comparison fails instead of reading
    // an empty optional.
    Value stored(const QString& key) const { return defaults.dictionary(key).value_or(Value()); }
};

} // namespace

TEST_F(ModuleStageStoreTest, FirstLaunchOffersTheCallersItemsWithoutWorkflows) {
    ModuleStageStore store(defaults);
    EXPECT_TRUE(store.selections().isEmpty() && store.order().isEmpty() && store.hidden().isEmpty() &&
                store.pinnedWorkflows().isEmpty());
    // With nothing remembered, the first item offered counts as selected; with nothing offered
    // there is no selection at all.
    EXPECT_EQ(store.selected(kDisplay, {K, L}), K);
    EXPECT_EQ(store.selected(kDisplay, {}), std::nullopt);
    EXPECT_EQ(store.ordered({K, kFlow, L}, kDisplay), QStringList({K, L}));
    // The UUID went in with braces and in lower case; the item name holds it bare and in upper
    // case.
    EXPECT_EQ(kFlow, QStringLiteral("workflow:0F7C2F1E-6A1B-4C55-9D2E-2A1B3C4D5E6F"));
}

TEST_F(ModuleStageStoreTest, MapsAreStoredAsDictionariesAndReadBack) {
    {
        ModuleStageStore store(defaults);
        // Observers hear of a change before it is saved.
        bool first = true;
        QObject::connect(&store, &ModuleStageStore::hiddenChanged, [&] {
            // Only the first signal is checked, because later ones find the dictionary saved by
            // the earlier change.
            if (std::exchange(first, false)) {
                EXPECT_FALSE(defaults.dictionary(ModuleStageStore::hiddenKey).has_value());
            }
        });
        store.select(L, kDisplay);
        store.setVisible(M, kDisplay, false);
        store.setVisible(kFlow, kOther, true);
        store.place(N, K, kDisplay, {K, L, M, N});
        // An entry stays when its list becomes empty.
        store.setVisible(M, kDisplay, true);
    }
    EXPECT_EQ(stored(ModuleStageStore::selectionsKey), Value({{kDisplay.toStdString(), L.toStdString()}}));
    EXPECT_EQ(stored(ModuleStageStore::hiddenKey), Value({{kDisplay.toStdString(), Value::array()}}));
    EXPECT_EQ(stored(ModuleStageStore::pinnedWorkflowsKey),
              Value({{kOther.toStdString(), Value::array({kFlow.toStdString()})}}));
    // M was hidden when N was placed before K and had no earlier place in the order, so only N, K
    // and L are stored.
    EXPECT_EQ(
        stored(ModuleStageStore::orderKey),
        Value({{kDisplay.toStdString(), Value::array({N.toStdString(), K.toStdString(), L.toStdString()})}}));

    ModuleStageStore again(defaults);
    EXPECT_EQ(again.selected(kDisplay, {K, L}), L);
    // N, K and L come from the stored order. M is visible again but has no place in it, so it
    // follows them, and the workflow is left out because it is pinned on the other display only.
    EXPECT_EQ(again.ordered({K, L, M, N, kFlow}, kDisplay), QStringList({N, K, L, M}));
    EXPECT_EQ(again.ordered({K, kFlow}, kOther), QStringList({K, kFlow}));
}

TEST_F(ModuleStageStoreTest, AWrongTypedValueEmptiesOnlyItsMapAndStaysUntilSaved) {
    // One number among the values is enough to drop the whole map, the valid entry for "a"
    // included.
    defaults.setDictionary(ModuleStageStore::selectionsKey, Value::parse(R"({"a":"builtin:home","b":3})"));
    defaults.setDictionary(ModuleStageStore::hiddenKey, Value::parse(R"({"a":["local:x"],"b":["x",1]})"));
    // Saved as text, not as a dictionary, so the map stays empty although the text would parse as
    // one.
    defaults.setText(ModuleStageStore::pinnedWorkflowsKey, QStringLiteral(R"({"a":["workflow:X"]})"));
    defaults.setDictionary(ModuleStageStore::orderKey, Value::parse(R"({"a":["local:x","builtin:home"]})"));

    ModuleStageStore store(defaults);
    EXPECT_TRUE(store.selections().isEmpty());
    EXPECT_TRUE(store.hidden().isEmpty());
    EXPECT_TRUE(store.pinnedWorkflows().isEmpty());
    EXPECT_EQ(store.order().value(QStringLiteral("a")), QStringList({"local:x", "builtin:home"}));
    // Loading does not write back: the value that could not be used is still there as it was.
    EXPECT_EQ(stored(ModuleStageStore::hiddenKey), Value::parse(R"({"a":["local:x"],"b":["x",1]})"));

    // The first change saves the map held in memory. That was empty after loading, so the old
    // entries "a" and "b" go and only "c" remains.
    store.setVisible(K, QStringLiteral("c"), false);
    EXPECT_EQ(stored(ModuleStageStore::hiddenKey), Value::parse(R"({"c":["builtin:home"]})"));
}

TEST_F(ModuleStageStoreTest, SelectingTheSelectedItemAgainIsSilent) {
    ModuleStageStore store(defaults);
    store.select(K, kDisplay);
    QSignalSpy published(&store, &ModuleStageStore::selectionsChanged);
    QSignalSpy saved(&defaults, &UserDefaults::changed);
    store.select(K, kDisplay);
    EXPECT_EQ(published.count(), 0);
    EXPECT_EQ(saved.count(), 0);
    store.select(L, kDisplay);
    EXPECT_EQ(published.count(), 1);
    EXPECT_EQ(saved.count(), 1);
}

TEST_F(ModuleStageStoreTest, ReconcileFillsOnlyADisplayWithoutAnySelection) {
    ModuleStageStore store(defaults);
    store.select(WorkspaceItem::google, kDisplay);
    store.reconcile(kDisplay, {K, L});
    EXPECT_EQ(store.selections().value(kDisplay), WorkspaceItem::google) << "kept, though not offered";
    // The remembered item is not on offer, so the answer falls back to the first one offered while
    // the stored selection stays.
    EXPECT_EQ(store.selected(kDisplay, {K, L}), K);

    // With nothing offered there is nothing to choose, so no entry is made for the display.
    store.reconcile(kOther, {});
    EXPECT_FALSE(store.selections().contains(kOther));
    store.reconcile(kOther, {L, K});
    EXPECT_EQ(store.selections().value(kOther), L);
    EXPECT_EQ(stored(ModuleStageStore::selectionsKey).size(), 2u);
}

TEST_F(ModuleStageStoreTest, VisibilityListsHoldEachItemOnceAndLastChangedLast) {
    ModuleStageStore store(defaults);
    const QString flow2 = WorkspaceItem::workflow(QUuid::createUuid());
    store.setVisible(kFlow, kDisplay, true);
    store.setVisible(flow2, kDisplay, true);
    // Pinning again moves the item to the end instead of adding it twice: flow, flow2 becomes
    // flow2, flow.
    store.setVisible(kFlow, kDisplay, true);
    EXPECT_EQ(store.pinnedWorkflows().value(kDisplay), QStringList({flow2, kFlow}));
    EXPECT_TRUE(store.isVisible(kFlow, kDisplay));
    EXPECT_FALSE(store.isVisible(kFlow, kOther)) << "a workflow is hidden until pinned on that display";

    store.setVisible(L, kDisplay, false);
    store.setVisible(L, kDisplay, false);
    EXPECT_EQ(store.hidden().value(kDisplay), QStringList({L}));
    EXPECT_FALSE(store.isVisible(L, kDisplay));
    EXPECT_TRUE(store.isVisible(L, kOther));

    // A removed item is still hidden when it is offered again.
    EXPECT_EQ(store.ordered({K}, kDisplay), QStringList({K}));
    EXPECT_EQ(store.ordered({K, L}, kDisplay), QStringList({K}));
}

TEST_F(ModuleStageStoreTest, OrderedPutsTheRememberedOrderFirst) {
    const QString Z = QStringLiteral("native:gone.plugin");
    ModuleStageStore store(defaults);
    // Each call moves its item to the end of the list: M, Z, K becomes Z, K, M, then K, M, Z, then
    // M, Z, K.
    store.place(M, std::nullopt, kDisplay, {M, Z, K});
    store.place(Z, std::nullopt, kDisplay, {M, Z, K});
    store.place(K, std::nullopt, kDisplay, {M, Z, K});
    ASSERT_EQ(store.order().value(kDisplay), QStringList({M, Z, K}));
    // Z is remembered but not offered, so it is skipped; L is offered but not remembered, so it
    // comes last.
    EXPECT_EQ(store.ordered({K, L, M}, kDisplay), QStringList({M, K, L}));
}

TEST_F(ModuleStageStoreTest, PlaceShowsTheItemAndPutsItBeforeAVisibleTarget) {
    const QStringList available{K, L, M, N};
    struct Case {
        const char* name;
        QString item;
        std::optional<QString> before;
        QStringList expected;
        bool orderSaved;
    };
    // N is hidden before each case, so the visible list starts as K, L, M. A placement that is
    // refused must leave that list, both signals and the saved order untouched.
    const Case cases[] = {
        {"to the end", L, std::nullopt, {K, M, L}, true},
        {"before the first", M, K, {M, K, L}, true},
        {"before itself", K, K, {K, L, M}, false},
        {"a hidden item", N, K, {N, K, L, M}, true},
        {"before a hidden target", K, N, {K, L, M}, false},
        {"before an item not offered", K, QStringLiteral("builtin:calendar"), {K, L, M}, false},
        {"an item not offered", QStringLiteral("builtin:calendar"), std::nullopt, {K, L, M}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir fresh;
        UserDefaults d(fresh.path() + QStringLiteral("/defaults.json"));
        ModuleStageStore store(d);
        store.setVisible(N, kDisplay, false);
        // The spies start after N was hidden, so they count only what place does.
        QSignalSpy order(&store, &ModuleStageStore::orderChanged);
        QSignalSpy hidden(&store, &ModuleStageStore::hiddenChanged);
        store.place(c.item, c.before, kDisplay, available);
        EXPECT_EQ(store.ordered(available, kDisplay), c.expected);
        EXPECT_EQ(order.count(), c.orderSaved ? 1 : 0);
        EXPECT_EQ(hidden.count(), c.orderSaved ? 1 : 0) << "the item is shown exactly when it is placed";
        EXPECT_EQ(d.dictionary(ModuleStageStore::orderKey).has_value(), c.orderSaved);
        EXPECT_EQ(store.isVisible(N, kDisplay), c.item == N);
    }
}

TEST_F(ModuleStageStoreTest, MoveExchangesWithTheItemTheOffsetAway) {
    const QStringList available{K, L, M};
    struct Case {
        int offset;
        QStringList expected;
    };
    // The two items swap places, the ones between them stay: offset 2 turns K, L, M into M, L, K,
    // not L, M, K. Offsets -1 and 3 point outside the list and change nothing.
    for (const Case& c : {Case{1, {L, K, M}}, Case{-1, {K, L, M}}, Case{2, {M, L, K}}, Case{3, {K, L, M}}}) {
        SCOPED_TRACE(c.offset);
        QTemporaryDir fresh;
        UserDefaults d(fresh.path() + QStringLiteral("/defaults.json"));
        ModuleStageStore store(d);
        store.move(K, c.offset, kDisplay, available);
        EXPECT_EQ(store.ordered(available, kDisplay), c.expected);
    }
    ModuleStageStore store(defaults);
    store.move(N, 1, kDisplay, available);
    EXPECT_FALSE(store.order().contains(kDisplay)) << "an item that is not visible does not move";
}

TEST_F(ModuleStageStoreTest, StoredOrderKeepsHiddenAndGoneItemsBehindTheVisibleOnes) {
    const QString Z = QStringLiteral("local:gone");
    ModuleStageStore store(defaults);
    // Placing each item at the end in turn leaves them in the order of this loop.
    for (const QString& item : {Z, M, L, K})
        store.place(item, std::nullopt, kDisplay, {K, L, M, Z});
    ASSERT_EQ(store.order().value(kDisplay), QStringList({Z, M, L, K}));
    store.setVisible(M, kDisplay, false);

    // Z is no longer offered and M is hidden; both keep their relative places.
    store.move(K, -1, kDisplay, {K, L, M});
    // The visible items were L, K; moving K back by one gives K, L, and the stored rest, Z and M,
    // follows.
    EXPECT_EQ(store.order().value(kDisplay), QStringList({K, L, Z, M}));
    store.place(L, K, kDisplay, {K, L, M});
    EXPECT_EQ(store.order().value(kDisplay), QStringList({L, K, Z, M}));
    // An offset of 0 rewrites the stored order into its merged form.
    store.setVisible(M, kDisplay, true);
    store.move(L, 0, kDisplay, {K, L, M});
    // With M visible again the visible list is L, K, M, so Z, which is not offered, drops behind
    // M.
    EXPECT_EQ(store.order().value(kDisplay), QStringList({L, K, M, Z}));
}
