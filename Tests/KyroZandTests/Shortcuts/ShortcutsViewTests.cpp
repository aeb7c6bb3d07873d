/*
 * Drives the Shortcuts widget and its settings pane as a user would, by mouse, by keyboard and
 * through the accessibility tree, and compares what they show with the state of the manager they
 * share. The fixture sets the data folder and the tool path before a view is made, so listing and
 * running go through the real tool, or through a small script where a test needs a slow or failing
 * one. Listing and running happen in child processes, so tests wait on the load state, the running
 * names, the outcomes or a marker file before they check results. Favourites and hidden names are
 * compared as JSON text, in the manager and at times as stored on disk.
 */
#include <QAccessible>
#include <QApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include "Features/Shortcuts/ShortcutsChipDelegate.h"
#include "Features/Shortcuts/ShortcutsChipModel.h"
#include "Features/Shortcuts/ShortcutsChipTransitions.h"
#include "Features/Shortcuts/ShortcutsEmptyStateView.h"
#include "Features/Shortcuts/ShortcutsGrid.h"
#include "Features/Shortcuts/ShortcutsSearchField.h"
#include "Features/Shortcuts/ShortcutsSettingsRowModel.h"
#include "Features/Shortcuts/ShortcutsSettingsView.h"
#include "Features/Shortcuts/ShortcutsSymbols.h"
#include "Features/Shortcuts/ShortcutsWidgetView.h"
#include "Panel/PanelButton.h"
#include "Panel/PanelLabel.h"
#include "Shortcuts/ShortcutsTestSupport.h"

#include "Shell/ShellTestSupport.h"
using namespace kyrozand;
using namespace kyrozand::testing;
using Kind = ShortcutsLoadState::Kind;
using Content = ShortcutsWidgetView::Content;

namespace {

const QString kTool = QStringLiteral(KYROZAND_BUILD_DIR "/libexec/kyrozand/kyrozand-shortcuts");

// The views on the real tool, over a Shortcuts folder of the test's own.
class ShortcutsViewTest : public ShortcutsFixture {
protected:
    // Read when the fixture is constructed, before SetUp replaces the variable. A null value means
    // it was not set at all, and TearDown then unsets it again.
    QByteArray savedDataHome = qgetenv("XDG_DATA_HOME");

    void SetUp() override {
        ShortcutsFixture::SetUp();
        ShortcutsSymbols::install();
        // The tool is started as a child of this process and inherits the variable, so it has to
        // be set before the first listing.
        qputenv("XDG_DATA_HOME", QFile::encodeName(dir.path()));
        ASSERT_TRUE(QDir().mkpath(folder()));
        // Also needed before a view is made: shownWidget() lists as soon as the widget is shown.
        defaults->setText(QStringLiteral("shortcuts.toolPath"), kTool);
    }
    // The environment belongs to the whole process, so without this later tests would look in a
    // temporary folder that is gone.
    void TearDown() override {
        if (savedDataHome.isNull())
            qunsetenv("XDG_DATA_HOME");
        else
            qputenv("XDG_DATA_HOME", savedDataHome);
    }

    [[nodiscard]] QString folder() const { return dir.filePath(QStringLiteral("KyroZand/Shortcuts")); }

    // A shortcut that leaves a marker named after it and exits with `status`.
    void script(const QString& name, int status = 0) {
        // Leaves two files: "ran-" with the name the script was started under, and "marker-" with
        // the name given here, which is the one the tests wait for. The name is put between single
        // quotes in the script, so it must not hold a single quote itself.
        writeFile(folder() + QLatin1Char('/') + name,
                  "#!/bin/sh\ntouch '" + QFile::encodeName(dir.filePath(QStringLiteral("ran-"))) +
                      "'\"$(basename \"$0\")\"\ntouch '" +
                      QFile::encodeName(dir.filePath(QStringLiteral("marker-"))) + name.toUtf8() +
                      "'\nexit " + QByteArray::number(status) + "\n",
                  kExecutable);
    }

    // The text stored under `key` in defaults.json, as written to the disk.
    [[nodiscard]] QString stored(const QString& key) {
        // Flushed first, so that a change still held in memory is in the file before it is read.
        defaults->flush();
        QFile file(defaults->filePath());
        // A file that cannot be opened gives an empty string, which differs from the "[]" of an
        // empty stored list.
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QJsonDocument::fromJson(file.readAll()).object().value(key).toString();
    }

    // Shows the widget the size of the tools tab and lets it list.
    std::unique_ptr<ShortcutsWidgetView> shownWidget() {
        // This function returns a value, so it can only use EXPECT: the ASSERT macros need a
        // function that returns void. After a failure here the caller still gets a widget.
        auto widget = std::make_unique<ShortcutsWidgetView>(*manager);
        widget->resize(520, 200);
        widget->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(widget.get(), kyrozand::testing::entryMsLeft()));
        // Waits for the end of loading, not for success, so tests with a failing tool or an empty
        // folder can use it too.
        EXPECT_TRUE(waitUntil([&] { return !manager->loadState().is(Kind::loading); }));
        QCoreApplication::processEvents();
        return widget;
    }
};

