// The calendar's views under Xvfb: the widget's states, paging and tooltips with plugin
// rows, the wing, and the pane and widget when the calendar service cannot be reached
// ("ctest -R calendar.unreachable").

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include "Features/Calendar/CalendarDays.h"
#include "Features/Calendar/CalendarManager.h"
#include "Features/Calendar/CalendarNextEventWing.h"
#include "Features/Calendar/CalendarSettingsView.h"
#include "Features/Calendar/CalendarSymbols.h"
#include "Features/Calendar/CalendarText.h"
#include "Features/Calendar/CalendarWidgetView.h"
#include "Support/LocaleDates.h"
#include "Support/UserDefaults.h"

#include "Shell/ShellTestSupport.h"
using namespace kyrozand;

namespace {

const QTimeZone kBerlin("Europe/Berlin");

zand::Date berlin(const char* local) {
    const QDateTime dt = QDateTime::fromString(QString::fromLatin1(local), Qt::ISODate);
    return CalendarDays::fromDateTime(QDateTime(dt.date(), dt.time(), kBerlin));
}

AgendaEntry pluginRow(const char* id, const char* start, const char* end, bool allDay = false) {
    AgendaEntry e;
    e.id = QString::fromLatin1(id);
    e.title = QStringLiteral("Plugin ") + e.id;
    e.start = berlin(start);
    e.end = berlin(end);
    e.isAllDay = allDay;
    e.source = QStringLiteral("Plugin");
    e.colorHex = QStringLiteral("#00C080");
    return e;
}

// A manager that is never started: no calendar service is asked, so the status stays
// "not determined", and plugin rows stand in for a day's content.
class CalendarViews : public ::testing::Test {
protected:
    void SetUp() override {
        CalendarSymbols::install();
        ASSERT_TRUE(dir_.isValid());
        defaults_ = std::make_unique<UserDefaults>(dir_.filePath(QStringLiteral("defaults.json")));
        manager_ = std::make_unique<CalendarManager>(*defaults_);
        manager_->setZone(kBerlin);
        manager_->setClock([this] { return now_; });
        manager_->goToToday();
        CalendarManager::PluginAgendas plugins;
        plugins.agendaOn = [this](zand::Date date) {
            std::vector<AgendaEntry> out;
            for (const AgendaEntry& row : rows_)
                if (CalendarDays::sameDay(row.start, date, kBerlin))
                    out.push_back(row);
            return out;
        };
        plugins.requestAgenda = [this](zand::Date date) { requested_.push_back(date); };
        plugins.hasAgendas = [this] { return hasAgendas_; };
        manager_->setPluginAgendas(plugins);
    }

    QTemporaryDir dir_;
    std::unique_ptr<UserDefaults> defaults_;
    std::unique_ptr<CalendarManager> manager_;
    zand::Date now_ = berlin("2026-12-10T09:00:00");
    std::vector<AgendaEntry> rows_;
    std::vector<zand::Date> requested_;
    bool hasAgendas_ = false;
};

} // namespace

TEST_F(CalendarViews, WidgetOffersCalendarsThenShowsRowsAndTheQuietState) {
    CalendarWidgetView view(*manager_);
    view.resize(320, 260);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view, kyrozand::testing::entryMsLeft()));
    EXPECT_EQ(view.content(), CalendarWidgetView::Content::prompt);
    EXPECT_FALSE(view.promptButton()->isHidden());
    EXPECT_EQ(view.promptButton()->text(), QStringLiteral("Use desktop calendars…"));
    ASSERT_EQ(requested_.size(), 1u);

    // Any plugin agenda takes the offer away.
    hasAgendas_ = true;
    manager_->pluginAgendasChanged();
    EXPECT_EQ(view.content(), CalendarWidgetView::Content::empty);

    rows_ = {pluginRow("p:1", "2026-12-10T10:00:00", "2026-12-10T11:00:00"),
             pluginRow("p:2", "2026-12-10T00:00:00", "2026-12-11T00:00:00", true)};
    rows_[0].location = QStringLiteral("  \n Hall 3\nsecond line");
    rows_[0].meetURL = QUrl(QStringLiteral("https://meet.example.com/abc"));
    manager_->pluginAgendasChanged();
    EXPECT_EQ(view.content(), CalendarWidgetView::Content::rows);
    const auto buttons = view.rowButtons();
    ASSERT_EQ(buttons.size(), 2);
    EXPECT_EQ(buttons[0]->property("rowID").toString(), QStringLiteral("p:2")); // all-day first
    EXPECT_EQ(buttons[0]->toolTip(), QStringLiteral("Open event"));
    EXPECT_GT(buttons[1]->height(), buttons[0]->height()); // time and location lines
    // A reader hears what a row shows: the title, then the calendar, the time range as
    // drawn and the place.
    QAccessibleInterface* allDay = QAccessible::queryAccessibleInterface(buttons[0]);
    QAccessibleInterface* timed = QAccessible::queryAccessibleInterface(buttons[1]);
    ASSERT_TRUE(allDay != nullptr && timed != nullptr);
    EXPECT_EQ(timed->text(QAccessible::Name), QStringLiteral("Plugin p:1"));
    EXPECT_EQ(timed->text(QAccessible::Description),
              QStringLiteral("Plugin, ") +
                  CalendarText::timeRange(rows_[0].start, rows_[0].end, manager_->zone()) +
                  QStringLiteral(", Hall 3"));
    EXPECT_EQ(allDay->text(QAccessible::Description), QStringLiteral("All-day, Plugin"));
    view.grab().save(dir_.filePath(QStringLiteral("rows.png")));
}

