/*
 * Drives the to-do views against a real store and checks what a user would see, such as row order,
 * labels, menus, focus and scrolling. A test seeds a store through the fixture and builds a view
 * on it, then acts on either side: a change in the store or the defaults must show in the view,
 * and a click or key in the view must change the store. List contents are compared as short
 * strings made from the list's entries, while the long-title test looks at pixels.
 */
#include "Todos/TodosTestSupport.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>

#include "Features/Todos/ArchivedTodoRowView.h"
#include "Features/Todos/TodoAddField.h"
#include "Features/Todos/TodoCountWing.h"
#include "Features/Todos/TodoRowView.h"
#include "Features/Todos/TodoSymbols.h"
#include "Features/Todos/TodoText.h"
#include "Features/Todos/TodosListView.h"
#include "Features/Todos/TodosSettingsView.h"
#include "Features/Todos/TodosWidgetView.h"
#include "Shell/ShellTestSupport.h"

using namespace kyrozand;
using namespace kyrozand::test;
using kyrozand::testing::waitUntil;

namespace {

constexpr const char* kA = "AAAAAAAA-0000-4000-8000-000000000001";
constexpr const char* kB = "BBBBBBBB-0000-4000-8000-000000000002";
constexpr const char* kC = "CCCCCCCC-0000-4000-8000-000000000003";

// Item i is dated i hours before noon, so the first is the newest. The ids are random, so tests
// using these count or scroll rows and do not address one by id.
std::vector<TodoItem> openItems(int count) {
    std::vector<TodoItem> items;
    for (int i = 0; i < count; ++i) {
        TodoItem item;
        item.id = zand::Uuid::random();
        item.title = QStringLiteral("Item %1").arg(i);
        item.createdAt = hoursBefore(noon(), i);
        items.push_back(item);
    }
    return items;
}

QStringList kinds(const TodosListView& list) {
    QStringList out;
    for (const TodosListView::Entry& entry : list.entries()) {
        switch (entry.kind) {
        case TodosListView::Kind::active:
            out << QStringLiteral("row ") + entry.item.title;
            break;
        case TodosListView::Kind::archived:
            out << QStringLiteral("archived ") + entry.item.title;
            break;
        case TodosListView::Kind::emptyState:
            out << QStringLiteral("empty");
            break;
        case TodosListView::Kind::archiveHeader:
            out << QStringLiteral("header");
            break;
        }
    }
    return out;
}

// The panel's dark surface under a view, as the screenshots show it.
QImage onPanel(QWidget& widget) {
    QImage image(widget.size() + QSize(24, 24), QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(22, 22, 26));
    QPainter painter(&image);
    // DrawChildren without DrawWindowBackground leaves out the widget's own window background, so
    // the panel colour filled in above shows behind it.
    widget.render(&painter, QPoint(12, 12), QRegion(), QWidget::DrawChildren);
    return image;
}

void saveScreenshot(const QImage& image, const QString& name) {
    const QByteArray dir = qgetenv("KYROZAND_SCREENSHOT_DIR");
    if (!dir.isEmpty())
        image.save(QString::fromLocal8Bit(dir) + QLatin1Char('/') + name);
}

} // namespace

class TodosViewTest : public TodosFixture {
protected:
    void SetUp() override {
        // This override replaces the fixture's SetUp, so it has to call it; otherwise defaults_
        // would still be null when a test dereferences it.
        TodosFixture::SetUp();
        TodoSymbols::install();
    }
};

// The first two arguments are the open and the done count. A done count of zero is left out of the
// text, while an open count of zero is still written when something is done.
TEST_F(TodosViewTest, SummaryTable) {
    EXPECT_EQ(TodoText::summary(3, 0, false), QStringLiteral("3 open"));
    EXPECT_EQ(TodoText::summary(2, 1, false), QStringLiteral("2 open \u00B7 1 done"));
    EXPECT_EQ(TodoText::summary(0, 2, false), QStringLiteral("0 open \u00B7 2 done"));
    EXPECT_EQ(TodoText::summary(0, 0, true), QString());
    EXPECT_EQ(TodoText::summary(1000, 0, false), QStringLiteral("1000 open"));
}