// Each call passes the colours wanted now and gets the colours to paint now, remembered under the
// chip's name. The test therefore repeats the same call until the answer reaches the target.
TEST(ShortcutsChipTransitionsTest, ColoursEaseToTheirNewStateUnlessMotionIsReduced) {
    ShortcutsChipTransitions transitions;
    const ShortcutsChipTransitions::Look grey{QColor(255, 255, 255, 18), QColor(255, 255, 255, 15)};
    const ShortcutsChipTransitions::Look green{QColor(52, 199, 89, 56), QColor(52, 199, 89, 166)};
    EXPECT_EQ(transitions.look(QStringLiteral("A"), grey, 200), grey); // first paint: as it is
    // The name was last seen grey, so the first answer after the change is still on its way and
    // not yet green.
    const ShortcutsChipTransitions::Look start = transitions.look(QStringLiteral("A"), green, 200);
    EXPECT_NE(start, green);
    EXPECT_TRUE(waitUntil([&] { return transitions.look(QStringLiteral("A"), green, 200) == green; }));
    transitions.setEnabled(false);
    // The chip was green a moment ago. With transitions off the new colours come back at once,
    // with no steps between.
    EXPECT_EQ(transitions.look(QStringLiteral("A"), grey, 200), grey);
}

// Runs "Broken" through accessibility and then both chips by mouse, and follows each run from the
// marker file to the outcome, the colour and the description a screen reader gets.
TEST_F(ShortcutsViewTest, AClickOnAChipRunsItsShortcutAndMarksTheOutcome) {
    script(QStringLiteral("Morning Routine"));
    script(QStringLiteral("Broken"), 3);
    const auto widget = shownWidget();
    ASSERT_EQ(widget->content(), Content::grid);
    ShortcutsGrid* grid = widget->grid();
    // "Broken" sorts before "Morning Routine", so row 0 is the failing shortcut and row 1 the
    // succeeding one throughout this test.
    ASSERT_EQ(grid->model()->rowCount(), 2);
    EXPECT_EQ(grid->model()->index(0, 0).data(Qt::AccessibleTextRole).toString(),
              QStringLiteral("Run Broken"));
    EXPECT_EQ(grid->model()->index(1, 0).data(Qt::AccessibleTextRole).toString(),
              QStringLiteral("Run Morning Routine"));

    // One accessible item per chip, named "Run " and its name.
    QAccessibleInterface* view = QAccessible::queryAccessibleInterface(grid);
    ASSERT_NE(view, nullptr);
    QStringList accessible;
    for (int i = 0; i < view->childCount(); ++i)
        accessible.append(view->child(i)->text(QAccessible::Name));
    EXPECT_TRUE(accessible.contains(QStringLiteral("Run Morning Routine")))
        << accessible.join(',').toStdString();
    // Its default action runs it, as a click does.
    QAccessibleInterface* brokenCell = view->child(int(accessible.indexOf(QStringLiteral("Run Broken"))));
    ASSERT_NE(brokenCell->actionInterface(), nullptr);
    // The first action name is taken as the default action. value(0) gives an empty string if
    // there are no names, where at(0) would stop the program.
    brokenCell->actionInterface()->doAction(brokenCell->actionInterface()->actionNames().value(0));
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(dir.filePath(QStringLiteral("marker-Broken"))); }));
    // The marker is written before the script exits, so the file alone does not show that the
    // manager has seen the end of the run.
    ASSERT_TRUE(waitUntil([&] { return manager->runningNames().isEmpty(); }));

    // Click the left part of the chip: the name, away from the star.
    const auto namePart = [](const QRect& chip) {
        // A quarter of the way across and at mid-height: on a chip 200 wide that is 50 from its
        // left edge.
        return QPoint(chip.left() + chip.width() / 4, chip.center().y());
    };
    const QRect chip = grid->visualRect(grid->model()->index(1, 0));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, namePart(chip));
    ASSERT_TRUE(
        waitUntil([&] { return QFile::exists(dir.filePath(QStringLiteral("marker-Morning Routine"))); }));
    // Waits for the outcome itself, since the marker exists before the script's exit status is
    // known.
    ASSERT_TRUE(waitUntil([&] { return manager->outcome(QStringLiteral("Morning Routine")).has_value(); }));
    EXPECT_EQ(manager->outcome(QStringLiteral("Morning Routine")), ShortcutsRunOutcome::success);
    // The chip is green once its colour has eased over.
    const auto chipFill = [&] {
        // Grabs the viewport anew on each call and samples one pixel four below the chip's top
        // edge, at the middle of its width.
        return grid->viewport()->grab().toImage().pixelColor(QPoint(chip.center().x(), chip.top() + 4));
    };
    QColor fill;
    // The result of the wait is not used. The last colour stays in `fill`, so the check below can
    // print it if the chip never turned green.
    waitUntil([&] {
        fill = chipFill();
        return fill.green() > fill.red() + 20;
    });
    // In a neutral grey, green and red are equal. A lead of more than 20 needs a real green tint
    // and not just a lighter shade.
    EXPECT_GT(fill.green(), fill.red() + 20) << fill.name().toStdString();

    const QRect broken = grid->visualRect(grid->model()->index(0, 0));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, namePart(broken));
    ASSERT_TRUE(waitUntil([&] { return manager->outcome(QStringLiteral("Broken")).has_value(); }));
    EXPECT_EQ(manager->outcome(QStringLiteral("Broken")), ShortcutsRunOutcome::failure);
    // The mark each chip shows is read with it, for as long as it shows.
    const auto told = [&](const QString& name) {
        // Children are searched by name on every call, so the description is the current one. The
        // text "no chip" keeps a missing chip apart from a chip without a mark, whose description
        // is empty.
        for (int i = 0; i < view->childCount(); ++i)
            if (view->child(i)->text(QAccessible::Name) == name)
                return view->child(i)->text(QAccessible::Description);
        return QStringLiteral("no chip");
    };
    EXPECT_EQ(told(QStringLiteral("Run Broken")), QStringLiteral("Failed"));
    EXPECT_EQ(told(QStringLiteral("Run Morning Routine")), QStringLiteral("Succeeded"));
    // The marks expire on the fixture's scheduler, so moving it on by 1600 ms clears them without
    // a real wait.
    scheduler.advance(std::chrono::milliseconds(1600));
    EXPECT_TRUE(manager->recentOutcomes().isEmpty());
    EXPECT_EQ(told(QStringLiteral("Run Broken")), QString());
}

