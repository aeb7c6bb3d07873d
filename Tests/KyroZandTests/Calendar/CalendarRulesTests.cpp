// The calendar's rules without a calendar service: the merge of a day's rows, row
// identities, days across a clock change, the texts of a row, the wing's choice and
// the link to the calendar application.

#include <gtest/gtest.h>

#include <QDateTime>
#include <QLocale>
#include <QTimeZone>

#include "Features/Calendar/AgendaMerge.h"
#include "Features/Calendar/CalendarDays.h"
#include "Features/Calendar/CalendarNextEventWing.h"
#include "Features/Calendar/CalendarText.h"

using namespace kyrozand;

namespace {

// Named explicitly so that the results do not depend on the time zone of the machine running the
// tests.
const QTimeZone kBerlin("Europe/Berlin");

// Reads the text as a wall clock time in the given zone: only date and time of the parsed value
// are kept and joined with the zone. "2026-12-10T09:30:00" in a zone two hours ahead of UTC is
// thus 07:30 UTC.
zand::Date at(const char* local, const QTimeZone& zone = kBerlin) {
    const QDateTime dt = QDateTime::fromString(QString::fromLatin1(local), Qt::ISODate);
    return CalendarDays::fromDateTime(QDateTime(dt.date(), dt.time(), zone));
}

// Start and end are Berlin wall clock times. Without an external ID the row is deduplicated by its
// id alone.
AgendaEntry row(QString id, const char* start, const char* end, bool allDay = false,
                std::optional<QString> external = std::nullopt) {
    AgendaEntry e;
    e.id = std::move(id);
    // Copied from e.id, because the parameter has already been moved from.
    e.title = e.id;
    e.start = at(start);
    e.end = at(end);
    e.isAllDay = allDay;
    e.colorHex = QStringLiteral("#336699");
    e.externalID = std::move(external);
    return e;
}

// Keeps the order of the rows, so comparing the lists checks the sorting as well as the selection.
QStringList ids(const std::vector<AgendaEntry>& rows) {
    QStringList out;
    for (const AgendaEntry& r : rows)
        out << r.id;
    return out;
}

} // namespace

TEST(CalendarMerge, KeepsRowsOfTheDayFilteredDeduplicatedAndOrdered) {
    struct Case {
        const char* name;
        std::vector<AgendaEntry> rows;
        bool hideAllDay;
        // Drops timed or all-day rows that reach into another local day; an end exactly at the
        // next midnight does not count as reaching into it.
        bool hideMultiDay;
        QStringList expected;
    };
    // The day is 10 December, from 00:00 up to but not including the next 00:00. A row ending at
    // its start is out, a row of no length there is in, and both rows starting at its end are out.
    // "late" runs to 02:00 on the 11th and is hidden as multi-day, "to-midnight" is not. Among the
    // copies, "mac:a" and "plugin.b:1" share external ID and start, so the second goes, while
    // "plugin.b:2" starts a second later and stays. The two "same-id" rows have no external ID, so
    // the later one goes despite its other start.
    const std::vector<Case> cases = {
        {"window edges",
         {row("ends-at-start", "2026-12-09T20:00:00", "2026-12-10T00:00:00"),
          row("zero-at-start", "2026-12-10T00:00:00", "2026-12-10T00:00:00"),
          row("zero-at-end", "2026-12-11T00:00:00", "2026-12-11T00:00:00"),
          row("starts-at-end", "2026-12-11T00:00:00", "2026-12-11T01:00:00"),
          row("overnight-in", "2026-12-09T20:00:00", "2026-12-10T10:00:00"),
          row("last-minute", "2026-12-10T23:59:00", "2026-12-11T00:00:00")},
         false,
         false,
         {"overnight-in", "zero-at-start", "last-minute"}},
        {"hide filters",
         {row("allday", "2026-12-10T00:00:00", "2026-12-11T00:00:00", true),
          row("late", "2026-12-10T22:00:00", "2026-12-11T02:00:00"),
          row("to-midnight", "2026-12-10T22:00:00", "2026-12-11T00:00:00"),
          row("backwards", "2026-12-10T12:00:00", "2026-12-10T11:00:00")},
         true,
         true,
         {"backwards", "to-midnight"}},
        {"all-day at midnight is not multi-day",
         {row("allday", "2026-12-10T00:00:00", "2026-12-11T00:00:00", true)},
         false,
         true,
         {"allday"}},
        {"first copy of one event wins, a second apart both stay",
         {row("mac:a", "2026-12-10T09:00:00", "2026-12-10T10:00:00", false, QStringLiteral("X")),
          row("plugin.b:1", "2026-12-10T09:00:00", "2026-12-10T10:00:00", false, QStringLiteral("X")),
          row("plugin.b:2", "2026-12-10T09:00:01", "2026-12-10T10:00:00", false, QStringLiteral("X")),
          row("same-id", "2026-12-10T11:00:00", "2026-12-10T12:00:00"),
          row("same-id", "2026-12-10T13:00:00", "2026-12-10T14:00:00")},
         false,
         false,
         {"mac:a", "plugin.b:2", "same-id"}},
        {"order: all-day first, then start, then id",
         {row("b", "2026-12-10T09:00:00", "2026-12-10T10:00:00"),
          row("a", "2026-12-10T09:00:00", "2026-12-10T09:30:00"),
          row("early", "2026-12-10T08:00:00", "2026-12-10T08:30:00"),
          row("z-allday", "2026-12-10T00:00:00", "2026-12-11T00:00:00", true),
          row("midnight", "2026-12-10T00:00:00", "2026-12-10T01:00:00")},
         false,
         false,
         {"z-allday", "midnight", "early", "a", "b"}},
    };
    for (const Case& c : cases) {
        // Noon merely picks the day; the merge works out the day's limits in the zone passed last.
        const auto merged =
            AgendaMerge::merge(c.rows, at("2026-12-10T12:00:00"), c.hideAllDay, c.hideMultiDay, kBerlin);
        EXPECT_EQ(ids(merged), c.expected) << c.name;
    }
}

