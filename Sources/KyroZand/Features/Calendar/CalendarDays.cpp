/*
 * Converts between instants and the calendar days of a given time zone by way of QDateTime.
 * `dayOf` and `startOf` carry the work; the window and the day comparisons rest on them and so
 * follow clock changes instead of counting 24 hours.
 */
#include "Features/Calendar/CalendarDays.h"

#include <cmath>

namespace kyrozand::CalendarDays {

QDateTime toDateTime(zand::Date date, const QTimeZone& zone) {
    const double unix = date.unixSeconds();
    // Rounding down also holds before 1970: -0.0005 s becomes -1 ms, still 31 December in UTC,
    // where a plain cast would give 0 and the next day.
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(std::floor(unix * 1000.0)), zone);
}

zand::Date fromDateTime(const QDateTime& dateTime) {
    return zand::Date::fromUnixSeconds(static_cast<double>(dateTime.toMSecsSinceEpoch()) / 1000.0);
}

QDate dayOf(zand::Date date, const QTimeZone& zone) {
    return toDateTime(date, zone).date();
}

zand::Date startOf(QDate day, const QTimeZone& zone) {
    QDateTime start(day, QTime(0, 0), zone);
    // Where midnight does not exist, Qt may land on the previous day; the day begins
    // at its first instant that does.
    if (start.date() != day) {
        for (int minutes = 15; minutes <= 180 && start.date() != day; minutes += 15)
            start = QDateTime(day, QTime(0, 0).addSecs(minutes * 60), zone);
    }
    return fromDateTime(start);
}

std::optional<Window> window(zand::Date date, const QTimeZone& zone) {
    const QDate day = dayOf(date, zone);
    const QDate next = day.addDays(1);
    if (!day.isValid() || !next.isValid())
        return std::nullopt;
    return Window{startOf(day, zone), startOf(next, zone)};
}

bool sameDay(zand::Date a, zand::Date b, const QTimeZone& zone) {
    return dayOf(a, zone) == dayOf(b, zone);
}

bool isMultiDay(zand::Date start, zand::Date end, const QTimeZone& zone) {
    if (!(end > start))
        return false;
    // An event from 22:00 to 00:00 has 23:59:59 as its last second and stays on one day.
    return !sameDay(start, zand::Date{end.secondsSinceReference - 1}, zone);
}

std::optional<zand::Date> addDays(zand::Date date, int days, const QTimeZone& zone) {
    const QDateTime moved = toDateTime(date, zone).addDays(days);
    if (!moved.isValid())
        return std::nullopt;
    return fromDateTime(moved);
}

} // namespace kyrozand::CalendarDays