// The chips by keyboard: Tab goes from the search field through every chip (the ring
// on the chip that has the keyboard) and then out of the grid, Shift+Tab comes back to
// the last chip; moving runs nothing; Space and Return run the chip; Return in the
// search field runs the first match; Down there goes into the chips.
TEST_F(ShortcutsViewTest, ChipsAreTabStopsThatTheKeyboardRuns) {
    for (const char* name : {"Alpha", "Beta", "Gamma"})
        script(QString::fromLatin1(name));
    const auto widget = shownWidget();
    widget->activateWindow();
    // Keyboard focus needs an active window, so nothing is typed before this one has become
    // active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(widget.get(), kyrozand::testing::entryMsLeft()));
    ShortcutsGrid* grid = widget->grid();
    ASSERT_EQ(grid->model()->rowCount(), 3);
    const auto ran = [&](const char* name) {
        // Markers are not removed during the test, so one look says whether a shortcut has run at
        // any time so far.
        return QFile::exists(dir.filePath(QStringLiteral("marker-") + QString::fromLatin1(name)));
    };
    // Other suites' windows share the display and may take the activation meanwhile:
    // each key takes it back first and goes to the window's own focus child.
    const auto focused = [&] { return widget->window()->focusWidget(); };
    const auto key = [&](int code, Qt::KeyboardModifiers modifiers = {}) {
        if (!widget->isActiveWindow()) {
            widget->activateWindow();
            (void)QTest::qWaitForWindowActive(widget.get());
        }
        // The window remembers its focus child even while it is inactive. With no focus child the
        // key goes to the widget itself.
        QTest::keyClick(focused() != nullptr ? focused() : widget.get(), Qt::Key(code), modifiers);
    };
    const auto chipImage = [&](int row) {
        // Grabs only the rectangle of one row, so two images of the same chip differ only if that
        // chip is painted differently.
        return grid->viewport()->grab(grid->visualRect(grid->model()->index(row, 0))).toImage();
    };

    widget->searchField()->input()->setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(waitUntil([&] { return focused() == widget->searchField()->input(); }));
    // Taken while the search field has the focus, so it shows the chip without its ring. The
    // comparisons below need it as their reference, first to see the ring come and then to see it
    // go.
    const QImage unfocused = chipImage(0);
    // Other controls may sit between the field and the grid, so Tab is pressed until the grid has
    // the focus, four times at most. The limit keeps a grid that cannot be reached from looping
    // for ever.
    for (int i = 0; i < 4 && focused() != grid; ++i)
        key(Qt::Key_Tab);
    ASSERT_TRUE(focused() == grid) << "Tab reaches the chips";
    EXPECT_EQ(grid->currentIndex().row(), 0);
    EXPECT_NE(chipImage(0), unfocused) << "the ring is on the first chip";
    key(Qt::Key_Tab);
    EXPECT_EQ(grid->currentIndex().row(), 1);
    EXPECT_EQ(chipImage(0), unfocused) << "the ring moved on";
    // To a screen reader the chip that has the keyboard is the one focused node, not the
    // grid around it too.
    QAccessibleInterface* described = QAccessible::queryAccessibleInterface(grid);
    ASSERT_NE(described, nullptr);
    EXPECT_FALSE(described->state().focused);
    QStringList focusedChips;
    for (int i = 0; i < described->childCount(); ++i)
        if (described->child(i)->state().focused)
            focusedChips.append(described->child(i)->text(QAccessible::Name));
    // Row 1 is "Beta". Comparing the whole list also fails if a second chip claims the focus.
    EXPECT_EQ(focusedChips, QStringList{QStringLiteral("Run Beta")});
    // A picture is saved only when the variable names a folder. The checks do not depend on it.
    if (const QByteArray shots = qgetenv("KYROZAND_SCREENSHOT_DIR"); !shots.isEmpty())
        widget->grab().save(QString::fromLocal8Bit(shots) + QStringLiteral("/shortcuts-chip-focus.png"));
    key(Qt::Key_Tab);
    EXPECT_EQ(grid->currentIndex().row(), 2);
    key(Qt::Key_Tab);
    EXPECT_FALSE(focused() == grid) << "after the last chip Tab leaves the grid";
    key(Qt::Key_Tab, Qt::ShiftModifier);
    ASSERT_TRUE(focused() == grid);
    EXPECT_EQ(grid->currentIndex().row(), 2) << "Shift+Tab comes back to the last chip";
    // From row 2 back to row 1, so that Space below has to run "Beta".
    key(Qt::Key_Left);
    EXPECT_EQ(grid->currentIndex().row(), 1);
    // A run is under way from the moment it is asked for.
    EXPECT_TRUE(manager->runningNames().isEmpty()) << "moving runs nothing";
    // A run that had already ended would no longer be among the running names but would have left
    // an outcome, so both are checked.
    EXPECT_TRUE(manager->recentOutcomes().isEmpty());

    key(Qt::Key_Space);
    EXPECT_TRUE(waitUntil([&] { return ran("Beta"); }));
    // The run has to be over before the next key, so that the later wait for no running names
    // speaks of the next run alone.
    ASSERT_TRUE(waitUntil([&] { return manager->runningNames().isEmpty(); }));
    ASSERT_TRUE(focused() == grid);
    // Moves from row 1 to row 2, so Return runs "Gamma".
    key(Qt::Key_Right);
    key(Qt::Key_Return);
    EXPECT_TRUE(waitUntil([&] { return ran("Gamma"); }));
    ASSERT_TRUE(waitUntil([&] { return manager->runningNames().isEmpty(); }));
    // The ring has been on "Alpha" and moved on, and that alone must not have run it.
    EXPECT_FALSE(ran("Alpha"));

    // Return in the search field runs the only (or first) match; Down goes to the chips.
    widget->searchField()->input()->setFocus(Qt::OtherFocusReason);
    // "lph" is in the middle of "Alpha" and in neither other name, so one match is left and the
    // search is shown to look inside names, not only at their start.
    QTest::keyClicks(widget->searchField()->input(), QStringLiteral("lph"));
    ASSERT_TRUE(waitUntil([&] { return grid->model()->rowCount() == 1; }));
    key(Qt::Key_Return);
    EXPECT_TRUE(waitUntil([&] { return ran("Alpha"); }));
    ASSERT_TRUE(waitUntil([&] { return manager->runningNames().isEmpty(); }));
    key(Qt::Key_Down);
    EXPECT_TRUE(focused() == grid);
    // The filter left one row, so Down can only land on row 0.
    EXPECT_EQ(grid->currentIndex().row(), 0);
}

