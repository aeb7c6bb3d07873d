#pragma once

// Day arithmetic in the user's calendar: days begin at local midnight of a time zone
// and a day is one calendar day long (23 or 25 hours across a clock change).

#include <QDate>
#include <QDateTime>
#include <QTimeZone>

#include <optional>

#include "zand/Json.h"

namespace kyrozand::CalendarDays {

struct Window {
    zand::Date start;
    zand::Date end;
};

[[nodiscard]] QDateTime toDateTime(zand::Date date, const QTimeZone& zone);
[[nodiscard]] zand::Date fromDateTime(const QDateTime& dateTime);
[[nodiscard]] QDate dayOf(zand::Date date, const QTimeZone& zone);
// The first instant of `day` in `zone` (the first existing one on a day whose midnight
// is skipped).
[[nodiscard]] zand::Date startOf(QDate day, const QTimeZone& zone);
// The day of `date`: from its start to the start of the next day.
[[nodiscard]] std::optional<Window> window(zand::Date date, const QTimeZone& zone);
[[nodiscard]] bool sameDay(zand::Date a, zand::Date b, const QTimeZone& zone);
// Ends later than it starts, and its start and the second before its end fall on
// different days.
[[nodiscard]] bool isMultiDay(zand::Date start, zand::Date end, const QTimeZone& zone);
// `days` calendar days later, at the same time of day.
[[nodiscard]] std::optional<zand::Date> addDays(zand::Date date, int days, const QTimeZone& zone);

} // namespace kyrozand::CalendarDays
