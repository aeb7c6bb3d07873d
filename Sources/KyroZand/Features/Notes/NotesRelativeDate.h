#pragma once

#include <QString>

#include "Support/LocaleDates.h"
#include "zand/Json.h"

namespace kyrozand::NotesRelativeDate {

// How long ago `date` was, in the abbreviated words of the user's LC_TIME locale:
// "just now" under a minute (and for dates in the future; the locale's own word for now,
// "jetzt", "今", where the dates are not English), otherwise the largest whole
// unit that fits: minutes, hours, days, weeks (7 days), months (30 days) or years
// (365 days), counted down ("1 hr. ago" until two full hours have passed; "vor 1 Std."
// in German).
[[nodiscard]] QString string(const zand::Date& date);
[[nodiscard]] QString string(const zand::Date& date, const zand::Date& now);

// The editor's line about the last edit, in one language: "Edited 5 min. ago" where the
// dates are English; in another language the locale's own words alone ("vor 5 Min.",
// "5 分前"), never after an English word.
[[nodiscard]] QString editedLine(const zand::Date& date, const zand::Date& now,
                                 const QString& locale = LocaleDates::current());
// The full date and time of the last edit in the locale, for the line's tooltip.
[[nodiscard]] QString editedAt(const zand::Date& date, const QString& locale = LocaleDates::current());

} // namespace kyrozand::NotesRelativeDate
