// The calendar against the session's own evolution-data-server ("ctest -R calendar.eds",
// TZ Europe/Berlin): each test makes its own local calendar, enables only it and
// removes it after.

#include "Calendar/CalendarTestSupport.h"

#include <QCheckBox>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLibrary>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <csignal>

#include "Features/Calendar/CalendarDays.h"
#include "Features/Calendar/CalendarManager.h"
#include "Features/Calendar/CalendarSettingsView.h"
#include "Features/Calendar/CalendarStore.h"
#include "Features/Calendar/CalendarWidgetView.h"
#include "Support/UserDefaults.h"

#include "Shell/ShellTestSupport.h"
using namespace kyrozand;
using namespace kyrozand::testing;

namespace {

// Runs a CalendarManager, its widget, its settings pane and a directly loaded store against
// calendars written into the session's real evolution-data-server. The fixture gives the manager a
// settings file in a temporary folder, a fixed clock and recorders in place of the link opener and
// the launcher. A test first writes its calendar and the list of enabled identifiers, then starts
// the manager, so the first read already knows what to show. Answers arrive through the event
// loop, so the tests poll for a state within the time left to the entry, and use a short fixed
// wait where they check that nothing happens.
const QTimeZone kBerlin("Europe/Berlin");

// Parses the text without an offset and then puts its date and time into kBerlin, so the result
// does not depend on the zone of the machine. "2026-03-29T09:10:00" becomes 07:10 UTC, because
// summer time has already begun that morning.
zand::Date berlin(const char* local) {
    const QDateTime dt = QDateTime::fromString(QString::fromLatin1(local), Qt::ISODate);
    return CalendarDays::fromDateTime(QDateTime(dt.date(), dt.time(), kBerlin));
}

// Around the day the clocks go forward: a timed event, an all-day event, a daily series
// with one occurrence moved, a night that runs into the day and an event without a
// title or an end.
const char* const kEvents[] = {
    "UID:standup\r\nSUMMARY:Standup\r\nLOCATION:Room 1\\nBuilding 2\r\nDTSTART:20260329T080000Z\r\n"
    "DTEND:20260329T083000Z\r\n",
    "UID:holiday\r\nSUMMARY:Holiday\r\nDTSTART;VALUE=DATE:20260329\r\nDTEND;VALUE=DATE:20260330\r\n",
    "UID:overnight\r\nSUMMARY:Overnight\r\nDTSTART:20260328T210000Z\r\nDTEND:20260329T000000Z\r\n",
    "UID:untitled\r\nDTSTART:20260329T100000Z\r\n",
};

// The members are destroyed in reverse order: the manager goes before the settings it was built
// on, and the folder holding the settings file goes last. A calendar held in a test's body is gone
// before any of them, while the manager still exists.
class CalendarEds : public ::testing::Test {
protected:
    void SetUp() override {
        // Skipping in SetUp also keeps the test's body from running, so no test reaches the null
        // manager_ that this early return leaves behind.
        if (!edsSession())
            GTEST_SKIP() << "runs with the session's calendar service (ctest -R calendar.eds)";
        ASSERT_TRUE(dir_.isValid());
        defaults_ = std::make_unique<UserDefaults>(dir_.filePath(QStringLiteral("defaults.json")));
        manager_ = std::make_unique<CalendarManager>(*defaults_);
        manager_->setZone(kBerlin);
        manager_->setClock([this] { return now_; });
        // Returning false tells the manager that the link was not opened. That answer leads it on
        // to launchCalendarApp, so one opened row leaves one entry in links_ and one count in
        // launches_.
        manager_->openLink = [this](const QString& link) {
            links_ << link;
            return false;
        };
        launches_ = 0;
        manager_->launchCalendarApp = [this] { ++launches_; };
    }

