/*
 * Drives the collection view as a user would, with mouse clicks and typed keys in a real window,
 * and checks what it shows, what state it keeps and which action ids it hands back. The fixture
 * builds the view around a fixed clock and records each invoked id, so a test can tell a click
 * that only selects or asks from one that runs an action. Tests call show() first, then find child
 * widgets by object name, and publish later snapshots through setCollection(). The last test
 * covers the factory that makes a view for a panel.
 */
#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include "CollectionCalendarSurface.h"
#include "CollectionEmptyState.h"
#include "CollectionItemList.h"
#include "Shell/ShellTestSupport.h"
#include "zand/widgets/FittedLabel.h"
#include "zand/widgets/PluginCollectionView.h"

namespace kyrozand {
namespace {

using zand::Date;
using zand::PluginAction;
using zand::PluginCalendarDay;
using zand::PluginCollection;
using zand::PluginCollectionItem;
using zand::PluginCollectionView;
using Layout = PluginCollection::Layout;

// 2026-12-12 15:30 UTC.
const Date kNow = Date::fromUnixSeconds(1797089400);

// Locale, time zone and clock are all fixed, so date texts and date filters give the same result
// on any machine and day.
zand::CollectionLocale locale(const char* id = "en_US") {
    return zand::CollectionLocale(id, "UTC", [] { return kNow; });
}

// Counts days of 86,400 seconds, which fits the UTC zone used here: -3 gives 2026-12-09 15:30.
Date daysFromNow(double days) {
    return Date{kNow.secondsSinceReference + days * 86400};
}

PluginCollectionItem item(std::string id, std::string title, std::optional<Date> date = std::nullopt,
                          bool unread = false, std::optional<PluginAction> action = std::nullopt) {
    // Every item gets the same subtitle, which is why the accessible row name further down reads
    // "Invoice, Subtitle".
    return PluginCollectionItem(std::move(id), std::move(title), "Subtitle", "", "", std::nullopt, date,
                                unread, false, std::move(action));
}

PluginCollection collection(Layout layout, std::vector<PluginCollectionItem> items,
                            std::vector<PluginAction> actions = {}) {
    // "Nothing new" is the collection's own text for having no items; the tests tell it apart from
    // the text for a search without matches.
    return PluginCollection(layout, "Inbox", "Synced just now", "Nothing new", std::move(items), std::nullopt,
                            std::nullopt, std::move(actions));
}

// A view shown in a real window, with every invoked action id recorded.
class CollectionViewTest : public ::testing::Test {
protected:
    void show(PluginCollection c, const char* localeID = "en_US") {
        view = std::make_unique<PluginCollectionView>(
            std::move(c), [this](const std::string& id) { invoked.push_back(id); }, locale(localeID));
        view->resize(640, 420);
        view->show();
        // The helpers below rely on isVisible() and on laid out rectangles, which mean little
        // before the window is on screen.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get(), kyrozand::testing::entryMsLeft()));
    }

    template <class T = QWidget> T* find(const QString& name) const { return view->findChild<T*>(name); }

    void click(QWidget* widget, QPoint at = {}) {
        ASSERT_NE(widget, nullptr);
        // A null point stands for the centre, so the exact corner (0, 0) cannot be asked for.
        QTest::mouseClick(widget, Qt::LeftButton, {}, at.isNull() ? widget->rect().center() : at);
        // Lets queued work, such as a new layout, run before the caller looks at the result.
        QApplication::processEvents();
    }

    // The index is the position on screen, not in the collection: after a sort, 0 is whichever
    // item is drawn first. The rectangles are read anew for each click because sorting and the
    // grid move them.
    void clickItem(std::size_t index) {
        auto* list = find<zand::CollectionItemList>(QStringLiteral("collectionItems"));
        ASSERT_NE(list, nullptr);
        ASSERT_LT(index, list->itemRects().size());
        click(list, list->itemRects()[index].center());
    }

    [[nodiscard]] QString emptyMessage() const {
        auto* empty = find<zand::CollectionEmptyState>(QStringLiteral("collectionEmptyState"));
        // A missing empty state and a hidden one both give an empty string, so comparing with
        // QString() checks that no message is on screen.
        return empty && empty->isVisible() ? empty->message() : QString();
    }

    // The detail panel on screen (a replaced one may linger hidden until deleted).
    [[nodiscard]] QWidget* detail() const {
        for (QWidget* panel : view->findChildren<QWidget*>(QStringLiteral("collectionDetail")))
            if (panel->isVisible())
                return panel;
        return nullptr;
    }

