#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include "Features/Shelf/AirDropZoneView.h"
#include "Features/Shelf/ShelfQuickLookController.h"
#include "Features/Shelf/ShelfSettings.h"
#include "Features/Shelf/ShelfSettingsView.h"
#include "Features/Shelf/ShelfStackTile.h"
#include "Features/Shelf/ShelfTileView.h"
#include "Features/Shelf/ShelfView.h"
#include "Shelf/ShelfTestSupport.h"
#include "Shell/ShellTestSupport.h"
#include "Support/UserDefaults.h"

namespace kyrozand {
namespace {

using testing::ShelfFixture;

class ShelfViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        testing::useTemporaryUserFolders();
        defaults = std::make_unique<UserDefaults>(folder.filePath(QStringLiteral("defaults.json")));
    }

    // Texts "A", "B", … added so that the first letter is at the front.
    void addTexts(int count) {
        for (int i = count - 1; i >= 0; --i)
            f.store().addText(QString(QChar('A' + i)));
    }
    zand::Uuid id(QChar letter) const {
        for (const ShelfItem& item : f.store().items())
            if (item.text() == QString(letter))
                return item.id;
        return {};
    }
    ShelfItem item(QChar letter) const {
        for (const ShelfItem& entry : f.store().items())
            if (entry.text() == QString(letter))
                return entry;
        return {};
    }
    // The entry of the tile that has the keyboard ("" when no tile has it).
    static QString focusedEntry() {
        const auto* tile = qobject_cast<ShelfTileView*>(QApplication::focusWidget());
        return tile != nullptr ? tile->item().text() : QString();
    }
    static void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key(key), modifiers);
    }
    // Shown in a window of its own that has the keyboard.
    static void showActive(QWidget& window) {
        window.show();
        window.activateWindow();
        ASSERT_TRUE(testing::waitUntil([&] { return window.isActiveWindow(); }));
    }
    ShelfTileView* tileOf(const ShelfView& view, QChar letter) const {
        for (ShelfTileView* tile : view.tiles())
            if (tile->item().text() == QString(letter))
                return tile;
        return nullptr;
    }
    QString selected(const ShelfView& view) const {
        QString out;
        for (const ShelfItem& entry : view.selectedItems())
            out += entry.text();
        return out;
    }

    QTemporaryDir folder;
    ShelfFixture f;
    std::unique_ptr<UserDefaults> defaults;
};

TEST_F(ShelfViewTest, SevenEntriesCollapseIntoFiveTilesAndAStack) {
    ShelfView view(f.open(), *defaults);
    // Tiles are built for what is in view: the view is shown at the open Tray's size.
    view.resize(620, 264);
    view.show();
    ASSERT_TRUE(testing::waitUntil([&] { return view.isVisible(); }));
    EXPECT_TRUE(view.isEmptyStateShown());
    f.store().addText(QStringLiteral("one"));
    EXPECT_FALSE(view.isEmptyStateShown());
    EXPECT_EQ(view.headerText(), QStringLiteral("1 item"));
    f.store().clear();
    addTexts(6);
    EXPECT_EQ(view.tiles().size(), 6);
    EXPECT_FALSE(view.isCollapsed());
    EXPECT_TRUE(view.stackTile()->isHidden());
    f.store().addText(QStringLiteral("G"));
    EXPECT_EQ(view.headerText(), QStringLiteral("7 items"));
    EXPECT_EQ(view.tiles().size(), 5);
    EXPECT_FALSE(view.stackTile()->isHidden());
    EXPECT_EQ(view.stackTile()->countText(), QStringLiteral("+2"));
    auto* toggle = view.findChild<QWidget*>(QStringLiteral("stackToggle"));
    ASSERT_NE(toggle, nullptr);
    EXPECT_FALSE(toggle->isHidden());
    EXPECT_EQ(toggle->toolTip(), QStringLiteral("Show all items"));

    view.stackTile()->click();
    EXPECT_EQ(view.tiles().size(), 7);
    EXPECT_EQ(toggle->toolTip(), QStringLiteral("Collapse into stack"));
    // Expanded stays expanded while the count falls and rises again.
    QSet<zand::Uuid> some;
    for (int i = 0; i < 4; ++i)
        some.insert(f.store().items().at(i).id);
    f.store().remove(some);
    EXPECT_TRUE(toggle->isHidden());
    for (const char* text : {"p", "q", "r", "s", "t"})
        f.store().addText(QString::fromLatin1(text));
    EXPECT_EQ(view.tiles().size(), 8);
}

