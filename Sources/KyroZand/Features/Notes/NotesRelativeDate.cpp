#include "Features/Notes/NotesRelativeDate.h"

#include <QDateTime>
#include <QHash>
#include <QLocale>

#include <cmath>

#include "Support/LocaleDates.h"
#include "Support/ProgramLocale.h"

namespace kyrozand::NotesRelativeDate {

namespace {

// The program's English words with the numbers of the user's region ("de_DE" →
// "en_DE"), so "Edited" reads on in the same language in every region. Worked out once
// per locale: a region without an English of its own is matched against every English
// locale Qt knows.
QString englishOfRegion(const QString& locale) {
    thread_local QHash<QString, QString> known;
    auto found = known.constFind(locale);
    if (found == known.constEnd())
        found = known.insert(locale, ProgramLocale::forUser(QLocale(locale)).name());
    return found.value();
}

} // namespace

QString string(const zand::Date& date) {
    return string(date, zand::Date::now());
}

QString string(const zand::Date& date, const zand::Date& now) {
    return string(date, now, LocaleDates::current());
}

QString string(const zand::Date& date, const zand::Date& now, const QString& locale) {
    return LocaleDates::shortAgo(now.secondsSinceReference - date.secondsSinceReference,
                                 englishOfRegion(locale));
}

QString editedLine(const zand::Date& date, const zand::Date& now, const QString& locale) {
    return QStringLiteral("Edited ") + string(date, now, locale);
}

QString editedAt(const zand::Date& date, const QString& locale) {
    const QDateTime moment = QDateTime::fromMSecsSinceEpoch(
        static_cast<qint64>(std::llround((date.secondsSinceReference + zand::Date::referenceToUnix) * 1000)));
    return LocaleDates::dateTime(moment, locale);
}

} // namespace kyrozand::NotesRelativeDate