TEST_F(TodosViewTest, CompletionTimeInRelativeWords) {
    const zand::Date now = noon();
    EXPECT_EQ(TodoText::relative(now, now), QStringLiteral("now"));
    EXPECT_EQ(TodoText::relative(hoursBefore(now, 2), now), QStringLiteral("2 hours ago"));
    EXPECT_EQ(TodoText::relative(hoursBefore(now, 25), now), QStringLiteral("yesterday"));
    // The 5.0 matters: 5 / 60 in integers is 0 and would test "now" again, while 5.0 / 60 of an
    // hour is 300 seconds.
    EXPECT_EQ(TodoText::relative(hoursBefore(now, 5.0 / 60), now), QStringLiteral("5 minutes ago"));
    EXPECT_EQ(TodoText::relative(hoursBefore(now, 24 * 3), now), QStringLiteral("3 days ago"));
}

TEST_F(TodosViewTest, WingShowsTheOpenCountAndHidesAtZero) {
    // 1000 open items, one done and one archived: a wing that counted either of the last two would
    // read more than 1000.
    std::vector<TodoItem> items = openItems(1000);
    items.push_back(makeItem(kA, "done", true, true, noon(), noon()));
    TodosStore& store = storeWith(items, {makeItem(kB, "archived", true, false, noon(), noon())});
    QWidget box;
    auto* wing = new TodoCountWing(store, &box);
    box.show();
    EXPECT_TRUE(wing->isVisible());
    EXPECT_EQ(wing->text(), QStringLiteral("1000"));
    const int wide = wing->sizeHint().width();

    TodosStore& small =
        storeWith({makeItem(kA, "only", false), makeItem(kB, "done", true, false, noon(), noon())});
    auto* one = new TodoCountWing(small, &box);
    EXPECT_TRUE(one->isVisibleTo(&box));
    EXPECT_EQ(one->text(), QStringLiteral("1"));
    EXPECT_LT(one->sizeHint().width(), wide);
    // Marking the last open one done hides the wing; adding one shows it again.
    small.toggleDone(id(kA));
    EXPECT_FALSE(one->isVisibleTo(&box));
    EXPECT_EQ(one->text(), QString());
    small.toggleFavorite(id(kB));
    EXPECT_FALSE(one->isVisibleTo(&box));
    small.add(QStringLiteral("again"));
    EXPECT_TRUE(one->isVisibleTo(&box));
    EXPECT_EQ(one->text(), QStringLiteral("1"));

    TodosStore& empty = storeWith({});
    auto* none = new TodoCountWing(empty, &box);
    EXPECT_FALSE(none->isVisibleTo(&box));
}

TEST_F(TodosViewTest, ListShowsRowsEmptyStateAndArchive) {
    TodosStore& store =
        storeWith({}, {makeItem(kA, "old", true, false, hoursBefore(noon(), 90), hoursBefore(noon(), 50)),
                       makeItem(kB, "older", true, false, hoursBefore(noon(), 90), hoursBefore(noon(), 60))});
    TodosWidgetView widget(store, *defaults_);
    widget.resize(420, 300);
    TodosListView& list = *widget.list();
    // The summary counts open and done to-dos, so two archived ones leave it empty.
    EXPECT_EQ(widget.summary(), QString());
    // The archive header follows the empty state, collapsed.
    EXPECT_EQ(kinds(list), QStringList({"empty", "header"}));
    list.setArchiveExpanded(true);
    EXPECT_EQ(kinds(list), QStringList({"empty", "header", "archived old", "archived older"}));

    // The setting is written straight to the defaults; the list has to follow by itself, with no
    // call made on it.
    defaults_->setBoolean(TodosStore::kShowArchivedKey, false);
    EXPECT_EQ(kinds(list), QStringList({"empty"}));
    defaults_->setBoolean(TodosStore::kShowArchivedKey, true);

    // now_ does not move between these two adds, so the clock cannot decide their order; the later
    // one must still come first.
    store.add(QStringLiteral("first"));
    store.add(QStringLiteral("second"));
    EXPECT_EQ(widget.summary(), QStringLiteral("2 open"));
    EXPECT_EQ(kinds(list),
              QStringList({"row second", "row first", "header", "archived old", "archived older"}));

    // Emptying the archive removes the section; the expansion is kept for its return.
    store.clearArchive();
    EXPECT_EQ(kinds(list), QStringList({"row second", "row first"}));
    EXPECT_TRUE(list.archiveExpanded());
    // The store keeps to-dos in the order they were added, opposite to the screen here, so index 0
    // is "first", the lower row.
    store.toggleDone(store.todos()[0].id);
    EXPECT_EQ(widget.summary(), QStringLiteral("1 open \u00B7 1 done"));
    // The sweep is given a time 48 hours after the completion, past the 24 hours that apply when
    // no delay is set, so the done item moves to the archive and the open one stays.
    store.archiveSweep(hoursBefore(noon(), -48));
    // The section comes back already open: nothing has expanded it again since the archive was
    // cleared.
    EXPECT_EQ(kinds(list), QStringList({"row second", "header", "archived first"}));
}