TEST_F(ShelfViewTest, ClicksSelectAndExtend) {
    ShelfView view(f.open(), *defaults);
    addTexts(5);
    view.handleClick(item('B'), Qt::NoModifier);
    view.handleClick(item('E'), Qt::ControlModifier);
    EXPECT_EQ(view.selection().anchor(), id('E'));
    view.handleClick(item('D'), Qt::ShiftModifier);
    EXPECT_EQ(selected(view), QStringLiteral("DE"));

    // Ctrl on a selected tile unselects it and keeps the anchor, from which Shift reaches.
    view.handleClick(item('E'), Qt::ControlModifier);
    EXPECT_EQ(selected(view), QStringLiteral("D"));
    view.handleClick(item('B'), Qt::ShiftModifier);
    EXPECT_EQ(selected(view), QStringLiteral("BCDE"));
    view.handleClick(item('A'), Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(selected(view), QStringLiteral("ABCDE"));
    EXPECT_EQ(view.selection().anchor(), id('A'));

    // An anchor that left the shelf is forgotten: Shift then acts as a plain click.
    f.store().remove({id('A')});
    EXPECT_FALSE(view.selection().anchor().has_value());
    view.handleClick(item('D'), Qt::ShiftModifier);
    EXPECT_EQ(selected(view), QStringLiteral("D"));
}

TEST_F(ShelfViewTest, SelectAllTakesTheTilesOnScreen) {
    ShelfView view(f.open(), *defaults);
    addTexts(9);
    // Anchor hidden in the stack: Shift is a plain click.
    view.handleClick(item('F'), Qt::NoModifier);
    EXPECT_TRUE(view.selection().isEmpty() == false);
    EXPECT_TRUE(view.handleKey(Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier));
    EXPECT_EQ(selected(view), QStringLiteral("ABCDE"));
    view.setStackExpanded(true);
    EXPECT_TRUE(view.handleKey(Qt::Key_A, Qt::ControlModifier));
    EXPECT_EQ(selected(view), QStringLiteral("ABCDEFGHI"));
}

TEST_F(ShelfViewTest, Keys) {
    ShelfView view(f.open(), *defaults);
    addTexts(4);
    EXPECT_FALSE(view.handleKey(Qt::Key_Delete, Qt::NoModifier));
    EXPECT_FALSE(view.handleKey(Qt::Key_C, Qt::ControlModifier));
    EXPECT_FALSE(view.handleKey(Qt::Key_C, Qt::NoModifier));
    EXPECT_FALSE(view.handleKey(Qt::Key_Space, Qt::ControlModifier));
    view.handleClick(item('C'), Qt::NoModifier);
    view.handleClick(item('A'), Qt::ControlModifier);
    EXPECT_TRUE(view.handleKey(Qt::Key_C, Qt::ControlModifier));
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("A\nC"));
    EXPECT_TRUE(view.handleKey(Qt::Key_Backspace, Qt::NoModifier));
    EXPECT_EQ(f.store().items().size(), 2);
    EXPECT_TRUE(view.selection().isEmpty());
    view.handleClick(item('B'), Qt::NoModifier);
    EXPECT_TRUE(view.handleKey(Qt::Key_Delete, Qt::NoModifier));
    EXPECT_EQ(f.store().items().size(), 1);
    QApplication::clipboard()->setText(QStringLiteral("pasted words"));
    EXPECT_TRUE(view.handleKey(Qt::Key_V, Qt::ControlModifier));
    EXPECT_EQ(f.store().items().first().text(), QStringLiteral("pasted words"));
}