    [[nodiscard]] bool cardShowing() const {
        auto* card = find(QStringLiteral("collectionConfirmation"));
        return card && card->isVisible();
    }

    std::unique_ptr<PluginCollectionView> view;
    std::vector<std::string> invoked;
};

} // namespace

TEST_F(CollectionViewTest, InboxSearchFilterSelectionAndFooter) {
    // Only "a" is unread and only "b" has an action, so the Unread filter further down hides
    // exactly the item that was selected.
    show(collection(Layout::inbox,
                    {item("a", "Lunch plans", daysFromNow(-1), true),
                     item("b", "Invoice", std::nullopt, false, PluginAction("pay", "Pay", true))}));
    auto* search = find<QLineEdit>(QStringLiteral("collectionSearch"));
    ASSERT_NE(search, nullptr);
    EXPECT_EQ(search->placeholderText(), QStringLiteral("Search inbox"));

    clickItem(1);
    EXPECT_EQ(view->state().selection, std::optional<std::string>("b"));
    // The drawn rows reach assistive technology as list items.
    QAccessibleInterface* rows =
        QAccessible::queryAccessibleInterface(find(QStringLiteral("collectionItems")));
    ASSERT_NE(rows, nullptr);
    ASSERT_EQ(rows->childCount(), 2);
    EXPECT_EQ(rows->child(1)->text(QAccessible::Name), QStringLiteral("Invoice, Subtitle"));
    EXPECT_TRUE(rows->child(1)->state().selected);
    EXPECT_FALSE(rows->child(0)->state().selected);
    ASSERT_NE(detail(), nullptr);
    // The row tap selected; only the detail panel's button runs the action, once.
    EXPECT_TRUE(invoked.empty());
    click(detail()->findChild<QAbstractButton*>());
    EXPECT_EQ(invoked, std::vector<std::string>{"pay"});

    // Filtering the selected item out hides the panel; clearing the filter brings it back.
    click(find(QStringLiteral("filter:Unread")));
    EXPECT_EQ(view->state().filter, "Unread");
    EXPECT_EQ(detail(), nullptr);
    // The query adds to the Unread filter, which had left "a"; now nothing passes. The message
    // differs from "Nothing new" because the collection itself is not empty.
    QTest::keyClicks(search, QStringLiteral("zzz"));
    EXPECT_EQ(emptyMessage(), QStringLiteral("No matching items"));
    search->clear();
    click(find(QStringLiteral("filter:All")));
    EXPECT_EQ(emptyMessage(), QString());
    ASSERT_NE(detail(), nullptr);
    // The selection stayed "b" while the item was filtered out, which is how the panel can return
    // without another click.
    EXPECT_EQ(view->state().selection, std::optional<std::string>("b"));
}

TEST_F(CollectionViewTest, ALongDetailTitleEndsWithAnEllipsisOnAWholeSecondLine) {
    const std::string title =
        "Quarterly planning notes with every team lead, the budget review and the road map for the "
        "next two years, including hiring, offices, travel and equipment, then the "
        "same again for the two teams that joined in the spring and the one that left";
    show(collection(Layout::inbox, {item("a", title)}));
    clickItem(0);
    ASSERT_NE(detail(), nullptr);
    auto* shown = detail()->findChild<zand::FittedLabel*>(QStringLiteral("detailTitle"));
    ASSERT_NE(shown, nullptr);
    // The title can be cut only once the label has its width, so the test waits for that instead
    // of checking at once.
    ASSERT_TRUE(testing::waitUntil([&] { return shown->isCut(); })) << shown->text().toStdString();
    // The fitted text carries its own line break, so splitting it gives the lines as drawn.
    const QStringList lines = shown->text().split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines.back().endsWith(QChar(0x2026)));
    const QFontMetricsF metrics(shown->font());
    // Measured with the label's own font: a break in the wrong place or an ellipsis added without
    // making room would show as a line wider than the label.
    for (const QString& line : lines)
        EXPECT_LE(metrics.horizontalAdvance(line), shown->contentsRect().width()) << line.toStdString();
    // Both lines whole: the label is as tall as the lines it shows.
    EXPECT_GE(shown->height(), 2 * QFontMetrics(shown->font()).lineSpacing());
    // Whitespace is evened out on both sides, so line breaks in the tool tip do not matter, only
    // that the whole title is there.
    EXPECT_EQ(shown->toolTip().simplified(), QString::fromStdString(title).simplified());
    EXPECT_EQ(shown->accessibleName(), shown->toolTip());
}