// Five to-dos added within one second: newest first on screen, and again after the
// file is read back by a new store.
TEST_F(TodosViewTest, ToDosAddedInOneSecondShowNewestFirstBeforeAndAfterALoad) {
    TodosStore& store = makeStore();
    for (int i = 1; i <= 5; ++i) {
        // Steps of 0.15 seconds put the five at 0.15 to 0.75 seconds past noon, so times cut to
        // whole seconds would make them equal.
        now_ = zand::Date{noon().secondsSinceReference + 0.15 * i};
        store.add(QStringLiteral("Task %1").arg(i));
    }
    const QStringList newestFirst{"row Task 5", "row Task 4", "row Task 3", "row Task 2", "row Task 1"};
    EXPECT_EQ(kinds(TodosListView(store, *defaults_)), newestFirst);
    // makeStore destroys the first store and has a new one read the same file, so the order here
    // comes from what was saved. The store reference above must not be used past this point.
    EXPECT_EQ(kinds(TodosListView(makeStore(), *defaults_)), newestFirst);
}

TEST_F(TodosViewTest, RepeatedIdsShowOneRowEach) {
    TodosStore& store = storeWith({makeItem(kA, "one"), makeItem(kA, "two")});
    TodosListView list(store, *defaults_);
    EXPECT_EQ(kinds(list), QStringList({"row two", "row one"}));
    // Entries are looked up by key, so two rows with one id still need keys that differ.
    EXPECT_FALSE(list.entries()[0].key == list.entries()[1].key);
}

TEST_F(TodosViewTest, RowsAnimateToTheirNewPlacesKeyedById) {
    TodosStore& store = storeWith({makeItem(kA, "a", false, false, hoursBefore(noon(), 2)),
                                   makeItem(kB, "b", false, false, hoursBefore(noon(), 1))});
    TodosListView list(store, *defaults_);
    list.resize(400, 300);
    list.show();
    ASSERT_EQ(kinds(list), QStringList({"row b", "row a"}));
    const double aTop = list.entries()[1].top;
    // "a" is the older of the two and so starts below "b"; as a favorite it goes above it.
    store.toggleFavorite(id(kA));
    ASSERT_EQ(kinds(list), QStringList({"row a", "row b"}));
    // "a" starts its move where it was and ends at the top.
    EXPECT_EQ(list.entries()[0].fromTop, aTop);
    EXPECT_EQ(list.entries()[0].top, 0);
    // Moving is not appearing: the entry was matched to its earlier self by key, while a to-do new
    // to the list, such as "c" below, is marked as appearing.
    EXPECT_FALSE(list.entries()[0].appearing);
    // Completing a row turns its check box into the other symbol; the others stay.
    store.toggleDone(id(kB));
    EXPECT_TRUE(list.find({TodosListView::Kind::active, id(kB), 0})->doneChanged);
    EXPECT_FALSE(list.find({TodosListView::Kind::active, id(kA), 0})->doneChanged);
    store.add(QStringLiteral("c"));
    EXPECT_TRUE(list.find({TodosListView::Kind::active, store.todos().back().id, 0})->appearing);
}

