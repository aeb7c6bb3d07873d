#include "Features/Todos/TodoText.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPointF>

#include <unicode/locid.h>
#include <unicode/reldatefmt.h>
#include <unicode/unistr.h>

#include <cmath>
#include <memory>

namespace kyrozand::TodoText {

namespace {

double digitWidth(const QFontMetricsF& metrics) {
    double widest = 0;
    for (char c = '0'; c <= '9'; ++c)
        widest = std::max(widest, metrics.horizontalAdvance(QChar(c)));
    return widest;
}

} // namespace

QString summary(int openCount, int doneCount, bool listEmpty) {
    if (listEmpty)
        return {};
    QString text = QStringLiteral("%1 open").arg(openCount);
    if (doneCount >= 1)
        text += QStringLiteral(" \u00B7 %1 done").arg(doneCount);
    return text;
}

QString relative(zand::Date date, zand::Date now) {
    const double seconds = date.secondsSinceReference - now.secondsSinceReference;
    const double magnitude = std::abs(seconds);
    struct Step {
        double length;
        URelativeDateTimeUnit unit;
    };
    static constexpr Step steps[] = {
        {365 * 86400.0, UDAT_REL_UNIT_YEAR}, {30 * 86400.0, UDAT_REL_UNIT_MONTH},
        {7 * 86400.0, UDAT_REL_UNIT_WEEK},   {86400.0, UDAT_REL_UNIT_DAY},
        {3600.0, UDAT_REL_UNIT_HOUR},        {60.0, UDAT_REL_UNIT_MINUTE},
    };
    double value = std::trunc(seconds);
    URelativeDateTimeUnit unit = UDAT_REL_UNIT_SECOND;
    for (const Step& step : steps) {
        if (magnitude >= step.length) {
            value = std::trunc(seconds / step.length);
            unit = step.unit;
            break;
        }
    }
    // The formatter is costly to make and the rows are drawn often: one per thread.
    thread_local std::unique_ptr<icu::RelativeDateTimeFormatter> formatter =
        []() -> std::unique_ptr<icu::RelativeDateTimeFormatter> {
        UErrorCode status = U_ZERO_ERROR;
        auto made = std::make_unique<icu::RelativeDateTimeFormatter>(
            icu::Locale::getDefault(), nullptr, UDAT_STYLE_LONG, UDISPCTX_CAPITALIZATION_NONE, status);
        if (U_FAILURE(status))
            return nullptr;
        return made;
    }();
    if (!formatter)
        return {};
    icu::UnicodeString out;
    UErrorCode status = U_ZERO_ERROR;
    formatter->format(value, unit, out, status);
    if (U_FAILURE(status))
        return {};
    return QString(reinterpret_cast<const QChar*>(out.getBuffer()), out.length());
}

double tabularWidth(const QString& text, const QFont& font) {
    const QFontMetricsF metrics(font);
    const double cell = digitWidth(metrics);
    double width = 0;
    for (QChar c : text)
        width += c.isDigit() ? cell : metrics.horizontalAdvance(c);
    return width;
}

void drawTabular(QPainter& painter, const QString& text, const QPointF& origin) {
    const QFontMetricsF metrics(painter.font());
    const double cell = digitWidth(metrics);
    double x = origin.x();
    for (QChar c : text) {
        const double advance = metrics.horizontalAdvance(c);
        if (c.isDigit()) {
            painter.drawText(QPointF(x + (cell - advance) / 2, origin.y()), QString(c));
            x += cell;
        } else {
            painter.drawText(QPointF(x, origin.y()), QString(c));
            x += advance;
        }
    }
}

} // namespace kyrozand::TodoText