TEST_F(CollectionViewTest, EmptyCollectionShowsItsOwnText) {
    show(collection(Layout::inbox, {}));
    EXPECT_EQ(emptyMessage(), QStringLiteral("Nothing new"));
    EXPECT_EQ(find<zand::CollectionEmptyState>(QStringLiteral("collectionEmptyState"))->symbol(),
              QStringLiteral("tray"));
}

TEST_F(CollectionViewTest, ConfirmationRunsOnConfirmOnlyAndClosesWhenItsActionGoes) {
    // The last argument is the question to ask. With it a click opens the card instead of running
    // the action; "pay" in the inbox test has none and runs at once.
    const PluginAction archive("archive", "Archive", true, std::string("archivebox"),
                               std::string("Archive every message?"));
    const PluginAction disabled("refresh", "Refresh", false);
    auto c = collection(Layout::inbox, {item("a", "One")}, {archive, disabled});
    show(c);

    // A disabled action must neither run nor open a card.
    click(find(QStringLiteral("action:refresh")));
    EXPECT_TRUE(invoked.empty());
    EXPECT_FALSE(cardShowing());

    click(find(QStringLiteral("action:archive")));
    EXPECT_TRUE(cardShowing());
    EXPECT_TRUE(invoked.empty());
    click(find(QStringLiteral("cancel")));
    EXPECT_FALSE(cardShowing());
    EXPECT_TRUE(invoked.empty());

    // Opened again after the cancel, so this also shows that cancelling leaves the action usable.
    click(find(QStringLiteral("action:archive")));
    click(find(QStringLiteral("confirm")));
    EXPECT_EQ(invoked, std::vector<std::string>{"archive"});
    EXPECT_FALSE(cardShowing());

    // The plugin publishes a snapshot without the action while the card shows.
    click(find(QStringLiteral("action:archive")));
    ASSERT_TRUE(cardShowing());
    auto without = c;
    without.actions = {disabled};
    view->setCollection(without);
    EXPECT_FALSE(cardShowing());
    // Still the one run from the confirm above: closing the card because its action went must not
    // count as a yes.
    EXPECT_EQ(invoked.size(), 1u);
}

TEST_F(CollectionViewTest, ALayoutChangeBringsTheFilterBackToAll) {
    // Due three days before the fixed clock, so the task passes the Overdue filter that is about
    // to be chosen.
    auto tasks = collection(Layout::tasks, {item("t", "Overdue task", daysFromNow(-3))});
    show(tasks);
    click(find(QStringLiteral("filter:Overdue")));
    QTest::keyClicks(find<QLineEdit>(QStringLiteral("collectionSearch")), QStringLiteral("file"));
    // Both titles contain "file", so the query that is kept matches both items and cannot be what
    // hides one. Seeing two rows therefore shows that the old filter is gone from the list as well
    // as from the state.
    auto files = collection(Layout::files, {item("f", "Undated file"), item("g", "file2")});
    view->setCollection(files);
    QApplication::processEvents();
    EXPECT_EQ(view->state().filter, "All");
    EXPECT_EQ(view->state().query, "file");
    EXPECT_EQ(emptyMessage(), QString());
    EXPECT_EQ(find<zand::CollectionItemList>(QStringLiteral("collectionItems"))->itemRects().size(), 2u);
}

TEST_F(CollectionViewTest, FilesSortAndTiles) {
    show(collection(Layout::files, {item("a", "file10"), item("b", "file2")}));
    auto* list = find<zand::CollectionItemList>(QStringLiteral("collectionItems"));
    auto* sort = find<QAbstractButton>(QStringLiteral("sortButton"));
    auto* mode = find<QAbstractButton>(QStringLiteral("viewModeButton"));
    ASSERT_TRUE(sort && mode);
    // The two buttons speak differently: the sort button names the order in use, while the other
    // one's tool tip names the mode a click would switch to.
    EXPECT_EQ(sort->text(), QStringLiteral("Recent"));
    EXPECT_EQ(mode->toolTip(), QStringLiteral("Grid view"));
    click(sort);
    EXPECT_EQ(sort->text(), QStringLiteral("Name"));
    clickItem(0);
    // Numbers in names compare by value, 2 before 10. Compared character by character, "file10"
    // would come first, since "1" sorts before "2".
    EXPECT_EQ(view->state().selection, std::optional<std::string>("b")); // file2 now comes first
    click(mode);
    EXPECT_TRUE(view->state().fileGrid);
    EXPECT_EQ(mode->toolTip(), QStringLiteral("List view"));
    ASSERT_EQ(list->itemRects().size(), 2u);
    EXPECT_EQ(list->itemRects()[0].top(), list->itemRects()[1].top()); // side by side
    EXPECT_GE(list->itemRects()[0].width(), 135);
}

