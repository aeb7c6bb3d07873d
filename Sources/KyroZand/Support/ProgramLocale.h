#pragma once

// The one locale by which the program writes numbers and counts. KyroZand speaks
// English; the decimal mark and the grouping follow the user's region: English with the
// user's territory (de_DE → en_DE: "0,1", "1.234 characters"). Every view formats
// through these functions; `install` also makes this locale Qt's default, for the
// controls that format numbers themselves. Dates and times are written in the user's
// LC_TIME locale, names included, by LocaleDates.

#include <QLocale>
#include <QString>

namespace kyrozand::ProgramLocale {

// English with the conventions of `user`'s region: "en_" plus its territory where
// that locale exists, else the English locale closest in date order, clock and decimal
// mark. The C and POSIX locales, which name no region, give en_US.
[[nodiscard]] QLocale forUser(const QLocale& user);
// forUser(QLocale::system()), worked out once.
[[nodiscard]] const QLocale& current();
// Makes `current()` the default of every QLocale the program makes.
void install();

// A number with `decimals` digits after the region's decimal mark: "0.1", "0,1".
[[nodiscard]] QString decimal(double value, int decimals, const QLocale& locale = current());
// A count with its noun, singular for exactly one: "1 character", "34 characters".
[[nodiscard]] QString count(qint64 n, const QString& singular, const QString& plural,
                            const QLocale& locale = current());

} // namespace kyrozand::ProgramLocale
