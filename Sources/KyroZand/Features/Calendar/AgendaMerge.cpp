#include "Features/Calendar/AgendaMerge.h"

#include <QSet>

#include <algorithm>

#include "Features/Calendar/CalendarDays.h"
#include "Features/Calendar/CalendarText.h"

namespace kyrozand::AgendaMerge {

namespace {

// Code points of the canonically composed texts, so equal-looking ids order alike.
bool idLess(const QString& a, const QString& b) {
    if (a == b)
        return false;
    const QList<uint> left = a.normalized(QString::NormalizationForm_C).toUcs4();
    const QList<uint> right = b.normalized(QString::NormalizationForm_C).toUcs4();
    return std::lexicographical_compare(left.begin(), left.end(), right.begin(), right.end());
}

} // namespace

QString dedupKey(const AgendaEntry& row) {
    if (row.externalID)
        return *row.externalID + u'#' + CalendarText::decimal(row.start.unixSeconds());
    return row.id;
}

std::vector<AgendaEntry> merge(const std::vector<AgendaEntry>& rows, zand::Date date, bool hideAllDay,
                               bool hideMultiDay, const QTimeZone& zone) {
    const auto window = CalendarDays::window(date, zone);
    if (!window)
        return {};
    std::vector<AgendaEntry> taken;
    QSet<QString> keys;
    for (const AgendaEntry& row : rows) {
        const bool overlaps =
            row.start < window->end &&
            (row.end > window->start || (row.start == row.end && row.start >= window->start));
        if (!overlaps)
            continue;
        if (hideAllDay && row.isAllDay)
            continue;
        if (hideMultiDay && row.end > row.start) {
            // Rows that lie inside the day are never multi-day; only the others need
            // the zone's days.
            const bool inside =
                row.start >= window->start && zand::Date{row.end.secondsSinceReference - 1} < window->end;
            if (!inside && CalendarDays::isMultiDay(row.start, row.end, zone))
                continue;
        }
        QString key = dedupKey(row);
        if (keys.contains(key))
            continue;
        keys.insert(std::move(key));
        taken.push_back(row);
    }
    std::stable_sort(taken.begin(), taken.end(), [](const AgendaEntry& a, const AgendaEntry& b) {
        if (a.isAllDay != b.isAllDay)
            return a.isAllDay;
        if (a.start != b.start)
            return a.start < b.start;
        return idLess(a.id, b.id);
    });
    return taken;
}

} // namespace kyrozand::AgendaMerge