TEST_F(TodosViewTest, RowButtonsAndMenusCallTheStore) {
    TodosStore& store =
        storeWith({makeItem(kA, "task")}, {makeItem(kB, "gone", true, false, noon(), noon())});
    TodosListView list(store, *defaults_);
    list.resize(400, 300);
    list.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list, kyrozand::testing::entryMsLeft()));
    // Looked up again on each use, because rows can shift when to-dos are toggled, restored or
    // archived. The result of find is dereferenced unchecked, so the key must be in the list.
    const auto rectOf = [&](const TodosListView::Key& key) { return list.entryRect(*list.find(key)); };
    const TodosListView::Key row{TodosListView::Kind::active, id(kA), 0};

    // The check box toggles done; the title and empty space do nothing.
    TodoRowView view(store.todos()[0], rectOf(row), 1);
    // The test's own row view serves for geometry: it is given the list's rect for this row and
    // tells where the controls lie, while the click itself goes to the list's viewport.
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, view.titleRect().center().toPoint());
    EXPECT_FALSE(store.todos()[0].done);
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, view.checkBoxRect().center().toPoint());
    EXPECT_TRUE(store.todos()[0].done);
    // The star and the cross show on hover.
    QTest::mouseMove(list.viewport(), view.titleRect().center().toPoint());
    EXPECT_TRUE(list.hoveredKey() == row);
    TodoRowView hovered(store.todos()[0], rectOf(row), 1);
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, hovered.starRect().center().toPoint());
    EXPECT_TRUE(store.todos()[0].favorite);
    EXPECT_EQ(hovered.toolTip(TodoRowView::Control::checkBox), QStringLiteral("Mark as open"));

    QMenu menu;
    TodoRowView(store.todos()[0], rectOf(row), 0).fillMenu(menu, store);
    QStringList texts;
    for (QAction* action : menu.actions())
        texts << (action->isSeparator() ? QStringLiteral("--") : action->text());
    EXPECT_EQ(texts, QStringList({"Mark as Open", "Remove Favorite", "--", "Delete"}));
    menu.actions()[0]->trigger();
    EXPECT_FALSE(store.todos()[0].done);

    // Archived rows: restore and permanent delete, by button and by menu.
    list.setArchiveExpanded(true);
    const TodosListView::Key archived{TodosListView::Kind::archived, id(kB), 0};
    ArchivedTodoRowView archivedView(store.archived()[0], rectOf(archived), 1, noon());
    EXPECT_EQ(archivedView.completedLabel(), QStringLiteral("now"));
    QTest::mouseMove(list.viewport(), rectOf(archived).center().toPoint());
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, archivedView.restoreRect().center().toPoint());
    EXPECT_TRUE(store.archived().empty());
    EXPECT_EQ(store.todos().back().title, QStringLiteral("gone"));

    QMenu archivedMenu;
    // No action is triggered here, so the item need not be in the store. The temporary row view is
    // gone after this statement, and the menu is read without it.
    ArchivedTodoRowView(makeItem(kC, "x", true), QRectF(0, 0, 300, 24), 0, noon())
        .fillMenu(archivedMenu, store);
    EXPECT_EQ(archivedMenu.actions().size(), 2);
    EXPECT_EQ(archivedMenu.actions()[0]->text(), QStringLiteral("Restore"));
    EXPECT_EQ(archivedMenu.actions()[1]->text(), QStringLiteral("Delete"));
    // The item is marked done but has no completion time, so there is nothing to put into words
    // and the label is empty.
    EXPECT_FALSE(ArchivedTodoRowView(makeItem(kC, "x", true), QRectF(0, 0, 300, 24), 0, noon())
                     .completedLabel()
                     .size());

    // Clicking the archive header twice leaves it collapsed.
    store.archiveSweep(noon());
    // The menu action above left "task" open again, so it is completed once more and swept as if
    // 48 hours later. That gives the archive a row, and with it the header to click.
    store.toggleDone(id(kA));
    store.archiveSweep(hoursBefore(noon(), -48));
    ASSERT_NE(list.find({TodosListView::Kind::archiveHeader, {}, 0}), nullptr);
    list.setArchiveExpanded(false);
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {},
                      rectOf({TodosListView::Kind::archiveHeader, {}, 0}).center().toPoint());
    EXPECT_TRUE(list.archiveExpanded());
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {},
                      rectOf({TodosListView::Kind::archiveHeader, {}, 0}).center().toPoint());
    EXPECT_FALSE(list.archiveExpanded());
}

TEST_F(TodosViewTest, ReturnAddsAndKeepsTheFieldFocused) {
    TodosStore& store = makeStore();
    TodosWidgetView widget(store, *defaults_);
    widget.resize(420, 300);
    widget.show();
    widget.activateWindow();
    // A widget has focus only while its window is active, so the hasFocus checks below depend on
    // this wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&widget, kyrozand::testing::entryMsLeft()));
    TodoAddField& field = *widget.addField();
    // A click on the tint, beside the field, puts the keyboard in the field.
    QTest::mouseClick(&field, Qt::LeftButton, {}, QPoint(4, field.height() / 2));
    ASSERT_TRUE(waitUntil([&] { return field.lineEdit()->hasFocus(); }));
    EXPECT_TRUE(field.focusedLook());
    QTest::keyClicks(field.lineEdit(), QStringLiteral("  buy milk "));
    QTest::keyClick(field.lineEdit(), Qt::Key_Return);
    ASSERT_EQ(store.todos().size(), 1u);
    EXPECT_EQ(store.todos()[0].title, QStringLiteral("buy milk"));
    EXPECT_TRUE(field.lineEdit()->text().isEmpty());
    EXPECT_TRUE(field.lineEdit()->hasFocus());
    // A blank entry adds nothing, clears the field and keeps the focus.
    QTest::keyClicks(field.lineEdit(), QStringLiteral("   "));
    QTest::keyClick(field.lineEdit(), Qt::Key_Return);
    EXPECT_EQ(store.todos().size(), 1u);
    EXPECT_TRUE(field.lineEdit()->text().isEmpty());
    EXPECT_TRUE(field.lineEdit()->hasFocus());
}