// Follows "beta" through being marked a favourite, moved to the top and hidden. Its row changes on
// the way, so rectangles and menus are asked for again after the move.
TEST_F(ShortcutsViewTest, TheStarAndTheMenuMarkFavouritesAndHide) {
    script(QStringLiteral("alpha"));
    script(QStringLiteral("beta"));
    const auto widget = shownWidget();
    ShortcutsGrid* grid = widget->grid();
    ASSERT_EQ(grid->model()->rowCount(), 2);
    const QRect beta = grid->visualRect(grid->model()->index(1, 0));
    const auto starOf = [](const QRect& cell) {
        // Uses the delegate's own geometry, from the cell to the chip and from the chip to its
        // star, so the click follows the star if the layout changes.
        return ShortcutsChipDelegate::starRect(ShortcutsChipDelegate::chipRect(cell)).center().toPoint();
    };
    const QPoint star = starOf(beta);
    QTest::mouseMove(grid->viewport(), star);
    EXPECT_EQ(grid->starToolTipAt(star), QStringLiteral("Favorite \u2014 floats to the top"));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, star);
    EXPECT_EQ(manager->favoritesJSON(), QStringLiteral("[\"beta\"]"));
    EXPECT_TRUE(manager->runningNames().isEmpty()); // the star does not run it
    // As a favourite "beta" moves from row 1 to row 0, ahead of "alpha".
    EXPECT_EQ(grid->model()->index(0, 0).data().toString(), QStringLiteral("beta"));
    // The rectangle taken earlier now belongs to "alpha", so the star has to be located again.
    const QRect first = grid->visualRect(grid->model()->index(0, 0));
    EXPECT_EQ(grid->starToolTipAt(starOf(first)), QStringLiteral("Remove from favorites"));

    // The caller owns the menu. Its actions are triggered directly, because opening it would block
    // the test in the menu's own event loop.
    std::unique_ptr<QMenu> menu(grid->contextMenu(0));
    ASSERT_EQ(menu->actions().size(), 2);
    EXPECT_EQ(menu->actions().at(0)->text(), QStringLiteral("Remove from Favorites"));
    menu->actions().at(1)->trigger();
    EXPECT_EQ(manager->hiddenJSON(), QStringLiteral("[\"beta\"]"));
    // Hiding takes the chip out of the grid at once, which leaves "alpha".
    EXPECT_EQ(grid->model()->rowCount(), 1);
}

