// A calendar service that takes the day's read and does not answer (kept busy by an
// event that repeats every second): the widget never shows the day as empty, says the
// service did not answer, and reads again when asked. A store of our own holds the
// answers, so the test decides when, and whether, they come.

#include <gtest/gtest.h>

#include <QAccessible>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

#include "Features/Calendar/CalendarDays.h"
#include "Features/Calendar/CalendarManager.h"
#include "Features/Calendar/CalendarStore.h"
#include "Features/Calendar/CalendarSymbols.h"
#include "Features/Calendar/CalendarWidgetView.h"
#include "Support/UserDefaults.h"

using namespace kyrozand;

namespace {

const QTimeZone kDayReadZone("Europe/Berlin");

// Reachable, one calendar; every read waits until the test answers it.
class HeldStore final : public CalendarStore {
public:
    HeldStore() {
        calendars_.push_back({QStringLiteral("cal"), QStringLiteral("Work"), std::nullopt, std::nullopt, {}});
    }
    explicit HeldStore(std::vector<CalendarInfo> calendars) : calendars_(std::move(calendars)) {}
    [[nodiscard]] Reach reach() const override { return Reach::reachable; }
    void connectRegistry() override {}
    [[nodiscard]] const std::vector<CalendarInfo>& calendars() const override { return calendars_; }
    void watch(const QStringList&) override {}
    void occurrences(zand::Date, zand::Date, const QStringList&, Answer answer) override {
        held.push_back(std::move(answer));
    }
    void storedEvents(const QString&, const QString&, Answer answer) override {
        held.push_back(std::move(answer));
    }
    void setZone(const QTimeZone&) override {}

    std::vector<Answer> held;
    std::vector<CalendarInfo> calendars_;
};

CalendarEvent meeting(zand::Date start) {
    CalendarEvent event;
    event.calendar = {QStringLiteral("cal"), QStringLiteral("Work"), std::nullopt, std::nullopt, {}};
    event.uid = QStringLiteral("meeting");
    event.title = QStringLiteral("Meeting");
    event.start = start;
    event.end = zand::Date::fromUnixSeconds(start.unixSeconds() + 3600);
    return event;
}

} // namespace

TEST(CalendarDayRead, AnUnansweredDayIsNeverShownEmptyAndCanBeReadAgain) {
    CalendarSymbols::install();
    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath(QStringLiteral("defaults.json")));
    CalendarManager manager(defaults);
    auto owned = std::make_unique<HeldStore>();
    HeldStore& store = *owned;
    manager.setStore(std::move(owned));
    manager.setZone(kDayReadZone);
    const zand::Date now = zand::Date::fromUnixSeconds(1796893200); // 10 December 2026, 10:00 in Berlin
    manager.setClock([now] { return now; });
    // Short, so the test need not wait for the real one; the test still waits for the
    // widget's own change, whatever the machine's load.
    manager.setDayReadDeadline(std::chrono::milliseconds(300));

    CalendarWidgetView view(manager);
    view.resize(320, 260);
    std::vector<CalendarWidgetView::Content> seen;
    QObject::connect(&manager, &CalendarManager::changed, &view, [&] { seen.push_back(view.content()); });
    view.show();
    view.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    manager.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.content() == CalendarWidgetView::Content::unanswered; }))
        << "the read was not reported as unanswered";
    EXPECT_EQ(view.unansweredText(), QStringLiteral("The calendar service did not answer."));
    EXPECT_FALSE(view.tryAgainButton()->isHidden());
    // A screen reader says the words the button shows, as a user who sees it says them.
    QAccessibleInterface* again = QAccessible::queryAccessibleInterface(view.tryAgainButton());
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->text(QAccessible::Name), QStringLiteral("Try Again"));
    EXPECT_TRUE(std::none_of(seen.begin(), seen.end(), [](auto content) {
        return content == CalendarWidgetView::Content::empty;
    })) << "a day not read was shown as empty";

    // Try Again reads once more: nothing is claimed while it waits, and the answer shows.
    ASSERT_FALSE(store.held.empty());
    const std::size_t before = store.held.size();
    view.tryAgainButton()->setFocus();
    view.tryAgainButton()->click();
    EXPECT_EQ(view.content(), CalendarWidgetView::Content::reading);
    EXPECT_TRUE(view.nextButton()->hasFocus()) << "the keyboard stays in the widget";
    ASSERT_GT(store.held.size(), before);
    store.held.back()({meeting(now)});
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.content() == CalendarWidgetView::Content::rows; }));
    EXPECT_EQ(view.rows().size(), 1u);

    // A later read of the shown day keeps its rows while it waits; when it does not
    // answer in time, the rows go: they may no longer be the day.
    seen.clear();
    manager.refresh();
    EXPECT_EQ(view.content(), CalendarWidgetView::Content::rows);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.content() == CalendarWidgetView::Content::unanswered; }));
    // An answer that comes after the deadline still lands, empty day included.
    store.held.back()({});
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.content() == CalendarWidgetView::Content::empty; }));
    EXPECT_EQ(manager.displayedDayState(), CalendarManager::DayState::read);
    // An answer to a read that a newer one replaced changes nothing.
    store.held.front()({meeting(now)});
    QCoreApplication::processEvents();
    EXPECT_EQ(view.content(), CalendarWidgetView::Content::empty);
}

// The calendars' settings list accounts and calendars in the order of their titles for
// the user's language (case and accents are not the first thing ordered by), the order
// the service gave them in notwithstanding, and a change reorders them.
TEST(CalendarGroups, ListedByTitleInTheLanguagesOrderAndReorderedOnAChange) {
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const auto restore = qScopeGuard([&before] { QLocale::setDefault(before); });
    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath(QStringLiteral("defaults.json")));
    CalendarManager manager(defaults);
    const auto calendar = [](const char* id, const char* title, const char* account, const char* accountTitle) {
        return CalendarInfo{QString::fromUtf8(id), QString::fromUtf8(title), std::nullopt,
                            account ? std::optional<QString>(QString::fromUtf8(account)) : std::nullopt,
                            QString::fromUtf8(accountTitle)};
    };
    auto owned = std::make_unique<HeldStore>(std::vector<CalendarInfo>{
        calendar("b", "beta", "z", "Zeta"),
        calendar("e1", "Eve", "a", "alpha account"),
        calendar("a", "Alpha", "z", "Zeta"),
        calendar("l", "Local", nullptr, ""),
        calendar("e2", "Émile", "a", "alpha account"),
    });
    HeldStore& store = *owned;
    manager.setStore(std::move(owned));
    manager.start();
    ASSERT_TRUE(QTest::qWaitFor([&manager] { return !manager.calendarGroups().empty(); }));
    const auto listed = [&manager] {
        QStringList titles;
        for (const CalendarSourceGroup& group : manager.calendarGroups()) {
            titles.append(group.title + QLatin1Char(':'));
            for (const CalendarInfo& info : group.calendars)
                titles.append(info.title);
        }
        return titles;
    };
    EXPECT_EQ(listed(), QStringList({"alpha account:", "Émile", "Eve", "Other:", "Local", "Zeta:", "Alpha", "beta"}));

    store.calendars_.push_back(calendar("aa", "Aardvark", "z", "Zeta"));
    manager.refresh();
    EXPECT_EQ(listed(),
              QStringList({"alpha account:", "Émile", "Eve", "Other:", "Local", "Zeta:", "Aardvark", "Alpha", "beta"}));
}