    // A calendar filled with the events above, the only one enabled.
    std::unique_ptr<TestCalendar> makeCalendar(const char* uid) {
        // The caller must hold the returned pointer for the whole test, since the service's
        // calendar is tied to the lifetime of this object.
        auto calendar = std::make_unique<TestCalendar>(uid, "Work", "#ff8000");
        for (const char* event : kEvents)
            calendar->add(QString::fromLatin1(event));
        // The master and its exception share one UID and are added together. COUNT=5 from 27 March
        // gives occurrences on 27, 28, 29, 30 and 31 March; RECURRENCE-ID names the one of the
        // 30th by its original 09:00 start and moves it to 11:00. From 1 April on the series has
        // nothing.
        calendar->addSeries({QStringLiteral("UID:daily\r\nSUMMARY:Daily\r\n"
                                            "DTSTART;TZID=Europe/Berlin:20260327T090000\r\n"
                                            "DTEND;TZID=Europe/Berlin:20260327T091500\r\n"
                                            "RRULE:FREQ=DAILY;COUNT=5\r\n"),
                             QStringLiteral("UID:daily\r\nSUMMARY:Daily moved\r\n"
                                            "RECURRENCE-ID;TZID=Europe/Berlin:20260330T090000\r\n"
                                            "DTSTART;TZID=Europe/Berlin:20260330T110000\r\n"
                                            "DTEND;TZID=Europe/Berlin:20260330T111500\r\n")});
        // The setting is a JSON array as text, for example ["kz-read"]. It has to be written
        // before the manager starts, or calendars of other tests and of the session could count
        // towards the expected events.
        defaults_->setText(QString::fromLatin1(CalendarManager::kEnabledCalendarIDsKey),
                           QStringLiteral("[\"%1\"]").arg(QString::fromLatin1(uid)));
        return calendar;
    }

    // Starts the manager and waits until the displayed day holds `count` events.
    void startAndWait(std::size_t count) {
        manager_->start();
        // On 29 March the prepared calendar gives five: Holiday, Overnight (22:00 to 01:00), Daily
        // at 09:00, Standup at 10:00 and the untitled event at 12:00. ASSERT_TRUE returns without
        // a value, so this helper has to stay void.
        ASSERT_TRUE(QTest::qWaitFor([&] { return manager_->displayedEvents().size() == count; },
                                    kyrozand::testing::entryMsLeft()))
            << "status " << manager_->authorizationStatus() << ", " << manager_->displayedEvents().size()
            << " events";
    }

    QStringList titles(const std::vector<CalendarEvent>& events) const {
        QStringList out;
        for (const CalendarEvent& e : events)
            out << e.title.value_or(QStringLiteral("<none>"));
        return out;
    }

    QTemporaryDir dir_;
    std::unique_ptr<UserDefaults> defaults_;
    std::unique_ptr<CalendarManager> manager_;
    // Ten minutes into the Daily occurrence, which runs from 09:00 to 09:15, so that the event in
    // progress is the one nextEvent has to give.
    zand::Date now_ = berlin("2026-03-29T09:10:00");
    QStringList links_;
    int launches_ = 0;
};

} // namespace

