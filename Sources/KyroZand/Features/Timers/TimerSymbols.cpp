/*
 * Registers small vector drawings under their symbol names with PanelSymbols. Each drawing gets a
 * painter, a pen and a colour: outlines take the pen at a width of their own, filled shapes switch
 * the pen off and use the colour as brush. The shapes share one grid centred on 8, with their
 * coordinates between 1 and 15 on both axes.
 */
#include "Features/Timers/TimerSymbols.h"

#include <QPainter>
#include <QPainterPath>
#include <QPen>

#include "Panel/PanelSymbols.h"

namespace kyrozand::TimerSymbols {

using PanelSymbols::roundedPen;

void install() {
    PanelSymbols::addDrawings({
        {QStringLiteral("chevron.down"),
         [](QPainter& p, const QPen& s, const QColor&) {
             p.setPen(roundedPen(s, 2.2));
             p.drawPolyline(QPolygonF({{3, 5.5}, {8, 10.5}, {13, 5.5}}));
         }},
        {QStringLiteral("checkmark"),
         [](QPainter& p, const QPen& s, const QColor&) {
             p.setPen(roundedPen(s, 2));
             p.drawPolyline(QPolygonF({{2.5, 8.5}, {6.5, 12.5}, {13.5, 3.5}}));
         }},
        {QStringLiteral("pause.fill"),
         [](QPainter& p, const QPen&, const QColor& c) {
             p.setPen(Qt::NoPen);
             p.setBrush(c);
             // The bars span 3.5 to 6.7 and 9.3 to 12.5, mirrored about x = 8, so moving one means
             // moving the other.
             p.drawRoundedRect(QRectF(3.5, 2, 3.2, 12), 1, 1);
             p.drawRoundedRect(QRectF(9.3, 2, 3.2, 12), 1, 1);
         }},
        // The completion preview and the banner permission row of the settings pane.
        {QStringLiteral("speaker.wave.2.fill"),
         [](QPainter& p, const QPen& s, const QColor& c) {
             p.setPen(Qt::NoPen);
             p.setBrush(c);
             p.drawPolygon(QPolygonF({{1.5, 6}, {4.5, 6}, {8, 2.5}, {8, 13.5}, {4.5, 10}, {1.5, 10}}));
             p.setBrush(Qt::NoBrush);
             p.setPen(roundedPen(s, 1.4));
             // Qt counts arc angles in sixteenths of a degree: each wave starts 60 degrees below
             // the rightward axis and sweeps 120, ending 60 above it.
             p.drawArc(QRectF(6.5, 5, 4, 6), -60 * 16, 120 * 16);
             p.drawArc(QRectF(6, 2.5, 8, 11), -60 * 16, 120 * 16);
         }},
        {QStringLiteral("bell.badge"),
         [](QPainter& p, const QPen& s, const QColor& c) {
             p.setPen(roundedPen(s, 1.4));
             QPainterPath bell;
             // Runs along the rim, up the right side to the top at (8, 3) and down the left,
             // mirrored about x = 8.
             bell.moveTo(3, 12);
             bell.lineTo(13, 12);
             bell.cubicTo(11.5, 10.5, 12, 9, 12, 7);
             bell.cubicTo(12, 4.5, 10.2, 3, 8, 3);
             bell.cubicTo(5.8, 3, 4, 4.5, 4, 7);
             bell.cubicTo(4, 9, 4.5, 10.5, 3, 12);
             p.drawPath(bell);
             p.drawLine(QPointF(6.8, 14), QPointF(9.2, 14));
             p.setPen(Qt::NoPen);
             p.setBrush(c);
             p.drawEllipse(QPointF(12.5, 3.5), 2.3, 2.3);
         }},
        {QStringLiteral("bell.slash"),
         [](QPainter& p, const QPen& s, const QColor&) {
             p.setPen(roundedPen(s, 1.4));
             // A second copy of the bell outline above, so a change of its shape belongs in both.
             QPainterPath bell;
             bell.moveTo(3, 12);
             bell.lineTo(13, 12);
             bell.cubicTo(11.5, 10.5, 12, 9, 12, 7);
             bell.cubicTo(12, 4.5, 10.2, 3, 8, 3);
             bell.cubicTo(5.8, 3, 4, 4.5, 4, 7);
             bell.cubicTo(4, 9, 4.5, 10.5, 3, 12);
             p.drawPath(bell);
             p.drawLine(QPointF(6.8, 14), QPointF(9.2, 14));
             p.drawLine(QPointF(2, 2), QPointF(14, 14));
         }},
    });
}

} // namespace kyrozand::TimerSymbols
