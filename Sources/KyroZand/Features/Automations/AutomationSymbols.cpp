/*
 * Draws seven named symbols with QPainter and hands them to the panel's table of drawings. The
 * coordinates lie in a 16 by 16 square centred on (8, 8), so scaling is left to whoever prepares
 * the painter. Filled symbols cut their mark out of a disc, while outlined ones are stroked with
 * the pen passed in. Each drawing sets pen and brush before it paints and does not put the
 * painter's earlier ones back.
 */
#include "Features/Automations/AutomationSymbols.h"

#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>

#include "Panel/PanelSymbols.h"

namespace kyrozand::AutomationSymbols {

namespace {

// A filled disc with `mark` cut out of it, as the filled circle symbols look.
void discWithMark(QPainter& p, const QColor& color, const QPainterPath& mark, double width = 1.8) {
    QPainterPath disc;
    disc.addEllipse(QPointF(8, 8), 7, 7);
    // An open line has no area to subtract, so the stroker first turns the mark into the outline
    // of a thick stroke. The cut is a real hole that shows the background, so no second colour is
    // needed.
    QPainterPathStroker stroker;
    stroker.setWidth(width);
    stroker.setCapStyle(Qt::RoundCap);
    stroker.setJoinStyle(Qt::RoundJoin);
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawPath(disc.subtracted(stroker.createStroke(mark)));
}

// Open lines for both pause symbols. Cut at width 1.8, they span x 5.3 to 7.1 and 8.9 to 10.7,
// symmetric about 8.
QPainterPath pauseBars() {
    QPainterPath bars;
    bars.moveTo(6.2, 5.2);
    bars.lineTo(6.2, 10.8);
    bars.moveTo(9.8, 5.2);
    bars.lineTo(9.8, 10.8);
    return bars;
}

} // namespace

void install() {
    PanelSymbols::addDrawings({
        {QStringLiteral("checkmark.circle.fill"),
         [](QPainter& p, const QPen&, const QColor& color) {
             QPainterPath tick;
             tick.moveTo(4.7, 8.2);
             tick.lineTo(7.1, 10.6);
             tick.lineTo(11.4, 5.6);
             discWithMark(p, color, tick);
         }},
        {QStringLiteral("exclamationmark.circle.fill"),
         [](QPainter& p, const QPen&, const QColor& color) {
             QPainterPath mark;
             mark.moveTo(8, 4.2);
             mark.lineTo(8, 9.0);
             // A line of only 0.1 becomes a dot through its round caps: at width 1.8 it spans y
             // 10.7 to 12.6, clear of the stem's end at 9.9.
             mark.moveTo(8, 11.6);
             mark.lineTo(8, 11.7);
             discWithMark(p, color, mark);
         }},
        {QStringLiteral("pause.circle.fill"),
         [](QPainter& p, const QPen&, const QColor& color) { discWithMark(p, color, pauseBars()); }},
        {QStringLiteral("pause.circle"),
         [](QPainter& p, const QPen& stroke, const QColor&) {
             p.setPen(stroke);
             p.setBrush(Qt::NoBrush);
             p.drawEllipse(QPointF(8, 8), 6.8, 6.8);
             p.drawPath(pauseBars());
         }},
        {QStringLiteral("stop.circle"),
         [](QPainter& p, const QPen& stroke, const QColor& color) {
             p.setPen(stroke);
             p.setBrush(Qt::NoBrush);
             p.drawEllipse(QPointF(8, 8), 6.8, 6.8);
             p.setPen(Qt::NoPen);
             p.setBrush(color);
             p.drawRoundedRect(QRectF(5.5, 5.5, 5, 5), 0.8, 0.8);
         }},
        {QStringLiteral("arrow.triangle.2.circlepath"),
         [](QPainter& p, const QPen& stroke, const QColor& color) {
             p.setPen(stroke);
             p.setBrush(Qt::NoBrush);
             // Qt counts arc angles in sixteenths of a degree, counterclockwise from three
             // o'clock. The arcs cover 30 to 180 and 210 to 360 degrees, leaving two gaps of 30
             // degrees near the arrowheads.
             p.drawArc(QRectF(2.5, 2.5, 11, 11), 30 * 16, 150 * 16);
             p.drawArc(QRectF(2.5, 2.5, 11, 11), 210 * 16, 150 * 16);
             p.setPen(Qt::NoPen);
             p.setBrush(color);
             p.drawPolygon(QPolygonF({QPointF(12.2, 2.4), QPointF(14.6, 6.6), QPointF(10.0, 6.4)}));
             // The first arrowhead turned half round the centre: each point is 16 minus the
             // other's, as 12.2 becomes 3.8.
             p.drawPolygon(QPolygonF({QPointF(3.8, 13.6), QPointF(1.4, 9.4), QPointF(6.0, 9.6)}));
         }},
        {QStringLiteral("checkmark.shield"),
         [](QPainter& p, const QPen& stroke, const QColor&) {
             p.setPen(stroke);
             p.setBrush(Qt::NoBrush);
             QPainterPath shield;
             shield.moveTo(8, 1.5);
             shield.lineTo(13.5, 3.5);
             shield.cubicTo(13.5, 9.5, 11.5, 12.5, 8, 14.5);
             shield.cubicTo(4.5, 12.5, 2.5, 9.5, 2.5, 3.5);
             shield.closeSubpath();
             p.drawPath(shield);
             QPainterPath tick;
             tick.moveTo(5.4, 8.0);
             tick.lineTo(7.3, 9.9);
             tick.lineTo(10.8, 6.0);
             p.drawPath(tick);
         }},
    });
}

} // namespace kyrozand::AutomationSymbols
