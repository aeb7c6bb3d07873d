/*
 * Both styles walk one table of units from the year down to the second, stop at the first unit
 * that fits into the span and print how many whole ones it holds. The short style takes only the
 * past, while the spelled-out one takes both directions by sign and has words of its own for some
 * single units.
 */
#include "Support/RelativeDate.h"

#include <cmath>

namespace kyrozand::RelativeDate {

namespace {

constexpr double kMinute = 60;
constexpr double kHour = 60 * kMinute;
constexpr double kDay = 24 * kHour;
constexpr double kWeek = 7 * kDay;
constexpr double kMonth = 30 * kDay;
constexpr double kYear = 365 * kDay;

struct Unit {
    double length;
    const char* shortSingular;
    const char* shortPlural;
    const char* singular;
    const char* plural;
    // The one-unit phrases that take no number: "yesterday", "next week".
    const char* last;
    const char* next;
};

// Longest first, since the loops take the first unit that fits: with days above weeks, ten days
// would read "10 days".
constexpr Unit kUnits[] = {
    {kYear, "yr.", "yr.", "year", "years", "last year", "next year"},
    {kMonth, "mo.", "mo.", "month", "months", "last month", "next month"},
    {kWeek, "wk.", "wk.", "week", "weeks", "last week", "next week"},
    {kDay, "day", "days", "day", "days", "yesterday", "tomorrow"},
    {kHour, "hr.", "hr.", "hour", "hours", nullptr, nullptr},
    {kMinute, "min.", "min.", "minute", "minutes", nullptr, nullptr},
    {1, "sec.", "sec.", "second", "seconds", nullptr, nullptr},
};

} // namespace

QString shortStyle(double secondsAgo, const QLocale& locale) {
    // Written as a negation so that NaN, which fails the comparison, also reads "just now".
    if (!(secondsAgo >= kMinute))
        return QStringLiteral("just now");
    for (const Unit& unit : kUnits) {
        if (secondsAgo < unit.length)
            continue;
        // Rounded down: 13 days are 1.86 weeks and read "1 wk. ago".
        const auto n = static_cast<qint64>(std::floor(secondsAgo / unit.length));
        return ProgramLocale::count(n, QString::fromLatin1(unit.shortSingular),
                                    QString::fromLatin1(unit.shortPlural), locale) +
               QStringLiteral(" ago");
    }
    return QStringLiteral("just now");
}

QString spelledOut(double secondsAhead, const QLocale& locale) {
    if (!std::isfinite(secondsAhead))
        return QStringLiteral("now");
    const double magnitude = std::abs(secondsAhead);
    for (const Unit& unit : kUnits) {
        if (magnitude < unit.length)
            continue;
        const auto n = static_cast<qint64>(std::trunc(magnitude / unit.length));
        // Counts elapsed time, not calendar days: -100000 seconds is 1.16 days, so "yesterday"; an
        // hour has no such phrase and reads "1 hour ago".
        if (n == 1 && unit.last != nullptr)
            return QString::fromLatin1(secondsAhead < 0 ? unit.last : unit.next);
        const QString amount = ProgramLocale::count(n, QString::fromLatin1(unit.singular),
                                                    QString::fromLatin1(unit.plural), locale);
        return secondsAhead < 0 ? amount + QStringLiteral(" ago") : QStringLiteral("in ") + amount;
    }
    // Reached when the span is under one second.
    return QStringLiteral("now");
}

} // namespace kyrozand::RelativeDate
