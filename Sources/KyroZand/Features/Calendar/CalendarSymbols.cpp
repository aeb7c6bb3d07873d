/*
 * Draws a map pin and an arrow leaving a box, and registers both by name in the panel's symbol
 * catalogue. The shapes use fixed coordinates, so their size on screen depends on the painter's
 * transform; `install` has to run before a view paints either name.
 */
#include "Features/Calendar/CalendarSymbols.h"

#include <QPainter>
#include <QPainterPath>

#include "Panel/PanelSymbols.h"

namespace kyrozand::CalendarSymbols {

namespace {

// A map pin over the flat ellipse of the place it marks.
void mapPin(QPainter& p, const QPen& stroke, const QColor& color) {
    p.setPen(stroke);
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QRectF(3, 11.5, 10, 3.5));
    QPainterPath pin;
    pin.moveTo(8, 12.5);
    pin.cubicTo(5.5, 9.5, 4.5, 7.5, 4.5, 5.5);
    // Starts at (4.5, 5.5), where the curve before it ended, and runs clockwise over the top to
    // (11.5, 5.5), so no joining line appears.
    pin.arcTo(QRectF(4.5, 2, 7, 7), 180, -180);
    pin.cubicTo(11.5, 7.5, 10.5, 9.5, 8, 12.5);
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    // Cut out of the pin rather than painted over it, so the background shows through.
    QPainterPath hole;
    hole.addEllipse(QPointF(8, 5.5), 1.4, 1.4);
    p.drawPath(pin.subtracted(hole));
}

// A rounded app square with an arrow leaving it at the top right.
void arrowOutOfApp(QPainter& p, const QPen& stroke, const QColor&) {
    p.setPen(stroke);
    p.setBrush(Qt::NoBrush);
    QPainterPath box;
    // The outline stays open from (13.5, 9) round to (7, 2.5), which leaves the top right corner
    // to the arrow.
    box.moveTo(7, 2.5);
    box.lineTo(4.5, 2.5);
    box.quadTo(2.5, 2.5, 2.5, 4.5);
    box.lineTo(2.5, 11.5);
    box.quadTo(2.5, 13.5, 4.5, 13.5);
    box.lineTo(11.5, 13.5);
    box.quadTo(13.5, 13.5, 13.5, 11.5);
    box.lineTo(13.5, 9);
    p.drawPath(box);
    p.drawLine(QPointF(7, 9), QPointF(13.5, 2.5));
    p.drawLine(QPointF(9, 2.5), QPointF(13.5, 2.5));
    p.drawLine(QPointF(13.5, 2.5), QPointF(13.5, 7));
}

} // namespace

void install() {
    PanelSymbols::addDrawings({
        {QStringLiteral("mappin.and.ellipse"), mapPin},
        {QStringLiteral("arrow.up.forward.app"), arrowOutOfApp},
    });
}

} // namespace kyrozand::CalendarSymbols
