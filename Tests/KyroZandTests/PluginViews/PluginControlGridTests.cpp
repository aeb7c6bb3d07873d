/*
 * Tests the control grid on two levels: plain rule functions that group, filter and decide about
 * confirmations, and the real widget driven by simulated mouse and keyboard. The fixture's grid
 * reports actions through a callback that appends their ids to `invoked`, so a test can read what
 * was run and in which order. Child widgets are found by object name, so renaming "search",
 * "group", "empty", "confirm" or "cancel" in the views breaks these tests. A tile may rebuild its
 * buttons after a click or new cards, so they are looked up again after such a change.
 */
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include "Plugins/Views/ControlGridRules.h"
#include "Plugins/Views/PluginControlGrid.h"
#include "Plugins/Views/PluginInlineCard.h"

#include "Shell/ShellTestSupport.h"
namespace kyrozand {
namespace {

using zand::PluginAction;
using zand::PluginControlCard;

// Locale, zone and clock are all fixed, so text matching does not depend on the machine running
// the tests.
zand::CollectionLocale locale() {
    return zand::CollectionLocale("en_US", "UTC", [] { return zand::Date{}; });
}

// The actions come before the detail, so a card that needs only a detail passes {} for its
// actions.
PluginControlCard card(std::string id, std::string title, std::string subtitle,
                       std::vector<PluginAction> actions = {}, std::string detail = "") {
    return PluginControlCard(std::move(id), std::move(title), std::move(subtitle), "21.5 °C",
                             std::move(detail), std::nullopt, false, std::move(actions));
}

// Turns card pointers into titles, so that results compare by content and a mismatch prints as
// readable text.
std::vector<std::string> titles(const std::vector<const PluginControlCard*>& cards) {
    std::vector<std::string> result;
    for (const auto* c : cards)
        result.push_back(c->title);
    return result;
}

TEST(ControlGridRules, GroupsSortByCodePointsAndCountEquivalentTextsOnce) {
    // By code point "H" (0x48) comes before "K" (0x4B) and both before "h" (0x68), so "hall" sorts
    // last and stays apart from "Hall". The second "Kitchen" adds nothing, and a card with an
    // empty subtitle gives no group.
    EXPECT_EQ(
        control_grid_rules::groups({card("1", "a", "Kitchen"), card("2", "b", "Hall"), card("3", "c", "hall"),
                                    card("4", "d", ""), card("5", "e", "Kitchen")}),
        (std::vector<std::string>{"Hall", "Kitchen", "hall"}));
    // "é" composed and decomposed are one group, shown as first met.
    EXPECT_EQ(control_grid_rules::groups({card("1", "a", "Caf\u00e9"), card("2", "b", "Cafe\u0301")}),
              (std::vector<std::string>{"Caf\u00e9"}));
    EXPECT_TRUE(control_grid_rules::groups({card("1", "a", "")}).empty());
}

TEST(ControlGridRules, FiltersByExactGroupThenCaselessTitleOrSubtitle) {
    // Card 2 matches "kit" only by its subtitle and in another case. Card 3 has it only in the
    // detail, which the search must not look at.
    const std::vector<PluginControlCard> cards{card("1", "Kitchen light", "Ground"),
                                               card("2", "Lamp", "KITCHEN"),
                                               card("3", "Fan", "Hall", {}, "kit in detail"),
                                               card("4", "Door", "hall"), card("5", "Two words", "Hall")};
    const auto l = locale();
    struct Case {
        std::string group, query;
        std::vector<std::string> titles;
    };
    // The query is not trimmed: a single space finds the two titles that contain one. "Hall" with
    // "door" finds nothing, because the group is compared exactly and Door sits in "hall", while
    // the query ignores case.
    for (const Case& c : {Case{"All", "kit", {"Kitchen light", "Lamp"}},
                          Case{"All", "", {"Kitchen light", "Lamp", "Fan", "Door", "Two words"}},
                          Case{"Hall", "", {"Fan", "Two words"}}, Case{"hall", "", {"Door"}},
                          Case{"All", " ", {"Kitchen light", "Two words"}}, Case{"Hall", "door", {}}}) {
        EXPECT_EQ(titles(control_grid_rules::filtered(cards, c.group, c.query, l)), c.titles)
            << c.group << "/" << c.query;
    }
}

TEST(ControlGridRules, ChosenGroupAndOpenConfirmationFollowChanges) {
    using control_grid_rules::groupAfterChange;
    const std::vector<std::string> hk{"Hall", "Kitchen"};
    // "Hall" was offered before and is missing now, so the choice returns to "All".
    EXPECT_EQ(groupAfterChange(hk, {"Kitchen"}, "Hall"), "All");
    EXPECT_EQ(groupAfterChange(hk, {"Hall", "Attic"}, "Hall"), "Hall");
    EXPECT_EQ(groupAfterChange(hk, {"Hall"}, "Hall"), "Hall"); // the picker goes, the choice stays
    EXPECT_EQ(groupAfterChange(hk, hk, "Gone"), "Gone");       // checked on changes only

    const PluginAction unlock("unlock", "Unlock", true, std::nullopt, "Unlock the front door?");
    const PluginControlCard door = card("d", "Front door", "Hall", {unlock});
    EXPECT_TRUE(control_grid_rules::showsConfirmation(door, unlock));
    PluginAction disabled = unlock;
    // The action still has its confirmation text, but being disabled is enough to hide the
    // question.
    disabled.enabled = false;
    EXPECT_FALSE(
        control_grid_rules::showsConfirmation(card("d", "Front door", "Hall", {disabled}), disabled));
    // The id stays "unlock" and only the label differs. Actions are compared as a whole, so this
    // no longer counts as the one under review.
    PluginAction renamed = unlock;
    renamed.label = "Open";
    EXPECT_FALSE(control_grid_rules::reviewingAfterChange({renamed}, unlock));
    // The position in the list does not matter: the equal action is found behind the renamed one.
    EXPECT_EQ(control_grid_rules::reviewingAfterChange({renamed, unlock}, unlock), unlock);
}

class ControlGridTest : public ::testing::Test {
protected:
    // Shows a new grid and waits until its window is exposed, as the tests read visibility and
    // geometry. A failing ASSERT leaves only this function, not the test that called it.
    void show(std::vector<PluginControlCard> cards, int width = 640) {
        grid = std::make_unique<PluginControlGrid>(
            std::move(cards), [this](const std::string& id) { invoked.push_back(id); }, locale());
        grid->resize(width, 480);
        grid->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(grid.get(), kyrozand::testing::entryMsLeft()));
    }
    QPushButton* button(PluginInlineCard* tile, const char* name) const {
        return tile->findChild<QPushButton*>(QString::fromLatin1(name));
    }
    // Selecting everything first makes the typed text replace the old query. An empty text types
    // no keys, so Backspace has to delete the selection instead.
    void search(const QString& text) {
        auto* field = grid->findChild<QLineEdit*>(QStringLiteral("search"));
        field->selectAll();
        QTest::keyClicks(field, text);
        if (text.isEmpty())
            QTest::keyClick(field, Qt::Key_Backspace);
    }
    QLabel* empty() const { return grid->findChild<QLabel*>(QStringLiteral("empty")); }

