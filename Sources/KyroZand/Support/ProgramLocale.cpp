#include "Support/ProgramLocale.h"

#include <algorithm>
#include <array>

namespace kyrozand::ProgramLocale {

namespace {

// "dMy", "Mdy" or "yMd": the order of day, month and year in the short date.
QString dateOrder(const QLocale& locale) {
    const QString pattern = locale.dateFormat(QLocale::ShortFormat);
    std::array<std::pair<qsizetype, QChar>, 3> parts{{{pattern.indexOf(QLatin1Char('d')), QLatin1Char('d')},
                                                      {pattern.indexOf(QLatin1Char('M')), QLatin1Char('M')},
                                                      {pattern.indexOf(QLatin1Char('y')), QLatin1Char('y')}}};
    std::sort(parts.begin(), parts.end());
    QString order;
    for (const auto& part : parts)
        order += part.second;
    return order;
}

bool hasDayClock(const QLocale& locale) {
    return locale.timeFormat(QLocale::ShortFormat).contains(QLatin1Char('H'));
}

// How much of `user`'s conventions `english` shares; the date's order counts most.
int likeness(const QLocale& english, const QLocale& user) {
    int score = 0;
    if (dateOrder(english) == dateOrder(user))
        score += 4;
    if (hasDayClock(english) == hasDayClock(user))
        score += 2;
    if (english.decimalPoint() == user.decimalPoint())
        score += 2;
    if (english.groupSeparator() == user.groupSeparator())
        score += 1;
    return score;
}

QLocale englishFor(const QLocale& user) {
    const QLocale unitedStates(QLocale::English, QLocale::UnitedStates);
    if (user.language() == QLocale::C || user.territory() == QLocale::AnyTerritory)
        return unitedStates;
    const QLocale own(QLocale::English, user.territory());
    if (own.language() == QLocale::English && own.territory() == user.territory())
        return own;
    // No English of that region: the one nearest to its way of writing dates, times
    // and numbers, the more general ones first when two are as near.
    QList<QLocale> candidates{QLocale(QLocale::English, QLocale::Europe),
                              QLocale(QLocale::English, QLocale::World),
                              QLocale(QLocale::English, QLocale::UnitedKingdom), unitedStates};
    for (const QLocale& english :
         QLocale::matchingLocales(QLocale::English, QLocale::AnyScript, QLocale::AnyTerritory))
        candidates.append(english);
    QLocale best = unitedStates;
    int bestScore = -1;
    for (const QLocale& english : std::as_const(candidates)) {
        const int score = likeness(english, user);
        if (score > bestScore) {
            best = english;
            bestScore = score;
        }
    }
    return best;
}

} // namespace

QLocale forUser(const QLocale& user) {
    return englishFor(user);
}

const QLocale& current() {
    static const QLocale locale = forUser(QLocale::system());
    return locale;
}

void install() {
    QLocale::setDefault(current());
}

QString decimal(double value, int decimals, const QLocale& locale) {
    return locale.toString(value, 'f', decimals);
}

QString count(qint64 n, const QString& singular, const QString& plural, const QLocale& locale) {
    return locale.toString(n) + QLatin1Char(' ') + (n == 1 ? singular : plural);
}

} // namespace kyrozand::ProgramLocale