// A long day makes row views only ahead of what is seen; scrolling to the end makes
// the rest, in the day's order, and a row opens its own entry.
TEST_F(CalendarViews, ALongDayMakesRowsAsTheListIsScrolled) {
    for (int i = 0; i < 100; ++i) {
        const QByteArray start = QStringLiteral("2026-12-10T%1:%2:00")
                                     .arg(8 + i / 60, 2, 10, QLatin1Char('0'))
                                     .arg(i % 60, 2, 10, QLatin1Char('0'))
                                     .toLatin1();
        const QByteArray id = QStringLiteral("p:%1").arg(i, 3, 10, QLatin1Char('0')).toLatin1();
        rows_.push_back(pluginRow(id.constData(), start.constData(), "2026-12-10T20:00:00"));
    }
    CalendarWidgetView view(*manager_);
    view.resize(320, 260);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view, kyrozand::testing::entryMsLeft()));
    hasAgendas_ = true;
    manager_->pluginAgendasChanged();
    ASSERT_EQ(view.rows().size(), 100u);
    const qsizetype first = view.rowButtons().size();
    EXPECT_GT(first, 4);
    EXPECT_LT(first, 100);
    auto* scroll = view.findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
            return view.rowButtons().size() == 100;
        },
        kyrozand::testing::entryMsLeft()));
    const auto buttons = view.rowButtons();
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(buttons[i]->property("rowID").toString(),
                  QStringLiteral("p:%1").arg(i, 3, 10, QLatin1Char('0')));
}

TEST_F(CalendarViews, PagingMovesTheDayAndAsksPluginsAgain) {
    CalendarWidgetView view(*manager_);
    view.resize(320, 260);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view, kyrozand::testing::entryMsLeft()));
    EXPECT_TRUE(view.todayButton()->isHidden());
    EXPECT_EQ(view.weekdayText(), QStringLiteral("Thursday")); // in English in every locale
    EXPECT_EQ(view.previousButton()->toolTip(), QStringLiteral("Previous day"));
    EXPECT_EQ(view.nextButton()->toolTip(), QStringLiteral("Next day"));

    view.nextButton()->click();
    EXPECT_TRUE(CalendarDays::sameDay(manager_->displayedDate(), berlin("2026-12-11T09:00:00"), kBerlin));
    // The way back comes in with the new day's content, both animated.
    EXPECT_FALSE(view.todayButton()->isHidden());
    EXPECT_TRUE(view.contentFading());
    EXPECT_LT(view.todayButton()->property("shown").toDouble(), 0.5);
    QTRY_VERIFY(!view.contentFading());
    QTRY_COMPARE(view.todayButton()->property("shown").toDouble(), 1.0);
    ASSERT_EQ(requested_.size(), 2u);
    EXPECT_TRUE(CalendarDays::sameDay(requested_.back(), berlin("2026-12-11T00:00:00"), kBerlin));

    view.todayButton()->click();
    EXPECT_TRUE(CalendarDays::sameDay(manager_->displayedDate(), now_, kBerlin));
    // It leaves with the same transition before it is gone.
    EXPECT_FALSE(view.todayButton()->isHidden());
    EXPECT_GT(view.todayButton()->property("shown").toDouble(), 0.5);
    QTRY_VERIFY(view.todayButton()->isHidden());
    EXPECT_EQ(view.todayButton()->property("shown").toDouble(), 0.0);
    view.previousButton()->click();
    EXPECT_TRUE(CalendarDays::sameDay(manager_->displayedDate(), berlin("2026-12-09T12:00:00"), kBerlin));
    EXPECT_EQ(requested_.size(), 4u);
}

TEST_F(CalendarViews, WingShowsTheDueRowAndHidesWithoutOne) {
    rows_ = {pluginRow("p:soon", "2026-12-10T09:30:00", "2026-12-10T10:00:00")};
    rows_[0].title = QString(10000, QChar(u'x'));
    CalendarNextEventWing wing(*manager_, 72);
    wing.resize(wing.sizeHint().width(), 32);
    ASSERT_TRUE(wing.shownRow());
    EXPECT_EQ(wing.timeText(), LocaleDates::time(QTime(9, 30)));
    // The long title is cut at 72 points; the time keeps its width.
    EXPECT_LT(wing.sizeHint().width(), 72 + 80);

    now_ = berlin("2026-12-10T09:45:00");
    manager_->pluginAgendasChanged();
    EXPECT_EQ(wing.timeText(), QStringLiteral("Now"));

    // The minute tick takes it away once it ended.
    now_ = berlin("2026-12-10T10:00:00");
    EXPECT_TRUE(manager_->minuteTickRuns());
    Q_EMIT manager_->minuteTicked();
    EXPECT_FALSE(wing.shownRow());
    EXPECT_TRUE(wing.isHidden());
}

