#pragma once

// What the desktop's calendar service tells of one calendar and of one occurrence of an
// event in it. Instants are wall time; all-day occurrences run from the start of their
// first date to the start of their end date in the user's zone.

#include <QColor>
#include <QString>

#include <optional>
#include <vector>

#include "zand/Json.h"

namespace kyrozand {

struct CalendarInfo {
    QString identifier; // the source's UID
    QString title;
    std::optional<QColor> color;
    // The account the calendar belongs to (its parent source); none for a calendar
    // without one.
    std::optional<QString> accountID;
    QString accountTitle;

    friend bool operator==(const CalendarInfo&, const CalendarInfo&) = default;
};

struct CalendarEvent {
    CalendarInfo calendar;
    QString uid; // the iCalendar UID, shared by every occurrence of a series
    std::optional<QString> title;
    std::optional<QString> location;
    std::optional<QString> url;
    zand::Date start;
    zand::Date end;
    bool isAllDay = false;
    // The original start of an occurrence of a series, or of a changed occurrence kept
    // on its own; none for an event that does not repeat.
    std::optional<zand::Date> occurrenceDate;

    // The event's identity across the desktop's calendars: the calendar's UID, ":" and
    // the iCalendar UID.
    [[nodiscard]] QString eventIdentifier() const { return calendar.identifier + u':' + uid; }
    [[nodiscard]] const QString& calendarItemIdentifier() const { return uid; }
    [[nodiscard]] const QString& externalIdentifier() const { return uid; }

    friend bool operator==(const CalendarEvent&, const CalendarEvent&) = default;
};

struct CalendarSourceGroup {
    QString id; // the account's UID, or "local"
    QString title;
    std::vector<CalendarInfo> calendars;
};

} // namespace kyrozand
