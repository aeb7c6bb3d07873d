// A local event that repeats every second keeps the session's evolution-data-server busy
// with the day's read ("ctest -R calendar.eds-busy", a session of its own: the service
// stays busy until the session ends). The widget never shows that day as empty.

#include "Calendar/CalendarTestSupport.h"

#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

#include "Features/Calendar/CalendarDays.h"
#include "Features/Calendar/CalendarManager.h"
#include "Features/Calendar/CalendarSymbols.h"
#include "Features/Calendar/CalendarWidgetView.h"
#include "Shell/ShellTestSupport.h"
#include "Support/UserDefaults.h"

using namespace kyrozand;
using namespace kyrozand::testing;

TEST(CalendarEdsBusy, ADayTheServiceDoesNotAnswerIsNeverShownEmpty) {
    if (!edsSession() || qEnvironmentVariableIsEmpty("KYROZAND_CALENDAR_BUSY"))
        GTEST_SKIP() << "runs with a calendar service of its own (ctest -R calendar.eds-busy)";
    CalendarSymbols::install();
    TestCalendar calendar("kz-every-second", "Ticks");
    ASSERT_TRUE(calendar.ready());
    calendar.add(QStringLiteral("UID:every-second\r\nSUMMARY:Tick\r\nDTSTART:20200101T000000Z\r\n"
                                "DTEND:20200101T000001Z\r\nRRULE:FREQ=SECONDLY\r\n"));
    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath(QStringLiteral("defaults.json")));
    defaults.setText(QString::fromLatin1(CalendarManager::kEnabledCalendarIDsKey),
                     QStringLiteral("[\"kz-every-second\"]"));
    CalendarManager manager(defaults);
    const QTimeZone zone("Europe/Berlin");
    manager.setZone(zone);
    manager.setClock(
        [] { return zand::Date::fromUnixSeconds(1774775400); }); // 29 March 2026, 11:10 in Berlin
    CalendarWidgetView view(manager);
    view.resize(320, 260);
    std::vector<CalendarWidgetView::Content> seen;
    QObject::connect(&manager, &CalendarManager::changed, &view, [&] { seen.push_back(view.content()); });
    view.show();
    manager.start();
    ASSERT_TRUE(waitUntil([&] { return view.content() == CalendarWidgetView::Content::unanswered; }))
        << "content " << int(view.content()) << ", status " << manager.authorizationStatus() << ", "
        << manager.displayedEvents().size() << " events";
    EXPECT_EQ(view.unansweredText(), QStringLiteral("The calendar service did not answer."));
    EXPECT_TRUE(std::none_of(seen.begin(), seen.end(), [](auto content) {
        return content == CalendarWidgetView::Content::empty;
    })) << "the day was shown as empty";

    // Asked again, the service is still busy: the widget waits, then says so again.
    seen.clear();
    view.tryAgainButton()->click();
    EXPECT_EQ(view.content(), CalendarWidgetView::Content::reading);
    ASSERT_TRUE(waitUntil([&] { return view.content() == CalendarWidgetView::Content::unanswered; }));
    EXPECT_TRUE(std::none_of(seen.begin(), seen.end(),
                             [](auto content) { return content == CalendarWidgetView::Content::empty; }));
}
