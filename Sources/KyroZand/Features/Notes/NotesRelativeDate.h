#pragma once

#include <QString>

#include "Support/LocaleDates.h"
#include "zand/Json.h"

namespace kyrozand::NotesRelativeDate {

// How long ago `date` was, in the program's English abbreviated words with the numbers
// of the user's region (English of the LC_TIME locale's territory, as ProgramLocale
// chooses it): "just now" under a minute and for dates in the future, otherwise the
// largest whole unit that fits: minutes, hours, days, weeks (7 days), months (30 days)
// or years (365 days), counted down ("1 hr. ago" until two full hours have passed).
[[nodiscard]] QString string(const zand::Date& date);
[[nodiscard]] QString string(const zand::Date& date, const zand::Date& now);
[[nodiscard]] QString string(const zand::Date& date, const zand::Date& now, const QString& locale);

// The editor's line about the last edit: "Edited " before `string`, in every region
// ("Edited 5 min. ago", "Edited just now").
[[nodiscard]] QString editedLine(const zand::Date& date, const zand::Date& now,
                                 const QString& locale = LocaleDates::current());
// The full date and time of the last edit in the locale, for the line's tooltip.
[[nodiscard]] QString editedAt(const zand::Date& date, const QString& locale = LocaleDates::current());

} // namespace kyrozand::NotesRelativeDate
