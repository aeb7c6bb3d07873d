/*
 * Exercises the modules dashboard in its two forms: the panel, with a strip, a rail and a stage,
 * and the customize window, with the rail beside an editor. Tests act through clicks, drags, keys
 * or the stores behind the view, then check the stored order and selection as well as the widgets
 * drawn from them. The stores change at once while the view may follow through the event loop, so
 * stored values are compared directly and widgets are often waited for. Rows and tiles are built
 * anew after a change, so they are found by item id again and not kept.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QMenu>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>

#include "Panel/PanelCard.h"
#include "Panel/PanelLabel.h"
#include "Panel/ZandHomeView.h"
#include "Workspace/ModuleCardView.h"
#include "Workspace/WorkspaceButton.h"
#include "Workspace/WorkspaceEditor.h"
#include "Workspace/WorkspaceNotifications.h"
#include "Workspace/WorkspaceRail.h"
#include "Workspace/WorkspaceRailStrip.h"
#include "Workspace/WorkspaceTile.h"
#include "WorkspaceViewSupport.h"

#include "Shell/ShellTestSupport.h"
using namespace kyrozand;
using namespace kyrozand::test;

namespace {

const QString kHome = QStringLiteral("builtin:home");
const QString kMedia = QStringLiteral("builtin:media");
const QString kCalendar = QStringLiteral("builtin:calendar");
const QString kAutomations = QStringLiteral("builtin:automations");
// Has to equal what WorkspaceItem::local makes of the id that cardPackage() installs by default,
// or selecting it would not reach the card.
const QString kCard = QStringLiteral("local:zq.kyro.card");

// Keeps the pointer away from everything, so hovering starts from nowhere.
void parkPointer() {
    QCursor::setPos(QPoint(1500, 970));
    QCoreApplication::processEvents();
}

class DashboardTest : public ::testing::Test {
protected:
    // Builds the customize window when editing is true and the panel otherwise. Requests to open a
    // window are only recorded, as "id=value" with "-" for no value, so tests compare them as
    // text. The hook captures this test object, so the view must not outlive it.
    std::unique_ptr<ModulesDashboardView> make(bool editing, QSize size) {
        auto view = std::make_unique<ModulesDashboardView>(kDisplay, editing, fixture.services());
        view->openWindow = [this](const QString& id, const std::optional<QString>& value) {
            opened.append(id + QStringLiteral("=") + value.value_or(QStringLiteral("-")));
        };
        view->resize(size);
        view->move(0, 0);
        view->show();
        // An EXPECT, because GoogleTest's ASSERT macros return without a value and cannot be used
        // in a function that returns one.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get(), kyrozand::testing::entryMsLeft()));
        return view;
    }

    // Asks the stage store for the order and not the widgets, so it is right straight after an
    // action, before the view has redrawn.
    QStringList shown() const { return fixture.stage.ordered(all(), kDisplay); }
    // Installed modules come first, then the four built-in items. Workflow items are not included,
    // so a test that adds them cannot count on shown() to list them.
    QStringList all() const {
        QStringList ids;
        for (const auto& module : fixture.modules.modules())
            ids << WorkspaceItem::local(QString::fromStdString(module.id()));
        return ids + QStringList{kHome, kMedia, kCalendar, kAutomations};
    }

    ViewFixture fixture;
    QStringList opened;
};

// Presses on `from`, moves past the drag distance to `to` (a point of `target`) and
// releases there; every event goes to `from`, as the pointer's grab would send it.
void drag(QWidget* from, QWidget* target, QPoint to, bool release = true) {
    // A failed ASSERT leaves only this helper; the calling test carries on.
    ASSERT_NE(from, nullptr);
    ASSERT_NE(target, nullptr);
    const QPoint start = from->rect().center();
    // The target point goes through global coordinates into those of `from`, because `from`
    // receives the events. The result usually lies far outside its own rectangle.
    const QPoint end = from->mapFromGlobal(target->mapToGlobal(to));
    QTest::mousePress(from, Qt::LeftButton, Qt::NoModifier, start);
    // The pointer moves in steps, a nudge, then halfway, then the end, so the drag can begin
    // before the target is reached.
    QTest::mouseMove(from, start + QPoint(3, 3));
    QTest::mouseMove(from, (start + end) / 2);
    QTest::mouseMove(from, end);
    // Without the release the drag stays open for inspection, and the caller has to send the
    // release to the same widget.
    if (release)
        QTest::mouseRelease(from, Qt::LeftButton, Qt::NoModifier, end);
}

// Null when the item has no row. The pointer is good only until the rows are next built anew.
WorkspaceRailRow* row(const ModulesDashboardView& view, const QString& id) {
    for (WorkspaceRailRow* row : view.rail()->rows())
        if (row->item().id == id)
            return row;
    return nullptr;
}

// An item has its tile in one list or the other, so after it is shown or hidden the same id has to
// be looked up with the other value of `added`.
WorkspaceTile* tile(const ModulesDashboardView& view, const QString& id, bool added) {
    for (WorkspaceTile* tile : added ? view.editor()->addedTiles() : view.editor()->availableTiles())
        if (tile->item().id == id)
            return tile;
    return nullptr;
}

} // namespace

TEST_F(DashboardTest, TheStageShowsTheActiveItemWithItsStatusLine) {
    fixture.install(cardPackage());
    // Selected before the view is made, so the first stage drawn is already the card's.
    fixture.stage.select(kCard, kDisplay);
    auto view = make(false, QSize(900, 420));
    ASSERT_NE(view->stageContent(), nullptr);
    EXPECT_NE(view->stageContent()->findChild<ModuleCardView*>(), nullptr);
    EXPECT_EQ(view->statusLabel()->text(), QStringLiteral("0 steps"));
    EXPECT_EQ(view->statusLabel()->accessibleName(), QStringLiteral("Module status: 0 steps"));
    // The stage is 16:9 in the room the strip and the status row leave: 390 high.
    EXPECT_EQ(view->stage()->height(), 390);
    // 390 * 16 / 9 is 693.3, and a widget's width is a whole number, hence the tolerance of 1.
    EXPECT_NEAR(view->stage()->width(), 390 * 16.0 / 9, 1);
    EXPECT_EQ(view->stageContent()->size(), view->stage()->size());

    fixture.modules.invoke("zq.kyro.card", std::string("step"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->statusLabel()->text() == QStringLiteral("1 steps"); },
                                kyrozand::testing::entryMsLeft()));

    fixture.stage.select(kHome, kDisplay);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->stageContent()->findChild<ZandHomeView*>() != nullptr; },
                                kyrozand::testing::entryMsLeft()));
    EXPECT_EQ(view->statusLabel()->text(), QStringLiteral("Overview"));

    // A module removed while it is selected: the stage falls back to the first item.
    fixture.stage.select(kCard, kDisplay);
    // The selection still names the card when its module goes, which is the case the fallback is
    // for.
    fixture.modules.remove("zq.kyro.card");
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->active() && view->active()->id == kHome; },
                                kyrozand::testing::entryMsLeft()));
    // The fallback is only what the view shows; the stored selection still names the removed
    // module.
    EXPECT_EQ(fixture.stage.selections().value(kDisplay), kCard);
}

TEST_F(DashboardTest, AnEmptyWorkspaceOffersToAddWidgets) {
    // Hidden before the view is made, so the view starts out with no item at all.
    for (const QString& id : all())
        fixture.stage.setVisible(id, kDisplay, false);
    auto view = make(false, QSize(900, 420));
    EXPECT_FALSE(view->active());
    EXPECT_EQ(view->statusLabel()->text(), QStringLiteral("Choose your workspace"));
    auto* add = view->stageContent()->findChild<QAbstractButton*>(QStringLiteral("addWidgets"));
    ASSERT_NE(add, nullptr);
    bool title = false;
    for (const QLabel* label : view->stageContent()->findChildren<QLabel*>())
        title |= label->text() == QStringLiteral("Your modules");
    EXPECT_TRUE(title);
    click(add);
    // The editor is asked for with this display's id, so it opens on the workspace the button was
    // pressed in.
    EXPECT_EQ(opened, QStringList{QStringLiteral("workspace-editor=") + kDisplay});
}

TEST_F(DashboardTest, ShowingTheStageStoresAFirstSelectionOnlyOnce) {
    auto view = make(false, QSize(900, 420));
    // Nothing was selected before, so the view itself has stored the first item by being shown.
    EXPECT_EQ(fixture.stage.selections().value(kDisplay), kHome);
    // Hiding the selected item makes the view move on to the next one, Media.
    fixture.stage.setVisible(kHome, kDisplay, false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->active() && view->active()->id == kMedia; },
                                kyrozand::testing::entryMsLeft()));
    // The stored selection is not rewritten when the list changes.
    EXPECT_EQ(fixture.stage.selections().value(kDisplay), kHome);
}

// The rail's rows and the editor's tiles are built anew when the workspace changes: the
// keyboard goes from the row it was on to the new row of the same module, and from a
// tile's button to the button of the tile that takes its place.
TEST_F(DashboardTest, RowsAndTilesBuiltAnewKeepTheKeyboard) {
    auto view = make(false, QSize(900, 420));
    // The rail has to be open first, because a hidden widget cannot take the keyboard focus.
    view->hoverRail(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->rail()->isVisibleTo(view.get()); }));
    WorkspaceRailRow* calendar = row(*view, kCalendar);
    ASSERT_NE(calendar, nullptr);
    calendar->setFocus(Qt::TabFocusReason);
    // Space presses the row, which selects Calendar and so causes the rows to be rebuilt.
    QTest::keyClick(calendar, Qt::Key_Space);
    ASSERT_TRUE(QTest::qWaitFor([&] { return row(*view, kCalendar) != calendar; }))
        << "the rows were built anew";
    // Asks the window for its focus widget and not the application, so the check holds even when
    // the window is not the active one.
    EXPECT_EQ(view->window()->focusWidget(), row(*view, kCalendar));

    auto editor = make(true, QSize(900, 600));
    const QList<WorkspaceTile*> added = editor->editor()->addedTiles();
    qsizetype media = -1;
    for (qsizetype i = 0; i < added.size(); ++i)
        if (added[i]->item().id == kMedia)
            media = i;
    // Media needs a tile after it, or no tile would take its place and there would be nowhere for
    // the focus to go.
    ASSERT_TRUE(media >= 0 && media + 1 < added.size());
    // Keeps the id and not the tile, because the tile is replaced when Media is removed.
    const QString next = added[media + 1]->item().id;
    auto* remove = added[media]->findChild<QAbstractButton*>(QStringLiteral("remove"));
    remove->setFocus(Qt::TabFocusReason);
    QTest::keyClick(remove, Qt::Key_Space);
    ASSERT_TRUE(QTest::qWaitFor([&] { return tile(*editor, kMedia, true) == nullptr; }));
    ASSERT_NE(tile(*editor, next, true), nullptr);
    // The focus has to land on the remove button of the tile that followed Media, so pressing
    // Space again would remove that one.
    EXPECT_EQ(editor->window()->focusWidget(),
              tile(*editor, next, true)->findChild<QAbstractButton*>(QStringLiteral("remove")));
}

// Moves the real pointer, so it runs in an X session of its own (see
// cmake/workspace.cmake) and skips itself elsewhere.
class WorkspacePointerTest : public DashboardTest {
protected:
    void SetUp() override {
        // GTEST_SKIP in SetUp keeps the test body from running, so the pointer is never moved
        // outside the session meant for it.
        if (qEnvironmentVariableIsEmpty("KYROZAND_WORKSPACE_POINTER_SESSION"))
            GTEST_SKIP() << "needs an X session of its own";
        parkPointer();
    }
};

TEST_F(WorkspacePointerTest, TheRailShowsWhileThePointerIsOverTheStripOrTheRail) {
    auto view = make(false, QSize(900, 420));
    auto* strip = view->strip();
    EXPECT_FALSE(view->rail()->isVisible());

    QTest::mouseMove(strip, strip->rect().center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->railHovered(); }, kyrozand::testing::entryMsLeft()));
    EXPECT_TRUE(view->rail()->isVisibleTo(view.get()));
    // From the strip into the rail panel: it stays.
    QTest::mouseMove(view->rail(), view->rail()->rect().center());
    // Waits longer than the hide delay, so a hide started on leaving the strip would have happened
    // by now.
    QTest::qWait(ModulesDashboardView::railHideDelayMs + 150);
    EXPECT_TRUE(view->railHovered());
    // Away from both: gone 0.3 s later.
    parkPointer();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view->railHovered(); }, kyrozand::testing::entryMsLeft()));
    EXPECT_FALSE(view->rail()->isVisibleTo(view.get()));

    // Latched, it stays after the pointer has left.
    QTest::mouseMove(strip, strip->rect().center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->railHovered(); }, kyrozand::testing::entryMsLeft()));
    click(strip);
    EXPECT_TRUE(view->railLatched());
    parkPointer();
    // Hovering and latching are separate states: hovering ends here as before, and only the latch
    // keeps the rail on screen.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view->railHovered(); }, kyrozand::testing::entryMsLeft()));
    EXPECT_TRUE(view->rail()->isVisibleTo(view.get()));
}

// Calls hoverRail directly instead of moving the pointer, so the hide delay is covered without an
// X session of its own.
TEST_F(DashboardTest, TheRailHidesOnlyAfterThePointerHasBeenAwayAWhile) {
    auto view = make(false, QSize(900, 420));
    view->hoverRail(true);
    EXPECT_TRUE(view->rail()->isVisibleTo(view.get()));
    view->hoverRail(false); // leaving the strip…
    // Leaving only starts the delay. Coming back before it has run out has to cancel it, or the
    // rail would vanish under the pointer on its way from the strip.
    EXPECT_TRUE(view->railHidePending());
    view->hoverRail(true); // …into the rail panel within 0.3 s
    EXPECT_FALSE(view->railHidePending());
    view->hoverRail(false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view->railHovered(); }, kyrozand::testing::entryMsLeft()));
    EXPECT_FALSE(view->rail()->isVisibleTo(view.get()));
}

TEST_F(DashboardTest, TheRailIsLatchedByTheStripAndLetGoByItsButtons) {
    auto view = make(false, QSize(900, 420));
    auto* strip = view->strip();
    EXPECT_EQ(strip->accessibleName(), QStringLiteral("Show workspace"));
    EXPECT_EQ(strip->toolTip(), QStringLiteral("Show workspace"));
    click(strip);
    EXPECT_TRUE(view->railLatched());
    EXPECT_TRUE(view->rail()->isVisibleTo(view.get()));

    // Choosing a row selects its item and lets the latch go.
    auto* media = row(*view, kMedia);
    ASSERT_NE(media, nullptr);
    EXPECT_EQ(media->accessibleName(), QStringLiteral("Show Now playing"));
    click(media);
    EXPECT_EQ(fixture.stage.selections().value(kDisplay), kMedia);
    EXPECT_FALSE(view->railLatched());
    // The selection is stored at once, but the checked mark belongs to a row that may be built
    // anew, so the row is looked up on each poll.
    ASSERT_TRUE(QTest::qWaitFor([&] { return row(*view, kMedia) && row(*view, kMedia)->isChecked(); },
                                kyrozand::testing::entryMsLeft()));

    click(strip);
    ASSERT_NE(view->rail()->hideButton(), nullptr);
    EXPECT_EQ(view->rail()->hideButton()->accessibleName(), QStringLiteral("Hide workspace"));
    click(view->rail()->hideButton());
    EXPECT_FALSE(view->railLatched());
    // The hide button has to end hovering as well as the latch, since either one alone keeps the
    // rail on screen.
    EXPECT_FALSE(view->railHovered());
    EXPECT_FALSE(view->rail()->isVisibleTo(view.get()));
    // The panel's rail offers "Customize…", which lets the rail go and opens the window.
    ASSERT_NE(view->rail()->customizeButton(), nullptr);
    click(strip);
    click(view->rail()->customizeButton());
    EXPECT_FALSE(view->railLatched());
    EXPECT_EQ(opened, QStringList{QStringLiteral("workspace-editor=") + kDisplay});
}

TEST_F(DashboardTest, OnlyRightPutsTheRailOnTheRight) {
    auto view = make(false, QSize(900, 420));
    struct Case {
        QString side;
        bool right;
    };
    // The setting is compared exactly, capitals included: "Right" and an empty value both leave
    // the rail on the left.
    for (const auto& c : std::vector<Case>{{"right", true}, {"Right", false}, {"", false}, {"left", false}}) {
        SCOPED_TRACE(c.side.toStdString());
        fixture.settings.setModulePickerSide(c.side);
        QCoreApplication::processEvents();
        EXPECT_EQ(view->railOnRight(), c.right);
        // QRect::right() is x + width - 1, so in a view 900 wide a strip flush with the right edge
        // ends at 899.
        EXPECT_EQ(view->strip()->geometry().right() == view->width() - 1, c.right);
        // The strip's chevron points into the panel, where the rail will appear, and the hide
        // button's points back to the edge, so the two are always opposite and swap with the side.
        EXPECT_EQ(view->strip()->chevron(),
                  c.right ? QStringLiteral("chevron.left") : QStringLiteral("chevron.right"));
        EXPECT_EQ(view->rail()->hideButton()->symbol(),
                  c.right ? QStringLiteral("chevron.right") : QStringLiteral("chevron.left"));
    }
}

TEST_F(DashboardTest, DraggingInThePanelArrangesNothingAndAClickStillSelects) {
    auto view = make(false, QSize(900, 420));
    click(view->strip());
    auto* calendar = row(*view, kCalendar);
    const QStringList before = shown();
    // The same gesture rearranges items in the customize window; here it must leave the order
    // alone and show no preview.
    drag(calendar, row(*view, kHome), row(*view, kHome)->rect().center());
    EXPECT_EQ(shown(), before);
    EXPECT_FALSE(view->draggedID());
    EXPECT_FALSE(view->dragPreview()->isVisible());
    // A click after the drag shows that the press and moves before it left nothing behind that
    // would swallow a selection.
    click(row(*view, kCalendar));
    EXPECT_EQ(fixture.stage.selections().value(kDisplay), kCalendar);
}

TEST_F(DashboardTest, ManageModulesAsksTheSettingsWindowForItsModulesPane) {
    auto view = make(false, QSize(900, 420));
    // Created before the click, because a spy counts only the signals sent after it was connected.
    QSignalSpy posted(&WorkspaceNotifications::shared(), &WorkspaceNotifications::showModuleSettings);
    click(view->strip());
    click(view->rail()->manageButton());
    // The request goes out in two ways, as a stored flag and as a signal, and the window is opened
    // without a value, hence the "-" below.
    EXPECT_EQ(fixture.defaults.boolean(QStringLiteral("settings.openModules")), true);
    EXPECT_EQ(posted.count(), 1);
    EXPECT_EQ(opened, QStringList{QStringLiteral("workbench=-")});
}

// --- the customize window ------------------------------------------------------------

class CustomizeTest : public DashboardTest {
protected:
    // Automations is hidden before the window is made, so each test starts with Overview, Now
    // playing and Calendar shown, in that order, and one item left to add.
    void SetUp() override {
        fixture.stage.setVisible(kAutomations, kDisplay, false);
        view = make(true, QSize(1000, 700));
    }
    // The second pass handles events that were posted while the first one ran, so a rebuild
    // started in two steps is done before tiles are looked up again.
    void settle() {
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }
    // Declared in the derived class, so the view is destroyed before the fixture in the base class
    // whose services it uses.
    std::unique_ptr<ModulesDashboardView> view;
};

TEST_F(CustomizeTest, TheWindowShowsTheRailBesideTheEditor) {
    EXPECT_EQ(view->window()->windowTitle(), QStringLiteral("Customize Workspace — Saved display"));
    EXPECT_EQ(view->editor()->title()->text(), QStringLiteral("Saved display workspace"));
    EXPECT_EQ(view->minimumSize(), QSize(820, 560));
    EXPECT_EQ(view->rail()->hideButton(), nullptr);
    EXPECT_EQ(view->rail()->customizeButton(), nullptr);
    EXPECT_NE(view->rail()->manageButton(), nullptr);
    EXPECT_EQ(row(*view, kHome)->accessibleName(), QStringLiteral("Arrange Overview"));
    // A click on a row arranges nothing here.
    click(row(*view, kMedia));
    // The default "none" tells a missing entry from a stored one. Unlike the panel, this window
    // has not stored a first selection just by being shown.
    EXPECT_EQ(fixture.stage.selections().value(kDisplay, QStringLiteral("none")), QStringLiteral("none"));
    EXPECT_EQ(view->editor()->addedTiles().size(), 3);
    EXPECT_EQ(view->editor()->availableTiles().size(), 1);
    EXPECT_FALSE(view->editor()->emptyPlaceholder()->isVisible());
    EXPECT_FALSE(view->editor()->allShownNote()->isVisible());
    EXPECT_EQ(tile(*view, kHome, true)->button()->accessibleName(),
              QStringLiteral("Remove Overview from workspace"));
    EXPECT_EQ(tile(*view, kAutomations, false)->button()->accessibleName(),
              QStringLiteral("Add Automations to workspace"));
}

TEST_F(CustomizeTest, DroppingOnTheBarsAndTilesArranges) {
    // On "Drop here to place last": last. The preview follows while dragging.
    auto* end = view->editor()->endBar();
    // Not released yet, so the state in the middle of the drag can be checked.
    drag(tile(*view, kHome, true), end, end->rect().center(), false);
    EXPECT_EQ(view->draggedID(), kHome);
    EXPECT_EQ(view->dropTarget(), QStringLiteral("end"));
    EXPECT_TRUE(view->dragPreview()->isVisible());
    // The preview is centred 28 above the drag location, so with the pointer at y 300 its centre
    // lies near 272. The 1 allows for rounding to whole pixels.
    EXPECT_NEAR(QRectF(view->dragPreview()->geometry()).center().y(), view->dragLocation().y() - 28, 1);
    // The release goes to the tile that was pressed, with the bar's centre translated into that
    // tile's coordinates.
    QTest::mouseRelease(tile(*view, kHome, true), Qt::LeftButton, Qt::NoModifier,
                        tile(*view, kHome, true)->mapFromGlobal(end->mapToGlobal(end->rect().center())));
    // Overview leaves the first place and goes last; the other two keep their order.
    EXPECT_EQ(shown(), (QStringList{kMedia, kCalendar, kHome}));
    EXPECT_FALSE(view->draggedID());
    EXPECT_FALSE(view->dragPreview()->isVisible());
    // The order is stored already, but the tiles are not rebuilt until events are handled. Without
    // this, the next lookup could return a tile that is about to be replaced.
    settle();

    // A hidden item onto a visible tile: shown, before it.
    auto* calendar = tile(*view, kCalendar, true);
    // One drop does two things: it makes the item visible and puts it directly before the tile it
    // landed on.
    drag(tile(*view, kAutomations, false), calendar, calendar->rect().center());
    EXPECT_EQ(shown(), (QStringList{kMedia, kAutomations, kCalendar, kHome}));
    settle();

    // Before a rail row.
    drag(tile(*view, kHome, true), row(*view, kMedia), row(*view, kMedia)->rect().center());
    EXPECT_EQ(shown(), (QStringList{kHome, kMedia, kAutomations, kCalendar}));
    settle();

    // A rail row dragged onto a tile.
    drag(row(*view, kCalendar), tile(*view, kMedia, true), QPoint(20, 20));
    // Calendar was last and lands before Now playing, so rows and tiles work as one set of sources
    // and targets.
    EXPECT_EQ(shown(), (QStringList{kHome, kCalendar, kMedia, kAutomations}));
    settle();

    // On "Drop here to remove": hidden here, still installed.
    auto* remove = view->editor()->removeBar();
    drag(tile(*view, kMedia, true), remove, remove->rect().center());
    EXPECT_EQ(shown(), (QStringList{kHome, kCalendar, kAutomations}));
    settle();

    // Outside every zone, or onto itself: nothing changes, and the preview goes.
    drag(tile(*view, kHome, true), view.get(), QPoint(view->width() - 3, 3));
    // Dropping a tile on itself must not count as "before itself" and disturb the order.
    drag(tile(*view, kHome, true), tile(*view, kHome, true), QPoint(30, 30));
    EXPECT_EQ(shown(), (QStringList{kHome, kCalendar, kAutomations}));
    EXPECT_FALSE(view->dragPreview()->isVisible());
}

TEST_F(CustomizeTest, ARowScrolledOutOfTheRailIsNoTarget) {
    for (int i = 0; i < 12; ++i) {
        zand::WorkflowDocument document = workflow(i + 1, "Workflow " + std::to_string(i + 1));
        // Made visible before the documents exist in the workspace. This relies on workflow()
        // giving the same id for the same number, since the documents are built a second time
        // below.
        fixture.stage.setVisible(WorkspaceItem::workflowPrefix + QString::fromStdString(document.id.text()),
                                 kDisplay, true);
    }
    fixture.neighbours.automations = [] {
        WorkspaceAutomations automations;
        for (int i = 0; i < 12; ++i)
            automations.documents.push_back(workflow(i + 1, "Workflow " + std::to_string(i + 1)));
        return automations;
    };
    // Replacing the function tells nobody, so the signal has to be sent by hand to make the view
    // read the list again.
    Q_EMIT fixture.neighbours.changed();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return view->rail()->rows().size() == 15; }, kyrozand::testing::entryMsLeft()));
    settle();
    // With 15 rows, the three built-in items and 12 workflows, the rail has more than it can show,
    // so scrolling to the end pushes the first row out of sight.
    view->rail()->list()->verticalScrollBar()->setValue(view->rail()->list()->verticalScrollBar()->maximum());
    settle();
    auto* first = row(*view, kHome);
    const QStringList before = shown();
    // The first row is scrolled out: a drop where it lies changes nothing.
    const QPoint hidden = view->mapFromGlobal(first->mapToGlobal(first->rect().center()));
    // Checks the setup: the row's centre has to be above the top of the visible list, both
    // measured in the view's coordinates. Otherwise the drop would land on a visible row and prove
    // nothing.
    ASSERT_LT(hidden.y(), view->rail()->list()->viewport()->mapTo(view.get(), QPoint(0, 0)).y());
    drag(tile(*view, kCalendar, true), first, first->rect().center());
    EXPECT_EQ(shown(), before);
}

TEST_F(CustomizeTest, WithNothingShownThePlaceholderTakesADrop) {
    for (const QString& id : all())
        fixture.stage.setVisible(id, kDisplay, false);
    // The window is already open, so it has to notice the change and drop its tiles before the
    // placeholder is looked at.
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->editor()->addedTiles().isEmpty(); },
                                kyrozand::testing::entryMsLeft()));
    EXPECT_TRUE(view->editor()->emptyPlaceholder()->isVisible());
    EXPECT_TRUE(view->editor()->endBar()->isVisible());
    auto* empty = view->editor()->emptyPlaceholder();
    // With no tile to drop before, the placeholder itself is the target, and the dropped item
    // becomes the only one shown.
    drag(tile(*view, kCalendar, false), empty, empty->rect().center());
    EXPECT_EQ(shown(), QStringList{kCalendar});

    // The opposite end: with every item shown there is nothing left to add, and the note takes the
    // place of the available tiles.
    for (const QString& id : all())
        fixture.stage.setVisible(id, kDisplay, true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->editor()->availableTiles().isEmpty(); },
                                kyrozand::testing::entryMsLeft()));
    EXPECT_TRUE(view->editor()->allShownNote()->isVisible());
}

TEST_F(CustomizeTest, TileButtonsAndMenusChangeTheLayoutAtOnce) {
    click(tile(*view, kAutomations, false)->button());
    EXPECT_TRUE(shown().contains(kAutomations));
    // The store has changed already; the wait is for the tile to appear among the added ones.
    ASSERT_TRUE(QTest::qWaitFor([&] { return tile(*view, kAutomations, true) != nullptr; },
                                kyrozand::testing::entryMsLeft()));
    // The same button() removes on an added tile and adds on an available one.
    click(tile(*view, kMedia, true)->button());
    EXPECT_EQ(shown(), (QStringList{kHome, kCalendar, kAutomations}));
    settle();

    auto actions = [](QMenu* menu) {
        QStringList names;
        for (const QAction* action : menu->actions())
            names << action->text();
        return names;
    };
    QMenu* menu = tile(*view, kHome, true)->makeMenu();
    EXPECT_EQ(actions(menu), (QStringList{"Move earlier", "Move later", "Remove from workspace"}));
    // Index 1 is "Move later", which swaps Overview with Calendar right after it.
    menu->actions().at(1)->trigger();
    EXPECT_EQ(shown(), (QStringList{kCalendar, kHome, kAutomations}));
    // The menu belongs to the caller and is deleted before settle() lets the tiles be rebuilt.
    delete menu;
    settle();
    menu = tile(*view, kMedia, false)->makeMenu();
    EXPECT_EQ(actions(menu), QStringList{"Add to workspace"});
    menu->actions().at(0)->trigger();
    // An item added again goes to the end and does not return to its earlier place between
    // Overview and Calendar.
    EXPECT_EQ(shown(), (QStringList{kCalendar, kHome, kAutomations, kMedia}));
    delete menu;
}

TEST_F(CustomizeTest, DoneClosesTheWindow) {
    ASSERT_TRUE(view->isVisible());
    // Closing takes effect within the click, so the check below needs no wait.
    click(view->editor()->doneButton());
    EXPECT_FALSE(view->isVisible());
}