TEST_F(CalendarEds, ReadsTheDayInOrderWithSeriesAcrossTheClockChange) {
    auto calendar = makeCalendar("kz-read");
    ASSERT_TRUE(calendar->ready());
    startAndWait(5);
    EXPECT_EQ(manager_->authorizationStatus(), CalendarManager::fullAccess);
    const auto& events = manager_->displayedEvents();
    // Overnight starts at 22:00 on the 28th, before Holiday's midnight, and still comes second:
    // all-day events lead, and the timed ones follow by their start.
    EXPECT_EQ(titles(events), (QStringList{"Holiday", "Overnight", "Daily", "Standup", "<none>"}));
    EXPECT_TRUE(events[0].isAllDay);
    EXPECT_EQ(events[0].start, berlin("2026-03-29T00:00:00"));
    // The DTEND of an all-day event is exclusive: the date 30 March means the midnight that closes
    // the 29th, 23 hours after its start on this day.
    EXPECT_EQ(events[0].end, berlin("2026-03-30T00:00:00"));
    // 09:00 in summer time, one hour later in UTC than the day before.
    EXPECT_EQ(events[2].start,
              zand::Date::fromUnixSeconds(
                  QDateTime::fromString("2026-03-29T07:00:00Z", Qt::ISODate).toSecsSinceEpoch()));
    EXPECT_EQ(events[2].eventIdentifier(), QStringLiteral("kz-read:daily"));
    // The doubled backslash in the C++ text leaves the iCalendar escape "\n", which has to arrive
    // as a real line break.
    EXPECT_EQ(events[3].location, QStringLiteral("Room 1\nBuilding 2"));
    // Without a DTEND the event has no length: it ends at the moment it starts.
    EXPECT_EQ(events[4].end, events[4].start);

    // The next event is the first timed one that has not ended: the series at 09:00.
    ASSERT_TRUE(manager_->nextEvent());
    // At 09:10 Overnight has been over since 01:00 and Holiday is passed over as an all-day event,
    // which leaves Daily with five minutes to go.
    EXPECT_EQ(manager_->nextEvent()->title, QStringLiteral("Daily"));

    // The calendar in its account's group, with its colour.
    bool found = false;
    for (const CalendarSourceGroup& group : manager_->calendarGroups()) {
        for (const CalendarInfo& info : group.calendars) {
            if (info.identifier == QLatin1String("kz-read")) {
                found = true;
                // Local calendars of evolution-data-server hang below its built-in source
                // "local-stub", and the group takes that identifier.
                EXPECT_EQ(group.id, QStringLiteral("local-stub"));
                EXPECT_EQ(info.title, QStringLiteral("Work"));
                EXPECT_EQ(info.color, QColor(0xff, 0x80, 0x00));
            }
        }
    }
    // The checks above run just for a matching calendar; without this one, a list that lacks it
    // would pass unnoticed.
    EXPECT_TRUE(found);

    // The agenda rows of the displayed day carry the identities of their occurrences.
    const auto agenda = manager_->agenda(manager_->displayedDate());
    ASSERT_EQ(agenda.size(), 5u);
    EXPECT_EQ(agenda[4].title, QStringLiteral("Untitled event"));
    EXPECT_EQ(agenda[3].colorHex, QStringLiteral("#FF8000"));

    // The next day shows the moved occurrence in place of the series' own.
    manager_->shiftDay(1);
    // One event remains on the 30th: Holiday ends exactly at its midnight and so does not reach
    // into it, and the moved occurrence replaces the one at 09:00 instead of joining it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return manager_->displayedEvents().size() == 1; },
                                kyrozand::testing::entryMsLeft()));
    EXPECT_EQ(manager_->displayedEvents()[0].title, QStringLiteral("Daily moved"));
    EXPECT_EQ(manager_->displayedEvents()[0].start, berlin("2026-03-30T11:00:00"));
    // Today, seen from another day, is only its next event.
    const auto today = manager_->agenda(now_);
    ASSERT_EQ(today.size(), 1u);
    EXPECT_EQ(today[0].title, QStringLiteral("Daily"));
}

TEST_F(CalendarEds, FiltersAndDisabledCalendarsApply) {
    auto calendar = makeCalendar("kz-filters");
    ASSERT_TRUE(calendar->ready());
    startAndWait(5);
    manager_->setHideAllDayEvents(true);
    manager_->setHideMultiDayEvents(true);
    // Five minus two: the first filter takes Holiday out, the second Overnight, which begins on
    // the 28th and ends on the 29th.
    ASSERT_TRUE(QTest::qWaitFor([&] { return manager_->displayedEvents().size() == 3; },
                                kyrozand::testing::entryMsLeft()));
    EXPECT_EQ(titles(manager_->displayedEvents()), (QStringList{"Daily", "Standup", "<none>"}));
    // An empty set is stored as a choice of no calendars. It differs from having no stored choice
    // at all, which enables every calendar.
    manager_->setEnabledCalendarIDs(QSet<QString>());
    ASSERT_TRUE(QTest::qWaitFor([&] { return manager_->displayedEvents().empty(); },
                                kyrozand::testing::entryMsLeft()));
    EXPECT_FALSE(manager_->nextEvent());
}