TEST_F(TodosViewTest, PaneSetsTheDelayAndClearsTheArchive) {
    // The pane's sweep reads the store's clock, here the real one's time.
    now_ = zand::Date::now();
    // Completed two hours ago, the first item is still within a delay of 24 hours but past a delay
    // of one hour, so it is the choice made below that archives it. The open item has to stay
    // behind, which keeps the archived count at 1.
    TodosStore& store =
        storeWith({makeItem(kA, "due in an hour", true, false, hoursBefore(now_, 5), hoursBefore(now_, 2)),
                   makeItem(kB, "open")});
    TodosSettingsView pane(store, *defaults_);
    QComboBox& picker = *pane.delayPicker();
    ASSERT_EQ(picker.count(), 7);
    EXPECT_EQ(picker.currentText(), QStringLiteral("After 24 hours"));
    EXPECT_EQ(pane.archivedCount()->text(), QStringLiteral("0"));
    EXPECT_FALSE(pane.clearButton()->isEnabled());
    EXPECT_TRUE(pane.showArchivedToggle()->isChecked());

    picker.setCurrentIndex(0); // "After 1 hour"
    // Choosing a delay stores it and also sweeps at once; the test itself makes no archiveSweep
    // call before the counts change.
    EXPECT_EQ(defaults_->number(TodosStore::kAutoArchiveHoursKey), 1.0);
    EXPECT_EQ(store.archived().size(), 1u);
    EXPECT_EQ(pane.archivedCount()->text(), QStringLiteral("1"));
    EXPECT_TRUE(pane.clearButton()->isEnabled());

    pane.clearButton()->click();
    EXPECT_TRUE(store.archived().empty());
    EXPECT_EQ(pane.archivedCount()->text(), QStringLiteral("0"));
    EXPECT_FALSE(pane.clearButton()->isEnabled());

    picker.setCurrentIndex(6);
    EXPECT_EQ(picker.currentText(), QStringLiteral("Never"));
    // Never is stored as 0, so a zero delay means no archiving and not archiving at once.
    EXPECT_EQ(defaults_->number(TodosStore::kAutoArchiveHoursKey), 0.0);

    // A value none of the choices stands for selects none, and still counts.
    defaults_->setNumber(TodosStore::kAutoArchiveHoursKey, 5);
    // The picker has to drop its selection without writing anything back, or the stored 5 would be
    // lost.
    EXPECT_EQ(picker.currentIndex(), -1);
    EXPECT_EQ(defaults_->number(TodosStore::kAutoArchiveHoursKey), 5.0);
    EXPECT_EQ(store.autoArchiveHours(), 5.0);
    // A pane built while 5 is already stored takes another path: it meets the value during
    // construction and not as a change, and must leave it alone too.
    TodosSettingsView second(store, *defaults_);
    EXPECT_EQ(second.delayPicker()->currentIndex(), -1);
    EXPECT_EQ(defaults_->number(TodosStore::kAutoArchiveHoursKey), 5.0);

    pane.showArchivedToggle()->setChecked(false);
    EXPECT_EQ(defaults_->boolean(TodosStore::kShowArchivedKey), false);
    defaults_->setBoolean(TodosStore::kShowArchivedKey, true);
    EXPECT_TRUE(second.showArchivedToggle()->isChecked());
}