// The tiles by keyboard alone: Tab reaches them in order and selects the one it lands
// on, the arrows move along the grid, Space previews, Delete and Ctrl+C act on the tile
// with the keyboard (which stays in the grid). Assistive technologies read each tile
// as a list item named after its entry, described in plain words, and the zone as a
// button.
TEST_F(ShelfViewTest, TilesByKeyboardAndScreenReader) {
    ShelfView view(f.open(), *defaults);
    addTexts(4);
    view.resize(620, 264);
    view.show();
    view.activateWindow();
    ASSERT_TRUE(testing::waitUntil([&] { return view.isActiveWindow(); }));
    QList<ShelfTileView*> tiles = view.tiles();
    ASSERT_EQ(tiles.size(), 4);
    for (ShelfTileView* tile : tiles)
        EXPECT_EQ(tile->focusPolicy() & Qt::TabFocus, Qt::TabFocus);
    tiles.first()->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(selected(view), QStringLiteral("A"));
    const auto press = [](int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key(key), modifiers);
    };
    press(Qt::Key_Right);
    auto* focused = qobject_cast<ShelfTileView*>(QApplication::focusWidget());
    ASSERT_NE(focused, nullptr);
    EXPECT_EQ(focused->item().text(), QStringLiteral("B"));
    EXPECT_EQ(selected(view), QStringLiteral("B"));
    press(Qt::Key_Delete);
    EXPECT_EQ(f.store().items().size(), 3);
    focused = qobject_cast<ShelfTileView*>(QApplication::focusWidget());
    ASSERT_NE(focused, nullptr);
    EXPECT_EQ(focused->item().text(), QStringLiteral("C"));
    EXPECT_EQ(selected(view), QStringLiteral("C"));
    press(Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("C"));
    press(Qt::Key_Left);
    EXPECT_EQ(selected(view), QStringLiteral("A"));

    QAccessibleInterface* tile = QAccessible::queryAccessibleInterface(view.tiles().first());
    ASSERT_NE(tile, nullptr);
    EXPECT_EQ(tile->role(), QAccessible::ListItem);
    EXPECT_EQ(tile->text(QAccessible::Name), QStringLiteral("A"));
    EXPECT_EQ(tile->text(QAccessible::Description), QStringLiteral("Text"));
    QAccessibleInterface* zone = QAccessible::queryAccessibleInterface(view.zone());
    ASSERT_NE(zone, nullptr);
    // A push button (disabled here: no device can receive in the test session).
    EXPECT_EQ(zone->role(), QAccessible::Button);
    EXPECT_NE(qobject_cast<QAbstractButton*>(view.zone()), nullptr);
}