TEST_F(CollectionViewTest, CalendarSurface) {
    std::vector<PluginCalendarDay> days;
    const Date first = Date::fromUnixSeconds(1796083200); // 2026-12-01 00:00 UTC
    // Five whole weeks, from 1 December to 4 January. Index i is i days after the 1st, so index 2
    // (the 3rd) is disabled and index 3 (the 4th) asks before it runs.
    for (int i = 0; i < 35; ++i) {
        const bool locked = i == 2;
        std::optional<std::string> confirm =
            i == 3 ? std::optional<std::string>("Load the 4th?") : std::nullopt;
        days.emplace_back(Date{first.secondsSinceReference + 86400.0 * i},
                          PluginAction("day" + std::to_string(i), "Day", !locked, std::nullopt, confirm));
    }
    // There are no items, so the agenda has only its empty text to show. The selected date is the
    // fixed clock's day, the 12th, which is index 11.
    PluginCollection month(Layout::calendar, "Calendar", "3 calendars", "No events", {}, kNow, days, {});
    show(month, "en_GB");
    auto* surface = find<zand::CollectionCalendarSurface>(QStringLiteral("collectionCalendar"));
    ASSERT_NE(surface, nullptr);
    surface->resize(600, 300);
    view->resize(600, 300);
    QApplication::processEvents();
    EXPECT_DOUBLE_EQ(surface->cellHeight(), 35);
    EXPECT_EQ(surface->dayRect(0).height(), 35);
    // British weeks start on Monday, and the titles below put the day before the month, so these
    // checks also show that the locale reaches the surface.
    EXPECT_EQ(surface->weekdays().front(), "M");
    EXPECT_EQ(surface->monthTitle(), QStringLiteral("December 2026"));
    EXPECT_EQ(surface->agendaTitle(), QStringLiteral("Saturday, 12 Dec"));

    click(surface, surface->dayRect(1).center());
    EXPECT_EQ(invoked, std::vector<std::string>{"day1"});
    QAccessibleInterface* cells = QAccessible::queryAccessibleInterface(surface);
    ASSERT_NE(cells, nullptr);
    ASSERT_EQ(cells->childCount(), 35);
    EXPECT_EQ(cells->child(11)->text(QAccessible::Name), QStringLiteral("Saturday, 12 December 2026"));
    EXPECT_TRUE(cells->child(11)->state().selected);
    EXPECT_TRUE(cells->child(2)->state().disabled);
    // A press through the accessibility interface goes round the mouse handling, so it needs its
    // own check that a disabled day does not run.
    cells->child(2)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(invoked.size(), 1u);
    click(surface, surface->dayRect(2).center()); // disabled
    EXPECT_EQ(invoked.size(), 1u);
    click(surface, surface->dayRect(3).center());
    EXPECT_TRUE(cardShowing());
    click(find(QStringLiteral("confirm")));
    EXPECT_EQ(invoked, (std::vector<std::string>{"day1", "day3"}));

    // Searched for inside the surface, so this is the agenda's own empty state and not the view's.
    auto* agendaEmpty = surface->findChild<zand::CollectionEmptyState*>();
    ASSERT_NE(agendaEmpty, nullptr);
    EXPECT_EQ(agendaEmpty->message(), QStringLiteral("No events"));

    // Without a selected date there is no month or day to name, and both titles fall back to plain
    // words. The surface found earlier is used again, so setCollection() has to update it in
    // place.
    month.selectedDate.reset();
    view->setCollection(month);
    EXPECT_EQ(surface->monthTitle(), QStringLiteral("Calendar"));
    EXPECT_EQ(surface->agendaTitle(), QStringLiteral("Agenda"));
}

TEST(CollectionViewFactory, OnlyForPanelsWithACollection) {
    zand::PluginPanel panel("inbox", "Inbox");
    EXPECT_EQ(zand::makeCollectionView(panel, nullptr), nullptr);
    // The collection has no items, but it is present, and that alone decides whether a view is
    // made. The null callback is fine here because no action is run.
    panel.collection = collection(Layout::inbox, {});
    std::unique_ptr<PluginCollectionView> view(zand::makeCollectionView(panel, nullptr));
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->collection(), *panel.collection);
}

} // namespace kyrozand