// Takes one widget through its states in turn: empty, no match, all hidden, failed and
// unavailable. Each step starts from what the step before left, so their order matters.
TEST_F(ShortcutsViewTest, TheStateViews) {
    // No shortcuts yet.
    auto widget = shownWidget();
    // SetUp made the folder but no script is in it, so the listing succeeds with no names.
    EXPECT_EQ(widget->content(), Content::state);
    EXPECT_EQ(widget->stateView()->title(), QStringLiteral("No Shortcuts Yet"));
    EXPECT_EQ(widget->stateView()->message(),
              QStringLiteral("Create shortcuts in the Shortcuts folder and they will show up here."));
    EXPECT_EQ(widget->stateView()->actionButton()->text(), QStringLiteral("Open Shortcuts Folder"));

    // No match, with the search as typed; "Clear Search" brings the grid back.
    script(QStringLiteral("Only"));
    // The widget listed the folder before this script was written, so the manager has to list
    // again to find it.
    manager->refresh();
    ASSERT_TRUE(waitUntil([&] { return manager->loadState().is(Kind::loaded); }));
    // The blank in front is kept: it is part of the search text and of the message, not trimmed
    // away.
    QTest::keyClicks(widget->searchField()->input(), QStringLiteral(" zz"));
    EXPECT_EQ(manager->searchText(), QStringLiteral(" zz"));
    EXPECT_EQ(widget->stateView()->title(), QStringLiteral("No Matches"));
    EXPECT_EQ(widget->stateView()->message(), QStringLiteral("No shortcut name contains \u201C zz\u201D."));
    // The button sits centred under the message, not where it was before the state came.
    QCoreApplication::processEvents();
    const QRect button = widget->stateView()->actionButton()->geometry();
    // Two pixels of slack allow for the rounding of halves in centred positions.
    EXPECT_NEAR(button.center().x(), widget->stateView()->width() / 2, 2);
    EXPECT_GT(button.top(), widget->stateView()->height() / 2);
    widget->stateView()->actionButton()->click();
    EXPECT_EQ(widget->content(), Content::grid);
    // The button has to empty the field as well as the filter, or the field would show a search
    // that no longer applies.
    EXPECT_TRUE(widget->searchField()->text().isEmpty());

    // All hidden; "Unhide All" brings them back.
    manager->setHidden(QStringLiteral("Only"), true);
    EXPECT_EQ(widget->stateView()->title(), QStringLiteral("All Shortcuts Hidden"));
    widget->stateView()->actionButton()->click();
    EXPECT_EQ(widget->content(), Content::grid);
    // Read from the disk: the cleared list is stored as an empty array, not just dropped in
    // memory.
    EXPECT_EQ(stored(QStringLiteral("shortcuts.hidden")), QStringLiteral("[]"));

    // Failed: the earlier list stays in the manager, the widget says why.
    writeFile(dir.filePath(QStringLiteral("failing")), "#!/bin/sh\necho 'No access.' >&2\nexit 1\n",
              kExecutable);
    defaults->setText(QStringLiteral("shortcuts.toolPath"), dir.filePath(QStringLiteral("failing")));
    // The new path takes effect with the next listing, which this click asks for.
    widget->refreshButton()->click();
    ASSERT_TRUE(waitUntil([&] { return manager->loadState().is(Kind::failed); }));
    EXPECT_EQ(widget->stateView()->title(), QStringLiteral("Couldn't Load Shortcuts"));
    // The message is what the tool wrote to standard error, without the line break that echo adds.
    EXPECT_EQ(widget->stateView()->message(), QStringLiteral("No access."));
    EXPECT_EQ(widget->stateView()->actionButton()->text(), QStringLiteral("Retry"));

    // Unavailable.
    defaults->setText(QStringLiteral("shortcuts.toolPath"), dir.filePath(QStringLiteral("missing")));
    widget->stateView()->actionButton()->click();
    // Checked straight after the click, with no wait: a tool that does not exist has to be noticed
    // before any process could answer.
    EXPECT_EQ(widget->stateView()->title(), QStringLiteral("Shortcuts Unavailable"));
    EXPECT_EQ(widget->stateView()->actionButton()->text(), QStringLiteral("Try Again"));
    // Only the start is compared, since the path that follows lies in a temporary folder and
    // differs between runs.
    EXPECT_TRUE(widget->stateView()->message().startsWith(
        QStringLiteral("The Shortcuts command-line tool was not found at ")));
}

// Resizes one widget in its "No Matches" state and checks at each size which parts are still shown
// and that the button stays whole and can be clicked.
TEST_F(ShortcutsViewTest, TheStateActionStaysWholeInTheHomeViewsShortFrame) {
    script(QStringLiteral("Only"));
    auto widget = shownWidget();
    QTest::keyClicks(widget->searchField()->input(), QStringLiteral("zz"));
    ASSERT_EQ(widget->stateView()->title(), QStringLiteral("No Matches"));
    // The tools tab's card, and the home view's frame: 110 high, inset by 10.
    struct Case {
        QSize size;
        // Whether the icon and the title are expected to be shown at this size. The button is
        // expected at every size.
        bool icon;
        bool title;
    };
    // The short frame leaves 110 - 2 * 10 = 90 for the widget. At that height the icon gives way
    // and the title stays, at both widths.
    for (const Case& c :
         {Case{{520, 200}, true, true}, Case{{300, 90}, false, true}, Case{{480, 90}, false, true}}) {
        // Packs the size into one number for the failure message: 300 by 90 reads as 300090.
        SCOPED_TRACE(c.size.width() * 1000 + c.size.height());
        widget->resize(c.size);
        // Lets the layout settle at the new size before positions are read.
        QCoreApplication::processEvents();
        ShortcutsEmptyStateView* state = widget->stateView();
        // The button's position is turned into the widget's coordinates, since it is the widget's
        // edge that would cut it off.
        const QRect button(state->actionButton()->mapTo(widget.get(), QPoint(0, 0)),
                           state->actionButton()->size());
        EXPECT_TRUE(widget->rect().contains(button)) << button.top() << "+" << button.height();
        EXPECT_TRUE(state->actionButton()->isVisible());
        EXPECT_EQ(state->shown().icon, c.icon);
        EXPECT_EQ(state->shown().title, c.title);
        if (const QByteArray folder = qgetenv("KYROZAND_SCREENSHOTS"); !folder.isEmpty())
            widget->grab().save(QString::fromLocal8Bit(folder) +
                                QStringLiteral("/shortcuts-no-matches-%1.png").arg(c.size.height()));
        // A real click at the button's place and not click(), so a button that is covered or cut
        // off would be noticed.
        QTest::mouseClick(state->actionButton(), Qt::LeftButton);
        EXPECT_EQ(widget->content(), Content::grid);
        // The click has cleared the search, so it is typed again to put the next size into the
        // same state.
        QTest::keyClicks(widget->searchField()->input(), QStringLiteral("zz"));
    }
}