TEST_F(TodosViewTest, LongTitlesStayOnOneLine) {
    // 102400 characters are far wider than the 360 pixel list, so wrapping would show as a taller
    // row or as paint below it.
    const QString longTitle = QString(100 * 1024, QLatin1Char('w'));
    TodosStore& store = storeWith({makeItem(kA, longTitle)});
    TodosListView list(store, *defaults_);
    list.resize(360, 200);
    EXPECT_EQ(list.entries()[0].height, TodoRowView::height());
    QImage image(list.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    list.viewport()->render(&image);
    // Nothing is drawn below the one row.
    for (int y = static_cast<int>(TodoRowView::height()) + 2; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ASSERT_EQ(image.pixel(x, y), QColor(Qt::black).rgb()) << x << "," << y;
}

TEST_F(TodosViewTest, Screenshots) {
    // One reading of the real clock serves the store and the dates below, so the ages agree with
    // each other: 0.2 hours is a completion 12 minutes ago.
    const zand::Date now = zand::Date::now();
    now_ = now;
    TodosStore& store = storeWith(
        {makeItem(kA, "Buy oat milk", false, true, hoursBefore(now, 1)),
         makeItem(kB, "Send the invoice to Mara", false, false, hoursBefore(now, 2)),
         makeItem(kC, "Book the dentist", true, false, hoursBefore(now, 3), hoursBefore(now, 0.2)),
         makeItem("EEEEEEEE-0000-4000-8000-000000000005",
                  "A very long to-do title that goes on and on until it no longer fits the row at all", false,
                  false, hoursBefore(now, 4))},
        {makeItem("FFFFFFFF-0000-4000-8000-000000000006", "Renew passport", true, false, hoursBefore(now, 90),
                  hoursBefore(now, 26)),
         makeItem("12345678-0000-4000-8000-000000000007", "Water the plants", true, false,
                  hoursBefore(now, 90), hoursBefore(now, 50))});
    TodosWidgetView widget(store, *defaults_);
    widget.resize(440, 330);
    widget.list()->setArchiveExpanded(true);
    widget.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget, kyrozand::testing::entryMsLeft()));
    // Waits out the move animation and 100 ms more, so that the picture does not catch rows on
    // their way.
    QTest::qWait(TodosListView::kMoveDurationMs + 100);
    // Hover over the second row to show its buttons.
    const TodosListView::Entry& second = widget.list()->entries()[1];
    QTest::mouseMove(widget.list()->viewport(), widget.list()->entryRect(second).center().toPoint());
    QTest::qWait(TodosListView::kHoverDurationMs + 100);
    const QImage shot = onPanel(widget);
    saveScreenshot(shot, QStringLiteral("todos-widget.png"));
    // Nothing is compared with a stored picture; the images are for looking at, and the check
    // covers only that one was made.
    EXPECT_FALSE(shot.isNull());

    QWidget row;
    row.setFixedSize(80, 32);
    auto* wing = new TodoCountWing(store, &row);
    wing->setGeometry(QRect(QPoint(0, 0), QSize(wing->sizeHint().width(), 32)));
    row.show();
    saveScreenshot(onPanel(row), QStringLiteral("todos-wing.png"));

    TodosSettingsView pane(store, *defaults_);
    pane.resize(470, 360);
    pane.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane, kyrozand::testing::entryMsLeft()));
    saveScreenshot(pane.grab().toImage(), QStringLiteral("todos-pane.png"));
}

// The list scrolls under the wheel though it shows no scroll bar; header and add field
// stay where they are.
TEST_F(TodosViewTest, TheWheelScrollsALongList) {
    TodosStore& store = storeWith(openItems(200));
    TodosWidgetView widget(store, *defaults_);
    widget.resize(420, 300);
    widget.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget, kyrozand::testing::entryMsLeft()));
    TodosListView& list = *widget.list();
    const QPoint fieldAt = widget.addField()->pos();
    // An angle of -240 is two wheel notches of 120 each, turned so that the list scrolls down. The
    // pixel delta is left null, so the angle is what counts.
    QWheelEvent wheel(QPointF(100, 100), list.viewport()->mapToGlobal(QPointF(100, 100)), QPoint(),
                      QPoint(0, -240), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(list.viewport(), &wheel);
    EXPECT_GT(list.verticalScrollBar()->value(), 0);
    EXPECT_EQ(widget.addField()->pos(), fieldAt);
    // A row scrolled into view answers where it is drawn.
    const TodosListView::Entry* under = list.entryAt(QPointF(100, 10));
    ASSERT_NE(under, nullptr);
    // entryAt takes a point in the viewport and has to allow for the scroll offset. The first
    // row's top is 0, so a value greater than 0 shows that a later row was found here.
    EXPECT_GT(under->top, 0);
}
