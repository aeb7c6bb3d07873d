/*
 * Turns a number of seconds into display text. Each of the three texts rounds in its own direction
 * first, then passes the result through saturatingWhole, so all later division and remainder work
 * runs on a non-negative whole number. The hour part appears only when there is at least one hour,
 * and it is not padded.
 */
#include "Features/Timers/TimersFormatting.h"

#include <QStringList>

#include <cmath>
#include <limits>

namespace kyrozand::TimersFormatting {

qint64 saturatingWhole(double rounded) {
    // NaN and infinity must go first: NaN fails both range comparisons and would reach the cast
    // below.
    if (!std::isfinite(rounded) || rounded <= 0)
        return 0;
    // 2^63 is exactly representable; anything at or past it does not fit.
    constexpr double limit = 9223372036854775808.0;
    if (rounded >= limit)
        return std::numeric_limits<qint64>::max();
    return static_cast<qint64>(rounded);
}

namespace {

QString twoDigits(qint64 value) {
    return QString::number(value).rightJustified(2, QLatin1Char('0'));
}

} // namespace

QString countdown(double seconds) {
    // Rounding up makes 59.2 read 01:00 and 0.3 read 00:01.
    const qint64 t = saturatingWhole(std::ceil(seconds));
    const QString minutesAndSeconds = twoDigits((t % 3600) / 60) + QLatin1Char(':') + twoDigits(t % 60);
    if (t >= 3600)
        return QString::number(t / 3600) + QLatin1Char(':') + minutesAndSeconds;
    return minutesAndSeconds;
}

QString spoken(double seconds) {
    // std::round rounds halves away from zero.
    const qint64 t = saturatingWhole(std::round(seconds));
    QStringList parts;
    if (t >= 3600)
        parts << QString::number(t / 3600) + QStringLiteral(" hr");
    if (t % 3600 >= 60)
        parts << QString::number((t % 3600) / 60) + QStringLiteral(" min");
    // Dropped from one hour on: 3661 gives "1 hr 1 min", 61 gives "1 min 1 sec".
    if (t < 3600 && t % 60 != 0)
        parts << QString::number(t % 60) + QStringLiteral(" sec");
    if (parts.isEmpty())
        return QStringLiteral("0 sec");
    return parts.join(QLatin1Char(' '));
}

QString stopwatch(double seconds) {
    // Counts hundredths: 3661.239 becomes 366123, so whole is 3661 and the text is "1:01:01.23".
    const qint64 t = saturatingWhole(std::floor(seconds * 100.0));
    const qint64 whole = t / 100;
    const QString rest = twoDigits((whole % 3600) / 60) + QLatin1Char(':') + twoDigits(whole % 60) +
                         QLatin1Char('.') + twoDigits(t % 100);
    if (t >= 360000)
        return QString::number(t / 360000) + QLatin1Char(':') + rest;
    return rest;
}

} // namespace kyrozand::TimersFormatting