TEST_F(CalendarEds, AnEventAddedWhileRunningShowsWithoutARefresh) {
    auto calendar = makeCalendar("kz-live");
    ASSERT_TRUE(calendar->ready());
    // The five events have to be on display before the new one is added; otherwise the first read
    // could already contain it and the test would not show that a change is noticed.
    startAndWait(5);
    calendar->add(
        QStringLiteral("UID:late\r\nSUMMARY:Late\r\nDTSTART:20260329T150000Z\r\nDTEND:20260329T160000Z\r\n"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return manager_->displayedEvents().size() == 6; },
                                kyrozand::testing::entryMsLeft()));
    // 15:00 UTC is 17:00 in Berlin, after the untitled event at 12:00, so the new event sorts to
    // the end.
    EXPECT_EQ(manager_->displayedEvents().back().title, QStringLiteral("Late"));
}

TEST_F(CalendarEds, OpeningARowLooksItUpThenFallsBackToTheCalendarApplication) {
    auto calendar = makeCalendar("kz-open");
    ASSERT_TRUE(calendar->ready());
    startAndWait(5);
    const auto agenda = manager_->agenda(manager_->displayedDate());
    manager_->openAgenda(agenda[3]); // Standup
    // The launch is the last step of the chain, so once it is counted the refused link is already
    // in links_.
    ASSERT_TRUE(QTest::qWaitFor([&] { return launches_ == 1; }, kyrozand::testing::entryMsLeft()));
    ASSERT_EQ(links_.size(), 1);
    // The link names the occurrence by its start in UTC, here 10:00 in Berlin written as 080000Z,
    // followed by the event's UID.
    EXPECT_EQ(links_[0],
              QStringLiteral("ical://ekevent/20260329T080000Z/standup?method=showEvent&options=more"));

    // A row whose event moved meanwhile opens nothing.
    AgendaEntry moved = agenda[3];
    // One minute later, at 10:01, the calendar holds no occurrence with this identity, so the
    // look-up must fail.
    moved.start = zand::Date{moved.start.secondsSinceReference + 60};
    manager_->openAgenda(moved);
    // There is no state to wait for when nothing should happen; the fixed time gives a wrong
    // launch the chance to show up in the count.
    QTest::qWait(300);
    EXPECT_EQ(launches_, 1);
}

TEST_F(CalendarEds, TheRealLauncherStartsTheDefaultCalendarApplication) {
    auto calendar = makeCalendar("kz-launch");
    ASSERT_TRUE(calendar->ready());
    // A "text/calendar" application of the session that records how it was started.
    const QString apps = QDir(qEnvironmentVariable("XDG_DATA_HOME")).filePath(QStringLiteral("applications"));
    ASSERT_TRUE(QDir().mkpath(apps));
    const QString record = dir_.filePath(QStringLiteral("argv.txt"));
    const QString script = dir_.filePath(QStringLiteral("record.sh"));
    QFile scriptFile(script);
    ASSERT_TRUE(scriptFile.open(QIODevice::WriteOnly));
    // The arguments go to a temporary name that is then renamed, so a record that exists is also
    // complete. QString::arg fills in all three uses of %1 and leaves %s alone.
    scriptFile.write(
        QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > '%1.tmp' && mv '%1.tmp' '%1'\n")
            .arg(record)
            .toUtf8());
    // Closing writes the text out, and Linux refuses to execute a file that is still open for
    // writing.
    scriptFile.close();
    scriptFile.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QFile desktop(apps + QStringLiteral("/kyrozand-test-calendar.desktop"));
    ASSERT_TRUE(desktop.open(QIODevice::WriteOnly));
    // %U has no digit after the percent sign, so QString::arg leaves it for the launcher, which
    // replaces it with the links it was given, or with nothing.
    desktop.write(QStringLiteral("[Desktop Entry]\nType=Application\nName=Test Calendar\nExec=%1 %U\n"
                                 "MimeType=text/calendar;\n")
                      .arg(script)
                      .toUtf8());
    desktop.close();
    QFile mimeapps(QDir(qEnvironmentVariable("XDG_CONFIG_HOME")).filePath(QStringLiteral("mimeapps.list")));
    ASSERT_TRUE(mimeapps.open(QIODevice::WriteOnly));
    mimeapps.write("[Default Applications]\ntext/calendar=kyrozand-test-calendar.desktop\n");
    mimeapps.close();

    // A second manager, because the fixture's own has its opener and launcher replaced. This one
    // keeps the built-in ones and reads the same settings, so it shows the same five events.
    CalendarManager real(*defaults_);
    real.setZone(kBerlin);
    real.setClock([this] { return now_; });
    real.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return real.displayedEvents().size() == 5; },
                                kyrozand::testing::entryMsLeft()));
    real.openAgenda(real.agenda(real.displayedDate())[3]);
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(record); }, kyrozand::testing::entryMsLeft()));
    QFile argv(record);
    ASSERT_TRUE(argv.open(QIODevice::ReadOnly));
    // No application claims "ical" links here: the calendar application starts bare.
    EXPECT_EQ(QString::fromUtf8(argv.readAll()).trimmed(), script);
}