    std::unique_ptr<PluginControlGrid> grid;
    std::vector<std::string> invoked;
};

TEST_F(ControlGridTest, ShowsWhyNothingIsListed) {
    show({});
    EXPECT_TRUE(empty()->isVisible());
    EXPECT_EQ(empty()->text(), QStringLiteral("No items to show"));
    EXPECT_FALSE(grid->findChild<QComboBox*>(QStringLiteral("group"))->isVisible());
    grid->setCards({card("1", "Lamp", "Hall"), card("2", "Fan", "Kitchen")});
    EXPECT_FALSE(empty()->isVisible());
    EXPECT_TRUE(grid->findChild<QComboBox*>(QStringLiteral("group"))->isVisible());
    search(QStringLiteral("zzz"));
    // The two texts tell the cases apart: no cards at all, or cards that the search has hidden.
    EXPECT_EQ(empty()->text(), QStringLiteral("No matching items"));
    EXPECT_TRUE(grid->tiles().empty());
}

TEST_F(ControlGridTest, FlowsTilesInColumnsAtLeast195Wide) {
    show({card("1", "A", ""), card("2", "B", ""), card("3", "C", ""), card("4", "D", "")}, 640);
    // Three tiles need at least 585 of the 640 pixels, and a fourth would need 780. At the later
    // width of 300 only one fits, as two need 390.
    EXPECT_EQ(grid->columns(), 3);
    // Lets pending layout work finish before positions are read.
    QApplication::processEvents();
    const auto tiles = grid->tiles();
    // With three columns, tiles 0 to 2 share the first row and tile 3 starts the second.
    EXPECT_EQ(tiles[0]->y(), tiles[2]->y());
    EXPECT_GT(tiles[3]->y(), tiles[0]->y());
    EXPECT_GE(tiles[0]->width(), 195);
    grid->resize(300, 480);
    QApplication::processEvents();
    EXPECT_EQ(grid->columns(), 1);
}

TEST_F(ControlGridTest, ActionsReachTheCallbackAndConfirmationsAskInTheTile) {
    const PluginAction toggle("toggle", "Toggle", true);
    const PluginAction unlock("unlock", "Unlock", true, "lock.open", "Unlock the front door?");
    const PluginAction off("off", "Off", false);
    show({card("door", "Front door", "Hall", {toggle, unlock, off})});
    auto* tile = grid->tiles().at(0);
    // A disabled action still gets its button, only greyed out.
    EXPECT_FALSE(button(tile, "off")->isEnabled());
    EXPECT_EQ(button(tile, "toggle")->accessibleName(), QStringLiteral("Front door · Toggle"));
    QTest::mouseClick(button(tile, "toggle"), Qt::LeftButton);
    // "toggle" has no confirmation text, so one click runs it at once.
    EXPECT_EQ(invoked, std::vector<std::string>{"toggle"});

    QTest::mouseClick(button(tile, "unlock"), Qt::LeftButton);
    QApplication::processEvents();
    // The click on "unlock" has only opened the question; the callback must not hear of it before
    // "confirm" is pressed.
    EXPECT_EQ(invoked.size(), 1u);
    ASSERT_NE(tile->findChild<QLabel*>(QStringLiteral("confirmation")), nullptr);
    EXPECT_EQ(tile->findChild<QLabel*>(QStringLiteral("confirmation"))->text(),
              QStringLiteral("Unlock the front door?"));
    auto* confirm = button(tile, "confirm");
    EXPECT_EQ(confirm->accessibleName(), QStringLiteral("Confirm Front door Unlock"));
    QTest::mouseClick(confirm, Qt::LeftButton);
    EXPECT_EQ(invoked, (std::vector<std::string>{"toggle", "unlock"}));
    QApplication::processEvents();
    EXPECT_FALSE(tile->reviewing());

    QTest::mouseClick(button(tile, "unlock"), Qt::LeftButton);
    QApplication::processEvents();
    QTest::mouseClick(button(tile, "cancel"), Qt::LeftButton);
    QApplication::processEvents();
    // Cancelling adds no call, and the action's own button is back in the tile.
    EXPECT_EQ(invoked.size(), 2u);
    EXPECT_NE(button(tile, "unlock"), nullptr);
}

TEST_F(ControlGridTest, ConfirmationClosesWhenItsActionChangesOrItsTileIsFilteredAway) {
    const PluginAction unlock("unlock", "Unlock", true, std::nullopt, "Unlock the front door?");
    show({card("door", "Front door", "Hall", {unlock}), card("fan", "Fan", "Kitchen")});
    QTest::mouseClick(button(grid->tiles()[0], "unlock"), Qt::LeftButton);
    ASSERT_TRUE(grid->tiles()[0]->reviewing());
    // The same action in newer cards keeps it open.
    grid->setCards({card("door", "Front door", "Hall", {unlock}, "Locked"), card("fan", "Fan", "Kitchen")});
    EXPECT_TRUE(grid->tiles()[0]->reviewing());
    PluginAction renamed = unlock;
    renamed.label = "Open";
    grid->setCards({card("door", "Front door", "Hall", {renamed}), card("fan", "Fan", "Kitchen")});
    // New cards carrying a different label close the question, so nobody confirms an action that
    // has changed in the meantime.
    EXPECT_FALSE(grid->tiles()[0]->reviewing());

    // Still found as "unlock" although its label is now "Open": the object name follows the
    // action's id.
    QTest::mouseClick(button(grid->tiles()[0], "unlock"), Qt::LeftButton);
    ASSERT_TRUE(grid->tiles()[0]->reviewing());
    search(QStringLiteral("fan"));
    EXPECT_EQ(grid->tiles().size(), 1u);
    search(QString());
    ASSERT_EQ(grid->tiles().size(), 2u);
    // The tile came back after the search was cleared, but its open question did not. Closing one
    // this way never counts as a yes, so `invoked` stays empty.
    EXPECT_FALSE(grid->tiles()[0]->reviewing());
    EXPECT_TRUE(invoked.empty());
}

// A tile that leaves with the keyboard gives it to the tile that takes its place, and a
// tile built anew for a confirmation keeps it, on "Cancel" (the safe answer).
TEST_F(ControlGridTest, TheKeyboardStaysInTheGridWhenItsTileChangesOrLeaves) {
    const PluginAction toggle("toggle", "Toggle", true);
    const PluginAction unlock("unlock", "Unlock", true, std::nullopt, "Unlock the front door?");
    show({card("door", "Front door", "Hall", {unlock}), card("fan", "Fan", "Kitchen", {toggle})});
    QPushButton* door = button(grid->tiles()[0], "unlock");
    door->setFocus(Qt::TabFocusReason);
    // Space presses the focused button. The tile may be rebuilt by this, so `door` is not used
    // afterwards.
    QTest::keyClick(door, Qt::Key_Space);
    ASSERT_TRUE(grid->tiles()[0]->reviewing());
    // focusWidget() gives the grid's own focus child, so the check does not need the window to be
    // active on the desktop.
    EXPECT_EQ(grid->focusWidget(), button(grid->tiles()[0], "cancel"));

    // The door tile held the focus and is gone now; the fan tile moves to index 0 and must receive
    // it.
    grid->setCards({card("fan", "Fan", "Kitchen", {toggle})});
    ASSERT_EQ(grid->tiles().size(), 1u);
    EXPECT_EQ(grid->focusWidget(), button(grid->tiles()[0], "toggle"));
    QApplication::processEvents();
    // Forces the deletions queued with deleteLater, which processEvents alone may leave waiting.
    // The check is then repeated, since destroying the old tile could still move the focus.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(grid->focusWidget(), button(grid->tiles()[0], "toggle"));
}

TEST_F(ControlGridTest, ChosenGroupFallsBackWhenItVanishes) {
    show({card("1", "Lamp", "Hall"), card("2", "Fan", "Kitchen"), card("3", "Door", "hall")});
    auto* picker = grid->findChild<QComboBox*>(QStringLiteral("group"));
    // "All" comes first, followed by the three groups Hall, Kitchen and hall.
    ASSERT_EQ(picker->count(), 4);
    EXPECT_EQ(picker->itemText(1), QStringLiteral("Hall"));
    EXPECT_EQ(picker->itemText(3), QStringLiteral("hall"));
    picker->setCurrentIndex(1);
    ASSERT_EQ(grid->tiles().size(), 1u);
    EXPECT_EQ(grid->tiles()[0]->card().title, "Lamp");
    grid->setCards({card("2", "Fan", "Kitchen"), card("3", "Door", "hall")});
    // The remaining "hall" is no substitute for the vanished "Hall", so the choice falls back to
    // "All" and both cards show.
    EXPECT_EQ(grid->group(), "All");
    EXPECT_EQ(grid->tiles().size(), 2u);
}

} // namespace
} // namespace kyrozand