// Delete on the tile that has the keyboard removes it and leaves the keyboard on the tile
// that takes its place (the one before it at the end), selected, so Delete again removes
// the next entry; the keyboard never passes through a tile on its way out. The last
// Delete leaves it on the empty Tray's "Paste from Clipboard".
TEST_F(ShelfViewTest, DeleteKeepsTheKeyboardOnTheTileThatTakesThePlace) {
    struct Case {
        const char* name;
        int entries;
        bool expanded;
        QChar start;
        const char* removed;
    };
    const Case cases[] = {
        {"the first of a stack", 7, false, 'A', "ABCDEFG"},
        {"the last", 4, false, 'D', "DCBA"},
        {"the middle of all shown", 9, true, 'E', "EFGHIDCBA"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget window;
        auto* view = new ShelfView(f.open(), *defaults, &window);
        (new QVBoxLayout(&window))->addWidget(view);
        f.store().clear();
        addTexts(c.entries);
        view->setStackExpanded(c.expanded);
        window.resize(620, 600);
        showActive(window);
        ShelfTileView* start = tileOf(*view, c.start);
        ASSERT_NE(start, nullptr);
        start->setFocus(Qt::TabFocusReason);
        QString removed;
        while (!f.store().items().isEmpty()) {
            const QString before = focusedEntry();
            ASSERT_EQ(selected(*view), before) << removed.toStdString();
            press(Qt::Key_Delete);
            removed += before;
            if (f.store().items().isEmpty())
                break;
            ASSERT_FALSE(focusedEntry().isEmpty()) << "after " << removed.toStdString();
        }
        EXPECT_EQ(removed, QString::fromLatin1(c.removed));
        EXPECT_EQ(QApplication::focusWidget()->objectName(), QStringLiteral("pasteFromClipboard"));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(view->findChildren<ShelfTileView*>().isEmpty());
    }
}

// Every other way a tile with the keyboard leaves: Ctrl+A and Delete, an entry removed
// elsewhere, "Clear Tray", the stack folding over it. The keyboard stays in the Tray.
TEST_F(ShelfViewTest, TheKeyboardStaysInTheTrayWhenItsTileLeaves) {
    QWidget window;
    auto* view = new ShelfView(f.open(), *defaults, &window);
    (new QVBoxLayout(&window))->addWidget(view);
    addTexts(9);
    window.resize(620, 600);
    showActive(window);
    tileOf(*view, 'C')->setFocus(Qt::TabFocusReason);
    // Five shown: all five go, and the one in the third cell's place has the keyboard.
    press(Qt::Key_A, Qt::ControlModifier);
    press(Qt::Key_Delete);
    EXPECT_EQ(f.store().items().size(), 4);
    EXPECT_EQ(focusedEntry(), QStringLiteral("H"));
    // Removed through another view (or its menu): the same.
    f.store().remove({id('H')});
    EXPECT_EQ(focusedEntry(), QStringLiteral("I"));
    // Folded into the stack: the stack tile has it.
    addTexts(4);
    view->setStackExpanded(true);
    tileOf(*view, 'I')->setFocus(Qt::TabFocusReason);
    view->setStackExpanded(false);
    EXPECT_EQ(QApplication::focusWidget(), view->stackTile());
    // The arrows lead from the stack tile back to the tiles, and End to it again.
    press(Qt::Key_Left);
    EXPECT_EQ(focusedEntry(), QString(f.store().items().at(ShelfView::kCollapseThreshold - 2).text()));
    press(Qt::Key_End);
    EXPECT_EQ(QApplication::focusWidget(), view->stackTile());
    // Unfolded: the tile that takes the stack's place.
    press(Qt::Key_Space);
    ASSERT_TRUE(view->isStackExpanded());
    EXPECT_EQ(focusedEntry(), QString(f.store().items().at(ShelfView::kCollapseThreshold - 1).text()));
    view->findChild<QAbstractButton*>(QStringLiteral("clear"))->click();
    EXPECT_TRUE(f.store().items().isEmpty());
    EXPECT_EQ(QApplication::focusWidget()->objectName(), QStringLiteral("pasteFromClipboard"));
}

// A click gives the tile the keyboard (never the view around the tiles), and the keys
// act from there; a tile with the keyboard scrolled far out of view stays, so a wheel
// does not take the keyboard away, and a click on another tile takes it there.
TEST_F(ShelfViewTest, AClickGivesTheTileTheKeyboardWhereverTheTrayScrolls) {
    QWidget window;
    auto* view = new ShelfView(f.open(), *defaults, &window);
    (new QVBoxLayout(&window))->addWidget(view);
    for (int i = 499; i >= 0; --i)
        f.store().addText(QStringLiteral("Entry %1").arg(i));
    window.resize(620, 264);
    showActive(window);
    view->setStackExpanded(true);
    ASSERT_TRUE(testing::waitUntil([&] { return view->tiles().size() > 6; }));
    QTest::mouseClick(view->tiles().at(1), Qt::LeftButton);
    EXPECT_EQ(focusedEntry(), QStringLiteral("Entry 1"));
    EXPECT_EQ(selected(*view), QStringLiteral("Entry 1"));
    press(Qt::Key_Right);
    EXPECT_EQ(focusedEntry(), QStringLiteral("Entry 2"));
    press(Qt::Key_Home);
    EXPECT_EQ(focusedEntry(), QStringLiteral("Entry 0"));
    // Beside the tiles (the view's margin): the keyboard stays where it was.
    QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, QPoint(view->width() - 1, 0));
    EXPECT_EQ(focusedEntry(), QStringLiteral("Entry 0"));

    auto* scroll = view->findChild<QScrollArea*>();
    QScrollBar* bar = scroll->verticalScrollBar();
    ASSERT_TRUE(testing::waitUntil([&] {
        bar->setValue(bar->maximum());
        return !view->tiles().isEmpty() && view->tiles().last()->item().id == f.store().items().last().id;
    }));
    EXPECT_EQ(focusedEntry(), QStringLiteral("Entry 0"));
    QTest::mouseClick(view->tiles().last(), Qt::LeftButton);
    EXPECT_EQ(focusedEntry(), QStringLiteral("Entry 499"));
    press(Qt::Key_Delete);
    EXPECT_EQ(focusedEntry(), QStringLiteral("Entry 498"));
    EXPECT_EQ(selected(*view), QStringLiteral("Entry 498"));
}

