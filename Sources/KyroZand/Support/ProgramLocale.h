#pragma once

// The one locale by which the program writes dates, times and numbers. KyroZand speaks
// English, so a sentence never mixes two languages ("Edited vor 1 Min."); the order of
// a date, the clock and the decimal mark follow the user's region: English with the
// user's territory (de_DE → en_DE: "14 Dec 2026", "15:57", "0,1"). Every view formats
// through these functions; `install` also makes this locale Qt's default, for the
// controls that format numbers themselves.

#include <QLocale>
#include <QString>

class QDate;
class QTime;

namespace kyrozand::ProgramLocale {

// English with the conventions of `user`'s region: "en_" plus its territory where
// that locale exists, else the English locale closest in date order, clock and decimal
// mark. The C and POSIX locales, which name no region, give en_US.
[[nodiscard]] QLocale forUser(const QLocale& user);
// forUser(QLocale::system()), worked out once.
[[nodiscard]] const QLocale& current();
// Makes `current()` the default of every QLocale the program makes.
void install();

// Hours and minutes, never seconds: "3:57 PM", "15:57".
[[nodiscard]] QString time(const QTime& time, const QLocale& locale = current());
// Day, abbreviated month and year in the region's order: "Dec 14, 2026", "14 Dec 2026".
[[nodiscard]] QString date(const QDate& date, const QLocale& locale = current());
// Day and abbreviated month in the region's order: "Dec 14", "14 Dec".
[[nodiscard]] QString monthDay(const QDate& date, const QLocale& locale = current());
// The day of the week in full: "Monday".
[[nodiscard]] QString weekday(const QDate& date, const QLocale& locale = current());
// A number with `decimals` digits after the region's decimal mark: "0.1", "0,1".
[[nodiscard]] QString decimal(double value, int decimals, const QLocale& locale = current());
// A count with its noun, singular for exactly one: "1 character", "34 characters".
[[nodiscard]] QString count(qint64 n, const QString& singular, const QString& plural,
                            const QLocale& locale = current());

} // namespace kyrozand::ProgramLocale
