#pragma once

// The rule that turns the rows of a day, in the order their sources gave them, into the
// day agenda: only rows that touch the day and pass the hide filters, the first of
// several copies of one event, all-day rows first and then by start and id.

#include <QTimeZone>

#include <vector>

#include "Features/Calendar/AgendaEntry.h"

namespace kyrozand::AgendaMerge {

[[nodiscard]] std::vector<AgendaEntry> merge(std::vector<AgendaEntry> rows, zand::Date date, bool hideAllDay,
                                             bool hideMultiDay, const QTimeZone& zone);

// The key under which copies of one event are recognised: the external identity and
// the start, or the row's id without an external identity.
[[nodiscard]] QString dedupKey(const AgendaEntry& row);

} // namespace kyrozand::AgendaMerge