TEST(CalendarMerge, DeduplicationKeyIsExternalIdAndUnixStart) {
    AgendaEntry e = row("x", "2026-12-10T09:00:00", "2026-12-10T10:00:00", false, QStringLiteral("ext"));
    // The half second shows that fractions stay in the key: 12.5 gives "ext#12.5".
    e.start = zand::Date::fromUnixSeconds(12.5);
    EXPECT_EQ(AgendaMerge::dedupKey(e), QStringLiteral("ext#12.5"));
    // Without an external ID the key is the row's id, with no start appended.
    e.externalID.reset();
    EXPECT_EQ(AgendaMerge::dedupKey(e), QStringLiteral("x"));
}

TEST(CalendarText, RowIdentityCarriesTheStartAsDecimalSeconds) {
    // Whole numbers keep one decimal place, and large ones are written out in full instead of with
    // an exponent. Row ids contain this text, so a change of format changes the ids.
    EXPECT_EQ(CalendarText::decimal(12.0), QStringLiteral("12.0"));
    EXPECT_EQ(CalendarText::decimal(12.5), QStringLiteral("12.5"));
    EXPECT_EQ(CalendarText::decimal(-3.25), QStringLiteral("-3.25"));
    EXPECT_EQ(CalendarText::decimal(819000000.0), QStringLiteral("819000000.0"));

    CalendarEvent event;
    event.calendar.identifier = QStringLiteral("cal");
    event.uid = QStringLiteral("uid-1");
    // This sets the seconds since the reference date directly. Row ids count from there, whereas
    // the deduplication key above uses Unix seconds.
    event.start = zand::Date{12.5};
    EXPECT_EQ(CalendarText::calendarRowID(event), QStringLiteral("cal:uid-1#12.5"));
    event.start = zand::Date{12.0};
    const AgendaEntry entry = CalendarText::agendaEntry(event);
    // The agenda id is the calendar row id behind "mac:". The nativeID below leaves out the start,
    // so it is the same for every start of one UID in a calendar.
    EXPECT_EQ(entry.id, QStringLiteral("mac:cal:uid-1#12.0"));
    // Title and colour have not been set up to here, so both fall back to defaults.
    EXPECT_EQ(entry.title, QStringLiteral("Untitled event"));
    EXPECT_EQ(entry.colorHex, QStringLiteral("#007AFF"));
    EXPECT_EQ(entry.externalID, QStringLiteral("uid-1"));
    EXPECT_EQ(entry.nativeID, QStringLiteral("cal:uid-1"));
    // A title that is set but empty is kept as it is; only an unset one becomes "Untitled event".
    event.title = QString();
    event.calendar.color = QColor(0x12, 0x34, 0x56);
    EXPECT_EQ(CalendarText::agendaEntry(event).title, QString());
    EXPECT_EQ(CalendarText::agendaEntry(event).colorHex, QStringLiteral("#123456"));
}

