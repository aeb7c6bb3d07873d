#pragma once

#include <QString>

#include "zand/Json.h"

namespace kyrozand::NotesRelativeDate {

// How long ago `date` was, in the abbreviated words of the user's LC_TIME locale:
// "just now" under a minute (and for dates in the future), otherwise the largest whole
// unit that fits: minutes, hours, days, weeks (7 days), months (30 days) or years
// (365 days), counted down ("1 hr. ago" until two full hours have passed; "vor 1 Std."
// in German).
[[nodiscard]] QString string(const zand::Date& date);
[[nodiscard]] QString string(const zand::Date& date, const zand::Date& now);

} // namespace kyrozand::NotesRelativeDate
