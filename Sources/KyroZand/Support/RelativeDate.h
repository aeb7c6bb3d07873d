#pragma once

// How long ago (or how far ahead) a moment is, in English words with their plurals and
// the numbers of the program's locale: the notes' short style ("5 min. ago", "1 day
// ago") and the to-dos' spelled-out style ("5 minutes ago", "yesterday"). Units count
// down: the largest whole unit that fits, with a month of 30 days and a year of 365.

#include <QLocale>
#include <QString>

#include "Support/ProgramLocale.h"

namespace kyrozand::RelativeDate {

// `secondsAgo` (the present minus the moment) in the short style: "just now" under a
// minute and for moments ahead; then "1 min. ago", "2 hr. ago", "1 day ago", "3 days
// ago", "1 wk. ago", "1 mo. ago", "1 yr. ago".
[[nodiscard]] QString shortStyle(double secondsAgo, const QLocale& locale = ProgramLocale::current());

// `secondsAhead` (the moment minus the present, negative for the past) spelled out:
// "now", "5 seconds ago", "in 1 minute", "2 hours ago", "yesterday", "tomorrow",
// "3 days ago", "last week", "next month", "in 2 years".
[[nodiscard]] QString spelledOut(double secondsAhead, const QLocale& locale = ProgramLocale::current());

} // namespace kyrozand::RelativeDate