// Space previews the entries; closing the preview gives the keyboard back to the tile,
// with the selection as it was.
TEST_F(ShelfViewTest, ClosingThePreviewGivesTheKeyboardBackToTheTile) {
    QWidget window;
    auto* view = new ShelfView(f.open(), *defaults, &window);
    (new QVBoxLayout(&window))->addWidget(view);
    addTexts(3);
    window.resize(620, 264);
    showActive(window);
    QTest::mouseClick(tileOf(*view, 'A'), Qt::LeftButton);
    QTest::mouseClick(tileOf(*view, 'B'), Qt::LeftButton, Qt::ControlModifier);
    ASSERT_EQ(selected(*view), QStringLiteral("AB"));
    ShelfQuickLookController& preview = ShelfQuickLookController::shared();
    for (const int close : {Qt::Key_Escape, Qt::Key_Space}) {
        press(Qt::Key_Space);
        ASSERT_TRUE(preview.isVisible());
        ASSERT_TRUE(testing::waitUntil([&] { return preview.window()->isActiveWindow(); }));
        QTest::keyClick(preview.window(), Qt::Key(close));
        ASSERT_TRUE(testing::waitUntil([&] { return window.isActiveWindow() && focusedEntry() == "B"; }))
            << "the keyboard came back";
        EXPECT_EQ(selected(*view), QStringLiteral("AB"));
    }
}

// A tile whose file is gone says so, to the eye and aloud, and shows no picture of it.
TEST_F(ShelfViewTest, AGoneFilesTileSaysSo) {
    const QString file = f.makeUserFile(QStringLiteral("report.txt"));
    ShelfView view(f.open(), *defaults);
    f.store().addFile(file);
    view.resize(620, 264);
    view.show();
    ASSERT_TRUE(testing::waitUntil([&] { return view.tiles().size() == 1; }));
    EXPECT_FALSE(view.tiles().first()->isGone());
    QFile::remove(file);
    ASSERT_TRUE(testing::waitUntil([&] { return view.tiles().first()->isGone(); }));
    ShelfTileView* tile = view.tiles().first();
    EXPECT_EQ(tile->accessibleDescription(), QStringLiteral("The file is no longer there."));
    EXPECT_TRUE(tile->toolTip().contains(QStringLiteral("The file is no longer there.")));
    // A picture made before, handed over late, is not drawn.
    tile->setThumbnail(QImage(8, 8, QImage::Format_ARGB32));
    EXPECT_FALSE(tile->hasThumbnail());
}

