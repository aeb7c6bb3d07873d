#include "Features/Todos/TodoRowPainting.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>

namespace kyrozand::TodoRowPainting {

void drawTitle(QPainter& painter, const QRectF& rect, const QString& title, const QFont& font,
               const QColor& color, const QColor& strike) {
    if (rect.width() <= 0)
        return;
    const QFontMetricsF metrics(font);
    // Line breaks never reach the list from the store, but a file edited by hand may
    // hold them: the title stays on one line whatever it holds.
    QString line = title;
    line.replace(QChar('\n'), QChar(' ')).replace(QChar('\r'), QChar(' ')).replace(QChar(0x2028), QChar(' '));
    // Eliding a very long title measures all of it: only what could ever show is kept.
    const int room = static_cast<int>(rect.width() / std::max(1.0, metrics.averageCharWidth() / 4)) + 8;
    if (line.size() > room)
        line = line.left(room) + QChar(0x2026);
    const QString shown = metrics.elidedText(line, Qt::ElideRight, rect.width());
    painter.save();
    painter.setFont(font);
    painter.setPen(color);
    const double baseline = rect.center().y() + (metrics.ascent() - metrics.descent()) / 2;
    painter.drawText(QPointF(rect.left(), baseline), shown);
    if (strike.alphaF() > 0) {
        const double width = metrics.horizontalAdvance(shown);
        const double y = rect.center().y() + 0.5;
        painter.setPen(QPen(strike, 1));
        painter.drawLine(QPointF(rect.left(), y), QPointF(rect.left() + width, y));
    }
    painter.restore();
}

void drawTint(QPainter& painter, const QRectF& rect, const QColor& color) {
    if (color.alphaF() <= 0)
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawRoundedRect(rect, 8, 8);
    painter.restore();
}

} // namespace kyrozand::TodoRowPainting
