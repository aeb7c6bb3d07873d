/*
 * Builds the short texts of the to-do views and measures and draws numbers with digits of equal
 * width. tabularWidth and drawTabular add up the same cells, so a caller can size a box with one
 * and fill it with the other, provided both use the same font.
 */
#include "Features/Todos/TodoText.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPointF>

#include <algorithm>

#include "Support/LocaleDates.h"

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
    // The difference is negative for a date before now, so the sign carries past or future.
    return LocaleDates::spelledOut(date.secondsSinceReference - now.secondsSinceReference);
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
            // Half the spare room goes on each side: a digit 5 wide in a cell of 8 starts 1.5
            // further right. Other characters keep their own advance.
            painter.drawText(QPointF(x + (cell - advance) / 2, origin.y()), QString(c));
            x += cell;
        } else {
            painter.drawText(QPointF(x, origin.y()), QString(c));
            x += advance;
        }
    }
}

} // namespace kyrozand::TodoText
