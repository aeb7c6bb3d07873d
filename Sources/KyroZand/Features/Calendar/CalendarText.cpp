#include "Features/Calendar/CalendarText.h"

#include <QDateTime>
#include <QLocale>
#include <QRegularExpression>
#include <QUrl>

#include <charconv>

#include "Features/Calendar/CalendarDays.h"
#include "Support/ColorText.h"
#include "Support/ProgramLocale.h"

namespace kyrozand::CalendarText {

namespace {

// The system blue of a calendar without a colour of its own.
const QColor kSystemBlue(0, 122, 255);

} // namespace

QString decimal(double seconds) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, seconds, std::chars_format::fixed);
    QString text = QString::fromLatin1(buffer, int(result.ptr - buffer));
    if (!text.contains(u'.'))
        text += QStringLiteral(".0");
    return text;
}

QString calendarRowID(const CalendarEvent& event) {
    return event.eventIdentifier() + u'#' + decimal(event.start.secondsSinceReference);
}

AgendaEntry agendaEntry(const CalendarEvent& event) {
    AgendaEntry row;
    row.id = QStringLiteral("mac:") + calendarRowID(event);
    row.title = event.title.value_or(QStringLiteral("Untitled event"));
    row.start = event.start;
    row.end = event.end;
    row.isAllDay = event.isAllDay;
    row.source = event.calendar.title;
    row.colorHex = hexString(event.calendar.color.value_or(kSystemBlue));
    row.location = event.location;
    row.externalID = event.externalIdentifier();
    row.nativeID = event.eventIdentifier();
    return row;
}

QString eventLink(zand::Date start, const QString& itemIdentifier) {
    const QDateTime utc = CalendarDays::toDateTime(start, QTimeZone::utc());
    const QByteArray encoded = QUrl::toPercentEncoding(itemIdentifier, QByteArrayLiteral("!$&'()*+,;=:@/"));
    return QStringLiteral("ical://ekevent/") + utc.toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'")) + u'/' +
           QString::fromLatin1(encoded) + QStringLiteral("?method=showEvent&options=more");
}

QString timeRange(zand::Date start, zand::Date end, const QTimeZone& zone, const QLocale& locale) {
    const QDateTime from = CalendarDays::toDateTime(start, zone);
    const QDateTime to = CalendarDays::toDateTime(end, zone);
    QString text = ProgramLocale::time(from.time(), locale) + QStringLiteral(" – ");
    if (CalendarDays::isMultiDay(start, end, zone))
        text += ProgramLocale::monthDay(to.date(), locale) + QStringLiteral(", ") +
                ProgramLocale::time(to.time(), locale);
    else
        text += ProgramLocale::time(to.time(), locale);
    return text;
}

std::optional<QString> trimmedLocation(const std::optional<QString>& location) {
    if (!location)
        return std::nullopt;
    const QString trimmed = location->trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    const qsizetype lineEnd =
        trimmed.indexOf(QRegularExpression(QStringLiteral("[\\n\\r\\x{2028}\\x{2029}]")));
    return lineEnd < 0 ? trimmed : trimmed.left(lineEnd);
}

} // namespace kyrozand::CalendarText
