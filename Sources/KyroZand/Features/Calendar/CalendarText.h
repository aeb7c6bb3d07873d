#pragma once

// The texts the calendar derives from its events: row identities, the link that opens
// an event in the calendar application, time ranges and locations as rows show them.

#include <QString>
#include <QTimeZone>

#include <optional>

#include "Features/Calendar/AgendaEntry.h"
#include "Features/Calendar/CalendarEvent.h"
#include "Support/LocaleDates.h"

namespace kyrozand::CalendarText {

// A number of seconds as the shortest decimal text that reads back to the same value,
// always with a fraction: 12 gives "12.0", 12.5 gives "12.5".
[[nodiscard]] QString decimal(double seconds);

// The event's identifier, "#" and its start in seconds since 2001: one text per
// occurrence.
[[nodiscard]] QString calendarRowID(const CalendarEvent& event);

// The agenda row of a desktop calendar event.
[[nodiscard]] AgendaEntry agendaEntry(const CalendarEvent& event);
// The same with the row's colour already written: a day's rows come from a few
// calendars, so a caller making many rows writes each calendar's colour once.
[[nodiscard]] AgendaEntry agendaEntry(const CalendarEvent& event, QString colorHex);
// The "#RRGGBB" of the event's calendar (the system blue without one).
[[nodiscard]] QString colorHex(const CalendarEvent& event);

// "ical://ekevent/" + the occurrence start in UTC + "/" + the percent-encoded item
// identifier + "?method=showEvent&options=more".
[[nodiscard]] QString eventLink(zand::Date start, const QString& itemIdentifier);

// The start time alone, then " – " and the end: with month and day when the event runs
// into another day, else the end time alone. Hours and minutes only, in `locale`, the
// user's LC_TIME locale by default (LocaleDates).
[[nodiscard]] QString timeRange(zand::Date start, zand::Date end, const QTimeZone& zone,
                                const QString& locale = LocaleDates::current());

// The first line of the location without surrounding blanks; none when nothing is left.
[[nodiscard]] std::optional<QString> trimmedLocation(const std::optional<QString>& location);

} // namespace kyrozand::CalendarText
