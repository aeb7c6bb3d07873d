#include "Features/Notes/NotesRelativeDate.h"

#include <QLocale>

#include <cmath>
#include <memory>

#include <unicode/locid.h>
#include <unicode/reldatefmt.h>
#include <unicode/unistr.h>

namespace kyrozand::NotesRelativeDate {

namespace {

constexpr double kMinute = 60;
constexpr double kHour = 60 * kMinute;
constexpr double kDay = 24 * kHour;
constexpr double kWeek = 7 * kDay;
constexpr double kMonth = 30 * kDay;
constexpr double kYear = 365 * kDay;

// Made at the first date that needs it, then kept: the row of every note and the
// editor header call it on each redraw.
icu::RelativeDateTimeFormatter* formatter() {
    static const std::unique_ptr<icu::RelativeDateTimeFormatter> instance = [] {
        UErrorCode status = U_ZERO_ERROR;
        const icu::Locale locale(QLocale::system().name().toUtf8().constData());
        auto made = std::make_unique<icu::RelativeDateTimeFormatter>(locale, nullptr, UDAT_STYLE_SHORT,
                                                                     UDISPCTX_CAPITALIZATION_NONE, status);
        if (U_FAILURE(status)) {
            status = U_ZERO_ERROR;
            made = std::make_unique<icu::RelativeDateTimeFormatter>(
                icu::Locale::getRoot(), nullptr, UDAT_STYLE_SHORT, UDISPCTX_CAPITALIZATION_NONE, status);
            if (U_FAILURE(status))
                made.reset();
        }
        return made;
    }();
    return instance.get();
}

} // namespace

QString string(const zand::Date& date) {
    return string(date, zand::Date::now());
}

QString string(const zand::Date& date, const zand::Date& now) {
    const double seconds = now.secondsSinceReference - date.secondsSinceReference;
    if (!(seconds >= kMinute))
        return QStringLiteral("just now");
    struct Step {
        double length;
        URelativeDateTimeUnit unit;
    };
    static constexpr Step steps[] = {{kYear, UDAT_REL_UNIT_YEAR}, {kMonth, UDAT_REL_UNIT_MONTH},
                                     {kWeek, UDAT_REL_UNIT_WEEK}, {kDay, UDAT_REL_UNIT_DAY},
                                     {kHour, UDAT_REL_UNIT_HOUR}, {kMinute, UDAT_REL_UNIT_MINUTE}};
    for (const Step& step : steps) {
        if (seconds < step.length)
            continue;
        const double count = std::floor(seconds / step.length);
        icu::RelativeDateTimeFormatter* format = formatter();
        if (format == nullptr)
            break;
        icu::UnicodeString text;
        UErrorCode status = U_ZERO_ERROR;
        format->formatNumeric(-count, step.unit, text, status);
        if (U_FAILURE(status))
            break;
        return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
    }
    return QStringLiteral("just now");
}

} // namespace kyrozand::NotesRelativeDate