TEST_F(ShortcutsViewTest, LoadingShowsTheIndicatorAndKeepsAListOnScreen) {
    // Half a second of sleep leaves time to see the loading state. The script ignores its
    // arguments and lists one name.
    writeFile(dir.filePath(QStringLiteral("slow")), "#!/bin/sh\nsleep 0.5\necho One\n", kExecutable);
    defaults->setText(QStringLiteral("shortcuts.toolPath"), dir.filePath(QStringLiteral("slow")));
    // Made by hand, because shownWidget() returns only after the loading that is to be seen here.
    ShortcutsWidgetView widget(*manager);
    widget.resize(520, 200);
    widget.show();
    ASSERT_EQ(manager->loadState().kind, Kind::loading);
    EXPECT_EQ(widget.content(), Content::loading);
    EXPECT_FALSE(widget.refreshButton()->isEnabled());
    ASSERT_TRUE(waitUntil([&] { return manager->loadState().is(Kind::loaded); }));
    EXPECT_EQ(widget.content(), Content::grid);
    EXPECT_TRUE(widget.refreshButton()->isEnabled());
    manager->refresh();
    EXPECT_EQ(widget.content(), Content::grid); // a new list keeps the old one on screen
    // The grid looks the same during a second listing, so the disabled button is what shows that
    // one is under way.
    EXPECT_FALSE(widget.refreshButton()->isEnabled());
    ASSERT_TRUE(waitUntil([&] { return manager->loadState().is(Kind::loaded); }));
}