// Where the kernel gives no watch, a shown Tray says once that it notices moves and
// deletions only while shown, and looks: a file moved while it was hidden is followed at
// its showing, one deleted while it shows is seen gone within a few seconds, with nothing
// used. A Tray that holds no file says nothing of it.
TEST_F(ShelfViewTest, WithoutAWatchTheShownTrayLooksAndSaysSo) {
    testing::ShelfFixture unwatched(ShelfStore::Watching::none);
    QDir(unwatched.userFile({})).mkpath(QStringLiteral("moved"));
    const QString file = unwatched.makeUserFile(QStringLiteral("report.txt"));
    const QString other = unwatched.makeUserFile(QStringLiteral("notes.txt"));
    ShelfStore& store = unwatched.open();
    ShelfView view(store, *defaults);
    view.resize(620, 264);
    store.addText(QStringLiteral("a clipping"));
    EXPECT_FALSE(view.followHint()->isVisibleTo(&view));
    store.addFile(other);
    store.addFile(file);
    EXPECT_TRUE(view.followHint()->isVisibleTo(&view));

    const QString moved = unwatched.userFile(QStringLiteral("moved/report.txt"));
    ASSERT_TRUE(QFile::rename(file, moved));
    view.show();
    ASSERT_TRUE(testing::waitUntil([&] { return store.items().first().filePath() == moved; }))
        << "the showing did not follow the moved file";
    ASSERT_TRUE(QFile::remove(other));
    ASSERT_TRUE(testing::waitUntil([&] {
        const auto tiles = view.tiles();
        return std::any_of(tiles.cbegin(), tiles.cend(), [](ShelfTileView* tile) { return tile->isGone(); });
    })) << "the shown Tray did not see the deleted file";
    EXPECT_FALSE(store.isGone(store.items().first().id));

    // With the kernel's watch (where the machine gives one) nothing is said.
    ShelfView watched(f.open(), *defaults);
    f.store().addFile(f.makeUserFile(QStringLiteral("watched.txt")));
    EXPECT_EQ(watched.followHint()->isVisibleTo(&watched), !f.store().followsByWatch());
}