TEST(CalendarDays, TheDayOfTheClockChangeHas23HoursAndMultiDayFollowsLocalDays) {
    const auto window = CalendarDays::window(at("2026-03-29T12:00:00"), kBerlin);
    ASSERT_TRUE(window);
    // Berlin clocks jump from 02:00 to 03:00 on this day, so midnight to midnight is 23 hours. A
    // window made by adding 24 hours would end at 01:00 on the 30th.
    EXPECT_DOUBLE_EQ(window->end.secondsSinceReference - window->start.secondsSinceReference, 23 * 3600.0);
    EXPECT_EQ(window->start, at("2026-03-29T00:00:00"));
    struct Case {
        const char* start;
        const char* end;
        bool multiDay;
    };
    // What counts is the local day, not the length: two hours across midnight are multi-day, a
    // full day from midnight to midnight is not. Rows of no length and rows ending before they
    // start are not multi-day either.
    const Case cases[] = {
        {"2026-03-29T00:00:00", "2026-03-30T00:00:00", false},
        {"2026-03-28T23:00:00", "2026-03-29T01:00:00", true},
        {"2026-03-29T01:00:00", "2026-03-29T04:00:00", false}, // across the skipped hour
        {"2026-03-29T10:00:00", "2026-03-29T10:00:00", false},
        {"2026-03-29T10:00:00", "2026-03-29T09:00:00", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CalendarDays::isMultiDay(at(c.start), at(c.end), kBerlin), c.multiDay)
            << c.start << " " << c.end;
    // A day later keeps the time of day across the change.
    const auto next = CalendarDays::addDays(at("2026-03-28T09:00:00"), 1, kBerlin);
    ASSERT_TRUE(next);
    // Only 23 hours lie between the two times; adding 86400 seconds would give 10:00.
    EXPECT_EQ(*next, at("2026-03-29T09:00:00"));
}

TEST(CalendarText, TimeRangeAndLocation) {
    const auto range = [&](const char* s, const char* e) {
        return CalendarText::timeRange(at(s), at(e), kBerlin, QStringLiteral("en_US"));
    };
    const QString dash = QStringLiteral(" – ");
    // The end gets a date only when it lies beyond the midnight closing the start's day: 00:00 on
    // the 11th stays a bare time, 01:00 is shown with "Dec 11". An end before the start is printed
    // as given, without swapping. The space before AM and PM is the narrow no-break one, U+202F.
    EXPECT_EQ(range("2026-12-10T22:00:00", "2026-12-11T00:00:00"),
              QStringLiteral("10:00\u202FPM") + dash + "12:00\u202FAM");
    EXPECT_EQ(range("2026-12-10T22:00:00", "2026-12-11T01:00:00"),
              QStringLiteral("10:00\u202FPM") + dash + "Dec 11, 1:00\u202FAM");
    EXPECT_EQ(range("2026-12-10T10:00:00", "2026-12-10T09:00:00"),
              QStringLiteral("10:00\u202FAM") + dash + "9:00\u202FAM");

    // The result is the first line that is not blank, trimmed at both ends. A missing location and
    // one of white space alone both give nothing, so a caller has a single case to test for.
    EXPECT_EQ(CalendarText::trimmedLocation(std::nullopt), std::nullopt);
    EXPECT_EQ(CalendarText::trimmedLocation(QStringLiteral("  \n\n \t\n")), std::nullopt);
    EXPECT_EQ(CalendarText::trimmedLocation(QStringLiteral("\n  Main St 1\nBerlin  ")),
              QStringLiteral("Main St 1"));
    EXPECT_EQ(CalendarText::trimmedLocation(QStringLiteral("Room 4")), QStringLiteral("Room 4"));
}

TEST(CalendarText, LinkCarriesTheUtcStartAndTheEncodedIdentifier) {
    // A fixed offset of 7200 seconds, so 09:30 local becomes 073000Z in the link.
    const QTimeZone plusTwo(2 * 3600);
    const zand::Date start = at("2026-12-10T09:30:00", plusTwo);
    // Space, "#" and "?" in the identifier are percent-encoded; left bare, "#" would begin the
    // fragment and "?" the query, cutting the identifier short.
    EXPECT_EQ(CalendarText::eventLink(start, QStringLiteral("a b#c?d")),
              QStringLiteral("ical://ekevent/20261210T073000Z/a%20b%23c%3Fd?method=showEvent&options=more"));
}

TEST(CalendarWing, ShowsTheFirstUnendedTimedRowFrom45MinutesAhead) {
    const zand::Date now = at("2026-12-10T09:00:00");
    const auto later = [&](double seconds) { return zand::Date{now.secondsSinceReference + seconds}; };
    AgendaEntry allDay = row("allday", "2026-12-10T00:00:00", "2026-12-11T00:00:00", true);
    // Ends exactly at now, which already counts as ended.
    AgendaEntry ended = row("ended", "2026-12-10T08:00:00", "2026-12-10T09:00:00");
    AgendaEntry running = row("running", "2026-12-10T08:50:00", "2026-12-10T09:20:00");
    AgendaEntry soon = row("soon", "2026-12-10T09:05:00", "2026-12-10T09:30:00");
    // The all-day row and the ended one are passed over, and the running row comes before the one
    // starting in five minutes.
    const auto chosen = CalendarNextEventWing::choose({allDay, ended, running, soon}, now);
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->id, QStringLiteral("running"));
    EXPECT_FALSE(CalendarNextEventWing::choose({allDay}, now));

    AgendaEntry due = soon;
    // The limit is exclusive: 2699 seconds ahead is due, 2700 is not.
    due.start = later(44 * 60 + 59);
    EXPECT_TRUE(CalendarNextEventWing::isDue(due, now));
    due.start = later(45 * 60);
    EXPECT_FALSE(CalendarNextEventWing::isDue(due, now));
    // Started ten minutes ago, so its distance to the start is negative and still counts as due.
    EXPECT_TRUE(CalendarNextEventWing::isDue(running, now));
}