TEST_F(CalendarViews, TheMinuteTickRunsOnlyWhileAWingExists) {
    EXPECT_FALSE(manager_->minuteTickRuns());
    {
        CalendarNextEventWing first(*manager_, 72);
        {
            CalendarNextEventWing second(*manager_, 72);
            EXPECT_TRUE(manager_->minuteTickRuns());
        }
        // A wing that goes tells the manager on the manager's next turn.
        QCoreApplication::sendPostedEvents(&*manager_, QEvent::MetaCall);
        EXPECT_TRUE(manager_->minuteTickRuns());
    }
    QCoreApplication::sendPostedEvents(&*manager_, QEvent::MetaCall);
    EXPECT_FALSE(manager_->minuteTickRuns());
}

TEST_F(CalendarViews, PaneShowsTheFiltersAndTheFirstAsk) {
    CalendarSettingsView pane(*manager_);
    pane.resize(480, 400);
    EXPECT_EQ(pane.sections().size(), 1);
    EXPECT_EQ(pane.sections().first()->title(), QStringLiteral("Permission"));
    auto* enable = pane.findChild<QPushButton*>(QStringLiteral("calendarEnable"));
    ASSERT_NE(enable, nullptr);
    EXPECT_EQ(enable->text(), QStringLiteral("Enable…"));
    pane.hideMultiDayToggle()->click();
    EXPECT_EQ(defaults_->boolean(QString::fromLatin1(CalendarManager::kHideMultiDayKey)), true);
    // Asked by the keyboard: the sections are built anew inside the button's own press,
    // which goes only after it, and the keyboard stays in the pane (the new button
    // waits, disabled).
    pane.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane));
    enable->setFocus(Qt::TabFocusReason);
    QTest::keyClick(enable, Qt::Key_Space);
    EXPECT_EQ(pane.focusWidget(), pane.hideAllDayToggle());
}

TEST(CalendarSettingsBadInput, StoredListsOfCalendars) {
    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath(QStringLiteral("defaults.json")));
    CalendarManager manager(defaults);
    const QString key = QString::fromLatin1(CalendarManager::kEnabledCalendarIDsKey);
    for (const char* everyCalendar : {"", "x", "[1]", "{\"a\":1}"}) {
        defaults.setText(key, QString::fromLatin1(everyCalendar));
        EXPECT_FALSE(manager.enabledCalendarIDs()) << everyCalendar;
        EXPECT_TRUE(manager.isEnabled(QStringLiteral("A"))) << everyCalendar;
    }
    defaults.setText(key, QStringLiteral("[]"));
    ASSERT_TRUE(manager.enabledCalendarIDs());
    EXPECT_TRUE(manager.enabledCalendarIDs()->isEmpty());
    EXPECT_FALSE(manager.isEnabled(QStringLiteral("A")));
    manager.setEnabledCalendarIDs(QSet<QString>{QStringLiteral("b/c"), QStringLiteral("A")});
    EXPECT_EQ(defaults.text(key), QStringLiteral("[\"A\",\"b\\/c\"]"));
}

// With no session bus to reach, the service is unreachable: status 2, empty lists, the
// explanation in the pane, and no way offered to a permission page.
TEST(CalendarUnreachable, StatusTwoWithEmptyListsAndTheExplanation) {
    if (qEnvironmentVariableIsEmpty("KYROZAND_CALENDAR_UNREACHABLE"))
        GTEST_SKIP() << "runs without a calendar service (ctest -R calendar.unreachable)";
    // GLib finds its bus lazily: this process never reaches one.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/kyrozand-no-bus");
    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath(QStringLiteral("defaults.json")));
    CalendarManager manager(defaults);
    CalendarWidgetView view(manager);
    CalendarSettingsView pane(manager);
    view.resize(320, 260);
    view.show();
    pane.resize(480, 400);
    pane.show();
    manager.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return manager.authorizationStatus() == CalendarManager::denied; },
                                kyrozand::testing::entryMsLeft()));
    EXPECT_TRUE(manager.displayedEvents().empty());
    EXPECT_TRUE(manager.calendarGroups().empty());
    EXPECT_EQ(view.content(), CalendarWidgetView::Content::prompt);
    EXPECT_TRUE(view.promptButton()->isHidden());
    ASSERT_EQ(pane.sections().size(), 1);
    const auto labels = pane.sections().first()->findChildren<QLabel*>();
    ASSERT_FALSE(labels.isEmpty());
    EXPECT_EQ(
        labels.first()->text(),
        QStringLiteral(
            "KyroZand needs the desktop's calendar service (evolution-data-server) to show your events."));
    EXPECT_EQ(pane.findChild<QPushButton*>(QStringLiteral("calendarEnable")), nullptr);
    // Every refresh asks again and answers again, without hanging.
    manager.refresh();
    QTest::qWait(200);
    EXPECT_EQ(manager.authorizationStatus(), CalendarManager::denied);
}
