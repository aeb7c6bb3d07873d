/*
 * Picks, deduplicates and orders the agenda rows of one day. `merge` walks the rows in the order
 * given, drops those that miss the day's window or that a hide flag excludes, and keeps the first
 * remaining row under a given key. It then sorts pairs of id text and index, not the rows
 * themselves, and moves the rows out in that order. Nothing is kept between calls.
 */
#include "Features/Calendar/AgendaMerge.h"

#include <QSet>

#include <algorithm>

#include "Features/Calendar/CalendarDays.h"
#include "Features/Calendar/CalendarText.h"

namespace kyrozand::AgendaMerge {

namespace {

// Code point order of two UTF-16 texts (a surrogate pair sorts above every unit of
// the basic plane).
bool codePointLess(const QString& a, const QString& b) {
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t x = a[i].unicode();
        const char16_t y = b[i].unicode();
        if (x == y)
            continue;
        const bool xs = x >= 0xD800 && x <= 0xDFFF;
        const bool ys = y >= 0xD800 && y <= 0xDFFF;
        // Exactly one unit is a surrogate, so that text holds a code point above U+FFFF here and
        // sorts later. U+1F600 starts with 0xD83D, which as a plain number would wrongly come
        // before U+FF01.
        if (xs != ys)
            return xs ? false : true;
        return x < y;
    }
    return a.size() < b.size();
}

// Ids compare as their canonically composed texts, so equal-looking ids order alike.
QString sortKey(const QString& id) {
    for (QChar c : id) {
        if (c.unicode() >= 0x300)
            return id.normalized(QString::NormalizationForm_C);
    }
    return id; // nothing below U+0300 composes or decomposes differently
}

} // namespace

QString dedupKey(const AgendaEntry& row) {
    // Occurrences of a series share one external id; the start keeps them apart.
    if (row.externalID)
        return *row.externalID + u'#' + CalendarText::decimal(row.start.unixSeconds());
    return row.id;
}

std::vector<AgendaEntry> merge(std::vector<AgendaEntry> rows, zand::Date date, bool hideAllDay,
                               bool hideMultiDay, const QTimeZone& zone) {
    const auto window = CalendarDays::window(date, zone);
    if (!window)
        return {};
    std::vector<AgendaEntry> taken;
    taken.reserve(rows.size());
    QSet<QString> keys;
    keys.reserve(qsizetype(rows.size()));
    for (AgendaEntry& row : rows) {
        // A row that ends exactly when the day starts is out, but a zero-length row at that
        // instant is in, which the end test alone would drop.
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
        // The key is recorded after the filters, so a dropped row does not block a later copy that
        // passes.
        QString key = dedupKey(row);
        if (keys.contains(key))
            continue;
        keys.insert(std::move(key));
        taken.push_back(std::move(row));
    }
    // The indices point into `taken`, which must not change until the rows are moved out.
    std::vector<std::pair<QString, std::size_t>> order;
    order.reserve(taken.size());
    for (std::size_t i = 0; i < taken.size(); ++i)
        order.emplace_back(sortKey(taken[i].id), i);
    std::stable_sort(order.begin(), order.end(), [&taken](const auto& left, const auto& right) {
        const AgendaEntry& a = taken[left.second];
        const AgendaEntry& b = taken[right.second];
        if (a.isAllDay != b.isAllDay)
            return a.isAllDay;
        if (a.start != b.start)
            return a.start < b.start;
        return codePointLess(left.first, right.first);
    });
    std::vector<AgendaEntry> sorted;
    sorted.reserve(taken.size());
    for (const auto& entry : order)
        sorted.push_back(std::move(taken[entry.second]));
    return sorted;
}

} // namespace kyrozand::AgendaMerge
