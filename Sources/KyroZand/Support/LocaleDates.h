#pragma once

// The one way the program writes dates and times on screen: in the user's LC_TIME
// locale through ICU, with that locale's names of months and days, its order, its clock
// and its digits ("Dienstag", "15. Dez. 2026", "火曜日", "2026年12月15日"). A sentence
// keeps to one language: the program's own English words go only before dates that are
// English too, else the date or the locale's phrase stands alone; numbers and counts
// keep to ProgramLocale.
//
// The locale is read from the environment as the C library chooses LC_TIME (LC_ALL,
// else LC_TIME, else LANG), not through setlocale: ICU carries its own data, so a
// region whose C library locale was never generated still gets its own dates.
//
// The formatters are made once per locale and form, for the thread that asks; the views
// ask on the main thread.

#include <QString>

class QDate;
class QDateTime;
class QTime;

namespace kyrozand::LocaleDates {

// The ICU name of the locale that LC_TIME selects from these three variables as the C
// library reads them: the first that is set and not empty wins. Its codeset is dropped
// ("de_DE.UTF-8" → "de_DE"); a modifier that names a script or a variant is written as
// ICU writes it ("sr_RS.UTF-8@latin" → "sr_Latn_RS", "uz_UZ@cyrillic" → "uz_Cyrl_UZ",
// "ca_ES@valencia" → "ca_ES_VALENCIA"), any other ("@euro") is dropped; C, POSIX and
// nothing at all give "en_US".
[[nodiscard]] QString localeFromEnvironment(const char* lcAll, const char* lcTime, const char* lang);
// localeFromEnvironment of the program's own environment, read once.
[[nodiscard]] const QString& current();

// The day of the week in full: "Tuesday", "Dienstag", "火曜日". The weekday and the date
// of the common English regions are written from Qt's own data, without ICU, whose date
// formatting keeps some 2.6 MB in memory once used: the calendar shows them whenever the
// panel opens, and nothing else of ICU's dates may be on screen.

[[nodiscard]] QString weekday(const QDate& date, const QString& locale = current());
// Abbreviated month, day and year: "Dec 15, 2026", "15. Dez. 2026", "2026年12月15日".
[[nodiscard]] QString date(const QDate& date, const QString& locale = current());
// The pattern `date` writes in `locale` without ICU (Qt's date format), or none where ICU
// writes it.
[[nodiscard]] const char* englishDatePattern(const QString& locale);
// Hours and minutes of the locale's clock, never seconds: "3:57 PM", "15:57".
[[nodiscard]] QString time(const QTime& time, const QString& locale = current());
// Abbreviated month, day, hour and minute: "Dec 15, 1:00 AM", "15. Dez., 01:00".
[[nodiscard]] QString monthDayTime(const QDateTime& moment, const QString& locale = current());

// Abbreviated month, day and year with the hour and minute: "Dec 15, 2026, 3:57 PM",
// "15. Dez. 2026, 15:57".
[[nodiscard]] QString dateTime(const QDateTime& moment, const QString& locale = current());
// Whether the locale writes English, whatever its region ("en_US", "en_GB"): the
// program's own words then read on in the same language as its dates.
[[nodiscard]] bool writesEnglish(const QString& locale = current());

// How long ago a moment was, `secondsAgo` being the present minus the moment, in the
// locale's abbreviated words: under a minute and for moments ahead, the locale's word
// for now ("jetzt", "今"; the program's own "just now" in English), then the largest
// whole unit that fits, with a month of 30 days and a year of 365: "37 min. ago",
// "vor 37 Min.", "37 分前".
[[nodiscard]] QString shortAgo(double secondsAgo, const QString& locale = current());
// How far a moment lies from now, `secondsAhead` being the moment minus the present,
// spelled out in the locale's words, the unit cut towards zero: "now", "5 seconds ago",
// "yesterday", "gestern", "in 2 days", "in 2 Tagen".
[[nodiscard]] QString spelledOut(double secondsAhead, const QString& locale = current());

} // namespace kyrozand::LocaleDates