// Each view acts on keys of its own window only, and never while a field takes text.
TEST_F(ShelfViewTest, KeysActOnlyInTheirOwnWindowAndNotWhileTyping) {
    f.open();
    addTexts(3);
    QWidget first;
    auto* layout = new QVBoxLayout(&first);
    auto* view = new ShelfView(f.store(), *defaults, &first);
    auto* field = new QLineEdit(&first);
    layout->addWidget(view);
    layout->addWidget(field);
    QWidget second;
    auto* otherView = new ShelfView(f.store(), *defaults, &second);
    (new QVBoxLayout(&second))->addWidget(otherView);
    first.show();
    second.show();
    view->handleClick(item('A'), Qt::NoModifier);
    otherView->handleClick(item('B'), Qt::NoModifier);

    QKeyEvent press(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
    QApplication::sendEvent(otherView, &press);
    EXPECT_EQ(f.store().items().size(), 2);
    EXPECT_FALSE(f.store().items().contains(item('B')));
    // The removal through the other view also left this view's selection alone.
    EXPECT_EQ(selected(*view), QStringLiteral("A"));

    first.activateWindow();
    field->setFocus();
    ASSERT_TRUE(testing::waitUntil([&] { return QApplication::focusWidget() == field; }));
    QKeyEvent typed(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier);
    QApplication::sendEvent(field, &typed);
    EXPECT_EQ(f.store().items().size(), 2);

    view->setFocus();
    QKeyEvent again(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier);
    QApplication::sendEvent(view, &again);
    EXPECT_EQ(f.store().items().size(), 1);
}

// A Tray far larger than a screen: tiles exist only for the rows in view, however far
// it is scrolled, and selection and keys still reach every entry.
TEST_F(ShelfViewTest, TenThousandEntriesBuildOnlyTheTilesInView) {
    constexpr int count = 10000;
    std::string file = "[";
    for (int i = 0; i < count; ++i) {
        ShelfItem entry;
        entry.id = zand::Uuid::random();
        entry.setKind(ShelfItem::Kind::text(QStringLiteral("Entry %1").arg(i)));
        entry.setDisplayName(entry.text());
        entry.addedAt = zand::Date::now();
        file += (i == 0 ? "" : ",") + zand::json::write(entry.toJson());
    }
    ShelfFixture::write(f.path(), QByteArray::fromStdString(file + "]"));
    ShelfStore& store = f.open();
    ASSERT_EQ(store.items().size(), count);

    QWidget window;
    auto* view = new ShelfView(store, *defaults, &window);
    (new QVBoxLayout(&window))->addWidget(view);
    window.resize(620, 264);
    window.show();
    ASSERT_TRUE(testing::waitUntil([&] { return view->tiles().size() == 5; }));
    const auto built = [&] {
        // Tiles that left the view are deleted on the next turn of the event loop.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return view->findChildren<ShelfTileView*>().size();
    };

    view->setStackExpanded(true);
    ASSERT_FALSE(view->tiles().isEmpty());
    EXPECT_EQ(view->tiles().first()->item().id, store.items().first().id);
    EXPECT_LT(built(), 60);

    auto* scroll = view->findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    // To the end, as the scroll range grows to the whole Tray once the layout has run.
    QScrollBar* bar = scroll->verticalScrollBar();
    ASSERT_TRUE(testing::waitUntil([&] {
        bar->setValue(bar->maximum());
        return !view->tiles().isEmpty() && view->tiles().last()->item().id == store.items().last().id;
    }));
    EXPECT_GT(bar->maximum(), 100000);
    EXPECT_LT(built(), 60);
    // Every tile sits in its own cell, in Tray order.
    const QList<ShelfTileView*> shown = view->tiles();
    for (qsizetype i = 1; i < shown.size(); ++i) {
        const QPoint a = shown[i - 1]->pos();
        const QPoint b = shown[i]->pos();
        EXPECT_TRUE(b.y() > a.y() || (b.y() == a.y() && b.x() > a.x())) << i;
    }

    // A Shift-click from the first entry, long out of view, to the last selects all.
    view->handleClick(store.items().first(), Qt::NoModifier);
    view->handleClick(shown.last()->item(), Qt::ShiftModifier);
    EXPECT_EQ(view->selection().ids().size(), count);
    for (ShelfTileView* tile : view->tiles())
        EXPECT_TRUE(tile->isSelected());
    view->handleClick(shown.last()->item(), Qt::NoModifier);
    EXPECT_TRUE(view->handleKey(Qt::Key_A, Qt::ControlModifier));
    EXPECT_EQ(view->selection().ids().size(), count);
    EXPECT_TRUE(view->handleKey(Qt::Key_Delete, Qt::NoModifier));
    EXPECT_TRUE(store.items().isEmpty());
    EXPECT_TRUE(view->isEmptyStateShown());
    EXPECT_EQ(built(), 0);
}

std::unique_ptr<QMouseEvent> mouse(QEvent::Type type, QPointF at, quint64 time,
                                   Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    auto event = std::make_unique<QMouseEvent>(
        type, at, at, Qt::LeftButton, type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton,
        modifiers);
    event->setTimestamp(time);
    return event;
}

TEST_F(ShelfViewTest, TilesCountClicksAndStartDragsPastThreePixels) {
    ShelfItem entry;
    entry.setKind(ShelfItem::Kind::text(QStringLiteral("t")));
    ShelfTileView tile(entry);
    QStringList seen;
    QObject::connect(&tile, &ShelfTileView::clicked, [&](Qt::KeyboardModifiers m) {
        seen << (m & Qt::ControlModifier ? QStringLiteral("click+ctrl") : QStringLiteral("click"));
    });
    QObject::connect(&tile, &ShelfTileView::doubleClicked, [&] { seen << QStringLiteral("double"); });
    QObject::connect(&tile, &ShelfTileView::dragStarted, [&] { seen << QStringLiteral("drag"); });
    const auto send = [&](std::unique_ptr<QMouseEvent> event) {
        QApplication::sendEvent(&tile, event.get());
    };
    const QPointF at(20, 20);
    quint64 t = 1000;
    // A triple click: a click, then a double click on every further release.
    for (int i = 0; i < 3; ++i) {
        send(mouse(i == 0 ? QEvent::MouseButtonPress : QEvent::MouseButtonDblClick, at, t += 50));
        send(mouse(QEvent::MouseButtonRelease, at, t += 10, i == 0 ? Qt::ControlModifier : Qt::NoModifier));
    }
    EXPECT_EQ(seen, (QStringList{"click+ctrl", "double", "double"}));
    seen.clear();
    t += 10000;
    send(mouse(QEvent::MouseButtonPress, at, t));
    send(mouse(QEvent::MouseMove, at + QPointF(3, 0), t + 5));
    send(mouse(QEvent::MouseButtonRelease, at + QPointF(3, 0), t + 10));
    t += 10000;
    send(mouse(QEvent::MouseButtonPress, at, t));
    send(mouse(QEvent::MouseMove, at + QPointF(3.01, 0), t + 5));
    send(mouse(QEvent::MouseButtonRelease, at + QPointF(3.01, 0), t + 10));
    EXPECT_EQ(seen, (QStringList{"click", "drag"}));
}

TEST_F(ShelfViewTest, RemovalAfterDragFollowsTheSwitchAndKeepsCopiedFiles) {
    ShelfView view(f.open(), *defaults);
    f.store().addData("one", QStringLiteral("text/plain"), QStringLiteral("one.txt"));
    f.store().addData("two", QStringLiteral("text/plain"), QStringLiteral("two.txt"));
    const ShelfItem two = f.store().items().at(0);
    const ShelfItem one = f.store().items().at(1);
    view.dragEnded(Qt::CopyAction, {one.id});
    EXPECT_EQ(f.store().items().size(), 2);
    defaults->setBoolean(ShelfSettings::autoRemoveAfterDragKey, true);
    view.dragEnded(Qt::IgnoreAction, {one.id});
    EXPECT_EQ(f.store().items().size(), 2);
    view.dragEnded(Qt::CopyAction, {one.id});
    EXPECT_EQ(f.store().items().size(), 1);
    EXPECT_TRUE(QFileInfo::exists(*one.filePath()));
    view.dragEnded(Qt::MoveAction, {two.id});
    EXPECT_TRUE(f.store().items().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(*two.filePath()));
}

TEST_F(ShelfViewTest, MenusActOnTheSelectionOnlyWhenTheTileIsInIt) {
    ShelfView view(f.open(), *defaults);
    f.store().addFile(f.makeUserFile(QStringLiteral("f.txt")));
    addTexts(2);
    view.handleClick(item('A'), Qt::NoModifier);
    view.handleClick(item('B'), Qt::ControlModifier);
    const auto entries = [&](const ShelfItem& on) {
        std::unique_ptr<QMenu> menu(view.contextMenu(on, nullptr));
        QStringList out;
        for (QAction* action : menu->actions())
            if (!action->isSeparator())
                out << action->text() + (action->isEnabled() ? "" : " (off)");
        return out;
    };
    EXPECT_EQ(entries(item('A')), (QStringList{"Open (off)", "Preview", "Reveal in File Manager (off)",
                                               "Send to Device", "Share\u2026 (off)", "Copy", "Remove"}));
    EXPECT_EQ(entries(f.store().items().last()),
              (QStringList{"Open", "Preview", "Reveal in File Manager", "Send to Device", "Share\u2026 (off)",
                           "Copy", "Remove"}));

    std::unique_ptr<QMenu> menu(view.contextMenu(f.store().items().last(), nullptr));
    menu->actions().last()->trigger();
    EXPECT_EQ(f.store().items().size(), 2);
    EXPECT_EQ(selected(view), QStringLiteral("AB"));
    std::unique_ptr<QMenu> onSelection(view.contextMenu(item('B'), nullptr));
    onSelection->actions().last()->trigger();
    EXPECT_TRUE(f.store().items().isEmpty());
}

TEST_F(ShelfViewTest, SettingsPaneShowsAndWritesTheSwitches) {
    ShelfSettingsView pane(*defaults);
    QCheckBox* open = pane.toggle(ShelfSettings::autoOpenOnDragKey);
    QCheckBox* remove = pane.toggle(ShelfSettings::autoRemoveAfterDragKey);
    QCheckBox* clear = pane.toggle(ShelfSettings::clearOnQuitKey);
    EXPECT_TRUE(open->isChecked());
    EXPECT_FALSE(remove->isChecked());
    EXPECT_FALSE(clear->isChecked());
    EXPECT_EQ(clear->text(), QStringLiteral("Clear the Tray when quitting"));
    clear->click();
    EXPECT_EQ(defaults->boolean(ShelfSettings::clearOnQuitKey), true);
    defaults->setBoolean(ShelfSettings::autoOpenOnDragKey, false);
    EXPECT_FALSE(open->isChecked());
}

} // namespace
} // namespace kyrozand
