#include "Features/Notes/NotesRelativeDate.h"

#include <QDateTime>

#include <cmath>

#include "Support/LocaleDates.h"

namespace kyrozand::NotesRelativeDate {

QString string(const zand::Date& date) {
    return string(date, zand::Date::now());
}

QString string(const zand::Date& date, const zand::Date& now) {
    return LocaleDates::shortAgo(now.secondsSinceReference - date.secondsSinceReference);
}

QString editedLine(const zand::Date& date, const zand::Date& now, const QString& locale) {
    const QString ago = LocaleDates::shortAgo(now.secondsSinceReference - date.secondsSinceReference, locale);
    return LocaleDates::writesEnglish(locale) ? QStringLiteral("Edited ") + ago : ago;
}

QString editedAt(const zand::Date& date, const QString& locale) {
    const QDateTime moment = QDateTime::fromMSecsSinceEpoch(
        static_cast<qint64>(std::llround((date.secondsSinceReference + zand::Date::referenceToUnix) * 1000)));
    return LocaleDates::dateTime(moment, locale);
}

} // namespace kyrozand::NotesRelativeDate