TEST_F(CalendarEds, SettingsPaneWritesTheChosenCalendars) {
    TestCalendar a("A", "Alpha", "#112233");
    TestCalendar b("B", "Beta");
    TestCalendar c("C", "Ideas & Plans");
    ASSERT_TRUE(a.ready() && b.ready() && c.ready());
    manager_->start();
    CalendarSettingsView pane(*manager_);
    pane.resize(480, 640);
    pane.show();
    // Looks the box up again on each call instead of keeping a pointer, so the checks also hold if
    // the pane builds its boxes anew after a change.
    const auto toggle = [&](const char* id) -> QCheckBox* {
        for (QCheckBox* box : pane.calendarToggles())
            if (box->property("calendarID").toString() == QLatin1String(id))
                return box;
        return nullptr;
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return toggle("A") && toggle("B") && toggle("C"); },
                                kyrozand::testing::entryMsLeft()));
    const QString key = QString::fromLatin1(CalendarManager::kEnabledCalendarIDsKey);
    // No choice has been stored yet, and that counts as all calendars enabled.
    EXPECT_TRUE(toggle("A")->isChecked() && toggle("B")->isChecked());
    // Titles are shown as they are, an ampersand included.
    EXPECT_EQ(toggle("C")->text(), QStringLiteral("Ideas && Plans"));
    EXPECT_TRUE(toggle("A")->icon().isNull() == false);

    pane.findChild<QPushButton*>(QStringLiteral("calendarDeselectAll"))->click();
    EXPECT_EQ(defaults_->text(key), QStringLiteral("[]"));
    // Lets the event loop run, so that the pane can take over the new state before its boxes are
    // read.
    QTest::qWait(50);
    EXPECT_FALSE(toggle("A")->isChecked());
    toggle("A")->click();
    toggle("C")->click();
    EXPECT_EQ(defaults_->text(key), QStringLiteral("[\"A\",\"C\"]"));
    QTest::qWait(50);
    EXPECT_TRUE(toggle("A")->isChecked());
    EXPECT_FALSE(toggle("B")->isChecked());
    pane.findChild<QPushButton*>(QStringLiteral("calendarSelectAll"))->click();
    // Choosing all leaves no list behind instead of naming all three identifiers, which is the
    // state the test began in.
    EXPECT_EQ(defaults_->text(key), QString());
    QTest::qWait(50);
    EXPECT_TRUE(toggle("B")->isChecked());

    pane.hideAllDayToggle()->click();
    EXPECT_EQ(defaults_->boolean(QString::fromLatin1(CalendarManager::kHideAllDayKey)), true);
    // The filters stay on top, the calendars below in their account's section.
    EXPECT_EQ(pane.sections().first()->title(), QStringLiteral("Calendars"));
}

TEST_F(CalendarEds, WidgetShowsTheEmptyStateWithAccessAndRowsOnOtherDays) {
    auto calendar = makeCalendar("kz-widget");
    ASSERT_TRUE(calendar->ready());
    CalendarWidgetView view(*manager_);
    view.resize(320, 300);
    view.show();
    startAndWait(5);
    // Waits on the view separately, since its buttons may be built after the manager already has
    // the events.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return view.rowButtons().size() == 5; }, kyrozand::testing::entryMsLeft()));
    EXPECT_EQ(view.content(), CalendarWidgetView::Content::rows);
    EXPECT_EQ(view.rowButtons()[3]->toolTip(), QStringLiteral("Open in Calendar"));
    // Three steps lead from 29 March to 1 April, one day after the last occurrence of the series.
    view.nextButton()->click();
    view.nextButton()->click();
    view.nextButton()->click();
    // Three days on, after the series, nothing: the quiet state, never the offer.
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.content() == CalendarWidgetView::Content::empty; },
                                kyrozand::testing::entryMsLeft()));
    // Checks the state once more after a while, so that a late answer replacing the empty state
    // would be caught.
    QTest::qWait(300);
    EXPECT_EQ(view.content(), CalendarWidgetView::Content::empty);
    EXPECT_TRUE(view.rowButtons().isEmpty());
}