// Follows row "b" through its star and its switch, first by mouse and then through accessibility.
// After each change the manager must agree, and after the mouse clicks the stored settings too.
TEST_F(ShortcutsViewTest, TheSettingsPaneStarsHidesAndCounts) {
    for (const char* name : {"a", "b", "c"})
        script(QString::fromUtf8(name));
    // "gone" has no script, as if a hidden shortcut had been deleted since. It must stay in the
    // hidden list while the others change.
    defaults->setText(QStringLiteral("shortcuts.hidden"), QStringLiteral("[\"gone\"]"));
    ShortcutsSettingsView pane(*manager);
    pane.resize(640, 520);
    pane.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane, kyrozand::testing::entryMsLeft()));
    ASSERT_TRUE(waitUntil([&] { return manager->loadState().is(Kind::loaded); }));
    // "gone" is not in the folder, so it counts neither as shown nor towards the total, but the
    // label below does count it as hidden.
    EXPECT_EQ(pane.statusLabel()->text(), QStringLiteral("3 of 3 shortcuts shown in the widget"));
    EXPECT_EQ(pane.hiddenLabel()->text(), QStringLiteral("1 hidden"));
    ASSERT_EQ(pane.listSection(), pane.rowsSection());
    ASSERT_EQ(pane.rows()->model()->rowCount(), 3);

    // The star of row "b", then its switch.
    const QRect row = pane.rows()->visualRect(pane.rows()->model()->index(1, 0));
    // Twelve pixels in from the left edge of the row lies its star. The switch is as far in from
    // the right edge, where the second click goes.
    QTest::mouseClick(pane.rows()->viewport(), Qt::LeftButton, {}, QPoint(row.left() + 12, row.center().y()));
    EXPECT_EQ(stored(QStringLiteral("shortcuts.favorites")), QStringLiteral("[\"b\"]"));
    EXPECT_EQ(manager->favoritesJSON(), QStringLiteral("[\"b\"]"));
    QTest::mouseClick(pane.rows()->viewport(), Qt::LeftButton, {},
                      QPoint(row.right() - 12, row.center().y()));
    // "b" comes before "gone" although it was hidden later, so the order does not follow the time
    // of hiding.
    EXPECT_EQ(manager->hiddenJSON(), QStringLiteral("[\"b\",\"gone\"]"));
    EXPECT_EQ(stored(QStringLiteral("shortcuts.hidden")), QStringLiteral("[\"b\",\"gone\"]"));
    // Of "a", "b" and "c" one is now hidden, which gives 2 of 3. The hidden count is also 2, made
    // up of "b" and "gone".
    EXPECT_EQ(pane.statusLabel()->text(), QStringLiteral("2 of 3 shortcuts shown in the widget"));
    EXPECT_EQ(pane.hiddenLabel()->text(), QStringLiteral("2 hidden"));
    EXPECT_EQ(pane.rows()->model()->rowCount(), 3); // a hidden shortcut keeps its row
    EXPECT_EQ(pane.rows()->model()->index(1, 0).data(Qt::CheckStateRole).toInt(), Qt::Unchecked);

    // To a screen reader each row is a named list item, checked while shown, whose action
    // is its switch.
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(pane.rows());
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->text(QAccessible::Name), QStringLiteral("Shown in widget"));
    EXPECT_EQ(QAccessible::queryAccessibleInterface(pane.filterField())->text(QAccessible::Name),
              QStringLiteral("Filter shortcuts"));
    QAccessibleInterface* rowB = list->child(1);
    ASSERT_NE(rowB, nullptr);
    EXPECT_EQ(rowB->text(QAccessible::Name), QStringLiteral("b"));
    EXPECT_TRUE(rowB->state().checkable);
    EXPECT_FALSE(rowB->state().checked);
    EXPECT_TRUE(list->child(0)->state().checked);
    ASSERT_NE(rowB->actionInterface(), nullptr);
    // "b" is hidden, so toggling shows it again and takes only its own name out of the list.
    rowB->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    EXPECT_EQ(manager->hiddenJSON(), QStringLiteral("[\"gone\"]"));
    // Asked of the list again, so this check does not depend on rowB still being good after the
    // change.
    EXPECT_TRUE(list->child(1)->state().checked);
    // Hides "b" once more, so that the button that shows all has a listed name as well as "gone"
    // to clear further down.
    list->child(1)->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    EXPECT_EQ(manager->hiddenJSON(), QStringLiteral("[\"b\",\"gone\"]"));
    // The star a click toggles is on the tree too: a check box of the row, where it is
    // drawn, checked while the shortcut is a favourite, whose action is the click's.
    ASSERT_EQ(list->child(1)->childCount(), 1);
    QAccessibleInterface* star = list->child(1)->child(0);
    EXPECT_EQ(star->text(QAccessible::Name), QStringLiteral("Favorite"));
    EXPECT_EQ(star->role(), QAccessible::CheckBox);
    EXPECT_EQ(star->parent(), list->child(1));
    EXPECT_TRUE(star->state().checked);
    EXPECT_TRUE(list->child(1)->rect().contains(star->rect()));
    // Asks for the element at the middle of the star, in screen coordinates as its rectangle is.
    // The answer has to be the star itself and not the row around it.
    EXPECT_EQ(list->child(1)->childAt(star->rect().center().x(), star->rect().center().y()), star);
    ASSERT_NE(star->actionInterface(), nullptr);
    // "b" has been a favourite since the first click, so this toggle empties the list and the next
    // one puts it back.
    star->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    EXPECT_EQ(manager->favoritesJSON(), QStringLiteral("[]"));
    EXPECT_FALSE(star->state().checked);
    star->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    EXPECT_EQ(manager->favoritesJSON(), QStringLiteral("[\"b\"]"));

    // A filter of blanks shows every row; one matching nothing says so, as typed.
    pane.filterField()->setText(QStringLiteral("  "));
    // All three rows count, "b" included, since hidden shortcuts are listed here.
    EXPECT_EQ(pane.rows()->model()->rowCount(), 3);
    pane.filterField()->setText(QStringLiteral(" q"));
    EXPECT_TRUE(pane.noMatchLabel()->isVisible());
    // The blank before the "q" is kept in the message, although a filter of blanks alone counts as
    // no filter.
    EXPECT_EQ(pane.noMatchLabel()->text(), QStringLiteral("No shortcut name contains \u201C q\u201D."));

    pane.showAllButton()->click();
    // Clears "gone" too, which has no row and so no switch of its own. With nothing hidden, the
    // line that counts hidden shortcuts goes away.
    EXPECT_EQ(manager->hiddenJSON(), QStringLiteral("[]"));
    EXPECT_FALSE(pane.hiddenRow()->isVisible());

    // Failures show the manager's message in place of the list.
    defaults->setText(QStringLiteral("shortcuts.toolPath"), dir.filePath(QStringLiteral("missing")));
    pane.refreshButton()->click();
    // The status line has a short text of its own, and the manager's full message goes to the
    // error section that replaces the rows.
    EXPECT_EQ(pane.statusLabel()->text(), QStringLiteral("Shortcuts CLI not found on this computer"));
    EXPECT_EQ(pane.listSection(), pane.errorSection());
    EXPECT_TRUE(pane.errorLabel()->text().startsWith(
        QStringLiteral("The Shortcuts command-line tool was not found at ")));
}

// An executable whose name the tool will not take gets no button, and both views say
// which file and why where the buttons are; renamed, it gets its button and the line goes.
TEST_F(ShortcutsViewTest, AFileWithoutAButtonIsToldWhereTheButtonsAre) {
    script(QStringLiteral("Backup"));
    script(QStringLiteral("-n"));
    script(QStringLiteral("two\nlines"));
    const auto widget = shownWidget();
    // Only "Backup" has a name the tool accepts. The other two files are executable as well, so
    // their names alone keep them out.
    ASSERT_EQ(widget->grid()->model()->rowCount(), 1);
    const QString dash = QStringLiteral("The file \u201C-n\u201D in the Shortcuts folder gets no button: its "
                                        "name starts with \u201C-\u201D and "
                                        "would be read as an option.");
    // The line break in the name is shown as the symbol U+240A, so every message stays on one line
    // and a break can separate two messages.
    const QString lines = QStringLiteral(
        "The file \u201Ctwo\u240Alines\u201D in the Shortcuts folder gets no button: its name holds a line "
        "break.");
    EXPECT_TRUE(widget->listNoteLabel()->isVisible());
    // The widget shows only the first message. The tooltip and the accessible description hold
    // both, so the second is not lost.
    EXPECT_EQ(widget->listNoteLabel()->text(), dash);
    EXPECT_EQ(widget->listNoteLabel()->toolTip(), dash + QLatin1Char('\n') + lines);
    EXPECT_EQ(widget->listNoteLabel()->accessibleDescription(), dash + QLatin1Char('\n') + lines);

    ShortcutsSettingsView pane(*manager);
    pane.resize(640, 520);
    pane.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane, kyrozand::testing::entryMsLeft()));
    EXPECT_TRUE(pane.listNoteLabel()->isVisible());
    // The pane shows both messages in its label.
    EXPECT_EQ(pane.listNoteLabel()->text(), dash + QLatin1Char('\n') + lines);

    // "n" is a name the tool accepts and the other file is removed, so after the next listing
    // there are two chips, "Backup" and "n", and nothing left to tell.
    ASSERT_TRUE(QFile::rename(folder() + QStringLiteral("/-n"), folder() + QStringLiteral("/n")));
    ASSERT_TRUE(QFile::remove(folder() + QStringLiteral("/two\nlines")));
    manager->refresh();
    ASSERT_TRUE(waitUntil([&] { return manager->loadState().is(Kind::loaded); }));
    EXPECT_EQ(widget->grid()->model()->rowCount(), 2);
    // The note has to go from both views, since they show the same manager's list.
    EXPECT_FALSE(widget->listNoteLabel()->isVisible());
    EXPECT_FALSE(pane.listNoteLabel()->isVisible());
}

