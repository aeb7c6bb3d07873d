/*
 * Turns calendar events into row identities, agenda rows, links and display texts. The functions
 * keep no state. Both kinds of row identity go through `withSeconds` and `decimalText`, so one
 * start time is always written the same way, whatever the locale. Texts meant for reading take
 * their zone and locale from the caller.
 */
#include "Features/Calendar/CalendarText.h"

#include <QDateTime>
#include <QLocale>
#include <QUrl>

#include <algorithm>
#include <charconv>

#include "Features/Calendar/CalendarDays.h"
#include "Support/ColorText.h"
#include "Support/LocaleDates.h"

namespace kyrozand::CalendarText {

namespace {

// The system blue of a calendar without a colour of its own.
const QColor kSystemBlue(0, 122, 255);

} // namespace

namespace {

// `decimal` into `buffer` (64 bytes); gives its length.
int decimalText(double seconds, char* buffer) {
    // The limit of 60 leaves room in the 64 bytes for the two characters that may be added below.
    const auto result = std::to_chars(buffer, buffer + 60, seconds, std::chars_format::fixed);
    int length = int(result.ptr - buffer);
    // The shortest form of a whole number has no point: 86400 is written as "86400" and becomes
    // "86400.0", 7 characters long.
    if (std::find(buffer, result.ptr, '.') == result.ptr) {
        buffer[length++] = '.';
        buffer[length++] = '0';
    }
    return length;
}

// `first`, `second`, "#" and the decimal of `seconds`, made in one allocation:
// agendas make such texts for every row.
QString withSeconds(QStringView first, QStringView second, double seconds) {
    char buffer[64];
    const int length = decimalText(seconds, buffer);
    QString text;
    text.reserve(first.size() + second.size() + 1 + length);
    text.append(first);
    text.append(second);
    text.append(u'#');
    text.append(QLatin1String(buffer, length));
    return text;
}

} // namespace

QString decimal(double seconds) {
    char buffer[64];
    return QString::fromLatin1(buffer, decimalText(seconds, buffer));
}

QString calendarRowID(const CalendarEvent& event) {
    return withSeconds(event.eventIdentifier(), {}, event.start.secondsSinceReference);
}

QString colorHex(const CalendarEvent& event) {
    return hexString(event.calendar.color.value_or(kSystemBlue));
}

AgendaEntry agendaEntry(const CalendarEvent& event) {
    return agendaEntry(event, colorHex(event));
}

AgendaEntry agendaEntry(const CalendarEvent& event, QString colorHex) {
    AgendaEntry row;
    QString identifier = event.eventIdentifier();
    // Identifier "E1" starting at second 12.5 gives "mac:E1#12.5". The prefix keeps this apart
    // from `calendarRowID`, which gives "E1#12.5".
    row.id = withSeconds(u"mac:", identifier, event.start.secondsSinceReference);
    row.title = event.title.value_or(QStringLiteral("Untitled event"));
    row.start = event.start;
    row.end = event.end;
    row.isAllDay = event.isAllDay;
    row.source = event.calendar.title;
    row.colorHex = std::move(colorHex);
    row.location = event.location;
    row.externalID = event.externalIdentifier();
    // Moved only here, after the row's ID has been made from it.
    row.nativeID = std::move(identifier);
    return row;
}

QString eventLink(zand::Date start, const QString& itemIdentifier) {
    const QDateTime utc = CalendarDays::toDateTime(start, QTimeZone::utc());
    // The listed characters stay as they are. "?", "#", "%" and blanks are encoded, so an
    // identifier cannot begin the query early: "a b?c" becomes "a%20b%3Fc".
    const QByteArray encoded = QUrl::toPercentEncoding(itemIdentifier, QByteArrayLiteral("!$&'()*+,;=:@/"));
    return QStringLiteral("ical://ekevent/") + utc.toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'")) + u'/' +
           QString::fromLatin1(encoded) + QStringLiteral("?method=showEvent&options=more");
}

QString timeRange(zand::Date start, zand::Date end, const QTimeZone& zone, const QString& locale) {
    const QDateTime from = CalendarDays::toDateTime(start, zone);
    const QDateTime to = CalendarDays::toDateTime(end, zone);
    QString text = LocaleDates::time(from.time(), locale) + QStringLiteral(" – ");
    // The day test uses the same zone as the displayed times, so the two agree: 23:30 to 00:30 in
    // `zone` shows the end with its month and day.
    if (CalendarDays::isMultiDay(start, end, zone))
        text += LocaleDates::monthDayTime(to, locale);
    else
        text += LocaleDates::time(to.time(), locale);
    return text;
}

std::optional<QString> trimmedLocation(const std::optional<QString>& location) {
    if (!location)
        return std::nullopt;
    // Trimmed before the line break is looked for, or a leading break would give an empty first
    // line. "\nRoom 4\nFloor 2" becomes "Room 4\nFloor 2"; the break is then at index 6, which
    // leaves "Room 4". Without a break the whole text is kept.
    const QString trimmed = location->trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    const auto lineEnd = std::find_if(trimmed.cbegin(), trimmed.cend(), [](QChar c) {
        return c == u'\n' || c == u'\r' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator;
    });
    return trimmed.left(lineEnd - trimmed.cbegin());
}

} // namespace kyrozand::CalendarText