// Closing the store runs the service's main loop once more (its objects are let go):
// answers already on their way must not reach a caller that is itself being destroyed.
TEST_F(CalendarEds, AClosedStoreSendsNoAnswerThatWasOnItsWay) {
    auto calendar = makeCalendar("kz-closing");
    ASSERT_TRUE(calendar->ready());
    QLibrary module(CalendarManager::defaultModulePath());
    // resolve gives an untyped function pointer, or null when the module or the symbol cannot be
    // loaded. The cast is correct as long as the module exports exactly this signature.
    const auto create = reinterpret_cast<CreateCalendarStore>(module.resolve(calendarStoreEntry));
    ASSERT_NE(create, nullptr) << module.errorString().toStdString();
    std::unique_ptr<CalendarStore> store(create());
    store->setZone(kBerlin);
    store->connectRegistry();
    const QString id = QStringLiteral("kz-closing");
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return std::any_of(store->calendars().begin(), store->calendars().end(),
                               [&](const CalendarInfo& c) { return c.identifier == id; });
        },
        kyrozand::testing::entryMsLeft()));
    const zand::Date from = berlin("2026-03-29T00:00:00");
    const zand::Date to = berlin("2026-03-30T00:00:00");
    // One answered read comes first as proof that the store answers at all; without it, the zero
    // at the end would also hold for a store that does nothing.
    std::size_t read = 0;
    store->occurrences(from, to, {id}, [&](std::vector<CalendarEvent> events) { read = events.size(); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return read > 0; }, kyrozand::testing::entryMsLeft()));

    int answered = 0;
    // Six requests go out with no turn of the event loop in between, so all are still open when
    // the store is closed. The counter is declared outside the store's lifetime and can still be
    // read after it.
    for (int i = 0; i < 3; ++i) {
        store->occurrences(from, to, {id}, [&](std::vector<CalendarEvent>) { ++answered; });
        store->storedEvents(id, QStringLiteral("standup"), [&](std::vector<CalendarEvent>) { ++answered; });
    }
    store.reset();
    QTest::qWait(500);
    EXPECT_EQ(answered, 0);
}

// Last: it ends the session's registry.
TEST_F(CalendarEds, ZServiceKilledEmptiesTheListsAndComesBackOnTheNextTry) {
    auto calendar = makeCalendar("kz-killed");
    ASSERT_TRUE(calendar->ready());
    startAndWait(5);
    const auto pid = QDBusConnection::sessionBus().interface()->servicePid(
        QStringLiteral("org.gnome.evolution.dataserver.Sources5"));
    // The check also protects the test itself: kill with a pid of 0 would signal the whole process
    // group of the caller.
    ASSERT_TRUE(pid.isValid() && pid.value() > 0);
    ASSERT_EQ(::kill(pid_t(pid.value()), SIGKILL), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return manager_->authorizationStatus() == CalendarManager::denied; },
                                kyrozand::testing::entryMsLeft()));
    EXPECT_TRUE(manager_->displayedEvents().empty());
    EXPECT_FALSE(manager_->nextEvent());
    EXPECT_TRUE(manager_->calendarGroups().empty());
    // The refresh is the next try: it connects again, and the same five events return because the
    // calendar outlived the killed process.
    manager_->refresh();
    ASSERT_TRUE(QTest::qWaitFor([&] { return manager_->displayedEvents().size() == 5; },
                                kyrozand::testing::entryMsLeft()))
        << "status " << manager_->authorizationStatus();
    EXPECT_EQ(manager_->authorizationStatus(), CalendarManager::fullAccess);
}