TEST_F(ShortcutsViewTest, NamesShowAsTypedOnOneLine) {
    const QString markup = QStringLiteral("<b>x<\\b>");
    const QString longName = QString(1000, QLatin1Char('w'));
    // No file name is that long: a tool of the test's own lists them.
    useListingTool(markup.toUtf8() + '\n' + longName.toUtf8() + '\n');
    const auto widget = shownWidget();
    ASSERT_EQ(widget->grid()->model()->rowCount(), 2);
    // The display text is the name unchanged, with its angle brackets and backslash. Only the
    // tooltip needs escaping, because Qt would otherwise take it for rich text.
    EXPECT_EQ(widget->grid()->model()->index(0, 0).data().toString(), markup);
    // The tooltip escapes it, so it reads as typed.
    EXPECT_TRUE(widget->grid()
                    ->model()
                    ->index(0, 0)
                    .data(Qt::ToolTipRole)
                    .toString()
                    .contains(QStringLiteral("&lt;b&gt;x&lt;\\b&gt;")));
    // Every chip is one row high, however long its name.
    const QRect chip = widget->grid()->visualRect(widget->grid()->model()->index(1, 0));
    EXPECT_EQ(chip.height(), 34);
    // The cell is wider than its column by the gap between chips, so the long name has not
    // stretched it.
    EXPECT_EQ(chip.width(), widget->grid()->columnWidth() + ShortcutsGrid::spacing);
    // A thousand letters must not push the column past its upper limit.
    EXPECT_LE(widget->grid()->columnWidth(), ShortcutsGrid::maximumColumnWidth);
}

} // namespace

// In the home view's short frame a failure still says why: one line of the reason takes
// the title's place, the whole of it is the tooltip, and Retry stays whole.
TEST_F(ShortcutsViewTest, AFailureShowsItsReasonInTheHomeViewsShortFrame) {
    // The script fails whatever it is asked and gives its reason as a single line on standard
    // error, which is the text expected in the view.
    writeFile(dir.filePath(QStringLiteral("failing")),
              "#!/bin/sh\necho 'The shortcuts folder is not readable: permission denied.' >&2\nexit 1\n",
              kExecutable);
    defaults->setText(QStringLiteral("shortcuts.toolPath"), dir.filePath(QStringLiteral("failing")));
    auto widget = shownWidget();
    // The first listing has already ended when shownWidget() returns, so the button can be pressed
    // and the failure comes by way of a refresh.
    widget->refreshButton()->click();
    ASSERT_TRUE(waitUntil([&] { return manager->loadState().is(Kind::failed); }));
    const QString reason = QStringLiteral("The shortcuts folder is not readable: permission denied.");
    // One tall frame and two short ones of different width, so the reason is also tried where
    // little of it fits on a line.
    for (const QSize size : {QSize(520, 200), QSize(480, 90), QSize(300, 90)}) {
        SCOPED_TRACE(size.width() * 1000 + size.height());
        widget->resize(size);
        QCoreApplication::processEvents();
        ShortcutsEmptyStateView* state = widget->stateView();
        // title() names the state whether or not the title is painted. What is really on screen
        // comes from shown().
        EXPECT_EQ(state->title(), QStringLiteral("Couldn't Load Shortcuts"));
        const QStringList lines = state->shown().messageLines;
        ASSERT_FALSE(lines.isEmpty()) << "the reason is hidden";
        // Only the first words are compared, since how much of the reason fits on the first line
        // depends on the width.
        EXPECT_TRUE(lines.first().startsWith(QStringLiteral("The shortcuts"))) << lines.first().toStdString();
        // The tooltip carries the whole reason at every size, even where the view has room for
        // only part of it.
        EXPECT_EQ(state->toolTip(), reason);
        const QRect button(state->actionButton()->mapTo(widget.get(), QPoint(0, 0)),
                           state->actionButton()->size());
        // Positions are compared in the widget's coordinates, so a Retry button cut off by the
        // short frame fails here.
        EXPECT_TRUE(widget->rect().contains(button));
        EXPECT_TRUE(state->actionButton()->isVisible());
        if (const QByteArray folder = qgetenv("KYROZAND_SCREENSHOTS"); !folder.isEmpty())
            widget->grab().save(QString::fromLocal8Bit(folder) +
                                QStringLiteral("/shortcuts-failed-%1.png").arg(size.height()));
    }
}
