/*
 * Draws thirteen symbols as vector shapes in a box of 16 by 16 units and registers them by name. A
 * drawing gets the painter, a stroke pen and a colour; line work goes through outline(), solid
 * parts use the colour with no pen. The functions share no data, but they leave their last pen and
 * brush on the painter, so a drawing sets both before each kind of part. install() hands the whole
 * table to PanelSymbols in one call.
 */
#include "Settings/SettingsSymbols.h"

#include <QPainter>
#include <QPainterPath>

#include "Panel/PanelSymbols.h"

namespace kyrozand::SettingsSymbols {

namespace {

// The empty brush matters as much as the pen: a brush left from a filled part would fill the next
// ellipse or path instead of only tracing it.
void outline(QPainter& p, const QPen& stroke) {
    p.setPen(stroke);
    p.setBrush(Qt::NoBrush);
}

void gear(QPainter& p, const QPen& stroke, const QColor& color) {
    outline(p, stroke);
    p.drawEllipse(QPointF(8, 8), 4.3, 4.3);
    p.drawEllipse(QPointF(8, 8), 1.7, 1.7);
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    // Six teeth stand 60 degrees apart. A tooth spans 4.2 to 7.2 units from the centre, so its
    // foot overlaps the ring of radius 4.3. save() and restore() keep the turns from adding up:
    // without them the third tooth would lie at 0 + 60 + 120 = 180 degrees instead of 120.
    for (int i = 0; i < 6; ++i) {
        p.save();
        p.translate(8, 8);
        p.rotate(i * 60.0);
        p.drawRect(QRectF(-1.3, -7.2, 2.6, 3));
        p.restore();
    }
}

void paintbrush(QPainter& p, const QPen& stroke, const QColor& color) {
    outline(p, stroke);
    p.drawLine(QPointF(13.5, 2.5), QPointF(7.5, 8.5));
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    // The handle's line crosses the first edge of this shape near (8.3, 7.7) and ends inside it,
    // which joins the two without a gap.
    QPainterPath tip;
    tip.moveTo(7.8, 7.2);
    tip.lineTo(9.2, 8.6);
    tip.cubicTo(9.2, 11, 7, 13.5, 2.5, 13.5);
    tip.cubicTo(4, 12.5, 3.8, 10.5, 5, 9.2);
    tip.closeSubpath();
    p.drawPath(tip);
}

void rectangleGroup(QPainter& p, const QPen& stroke, const QColor&) {
    outline(p, stroke);
    p.drawRoundedRect(QRectF(1.5, 2.5, 13, 5), 1.2, 1.2);
    p.drawRoundedRect(QRectF(1.5, 9, 6, 4.5), 1.2, 1.2);
    p.drawRoundedRect(QRectF(8.5, 9, 6, 4.5), 1.2, 1.2);
}

void boltBadgeClock(QPainter& p, const QPen& stroke, const QColor& color) {
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    QPainterPath bolt;
    bolt.moveTo(7, 1.5);
    bolt.lineTo(2.5, 8.5);
    bolt.lineTo(5.5, 8.5);
    bolt.lineTo(4.5, 14);
    bolt.lineTo(9, 7);
    bolt.lineTo(6, 7);
    bolt.closeSubpath();
    p.drawPath(bolt);
    // The filled bolt left the painter without a pen, so the stroke has to be set again before the
    // clock is drawn.
    outline(p, stroke);
    p.drawEllipse(QPointF(11.5, 11.5), 3.2, 3.2);
    p.drawLine(QPointF(11.5, 11.5), QPointF(11.5, 9.6));
    p.drawLine(QPointF(11.5, 11.5), QPointF(12.9, 11.5));
}

void playCircle(QPainter& p, const QPen& stroke, const QColor& color) {
    outline(p, stroke);
    p.drawEllipse(QPointF(8, 8), 6.3, 6.3);
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    QPainterPath play;
    // The corners average to about x 8.1 and y 8, which puts the triangle's centre of mass on the
    // circle's centre.
    play.moveTo(6.5, 5);
    play.lineTo(11.2, 8);
    play.lineTo(6.5, 11);
    play.closeSubpath();
    p.drawPath(play);
}

void trayFull(QPainter& p, const QPen& stroke, const QColor&) {
    outline(p, stroke);
    p.drawRoundedRect(QRectF(2, 7, 12, 7), 1.8, 1.8);
    // Left open on purpose of the shape: closing it would draw a straight line from (14, 10.5)
    // back to (2, 10.5), across the dip.
    QPainterPath slot;
    slot.moveTo(2, 10.5);
    slot.lineTo(5.5, 10.5);
    slot.lineTo(6.3, 11.8);
    slot.lineTo(9.7, 11.8);
    slot.lineTo(10.5, 10.5);
    slot.lineTo(14, 10.5);
    p.drawPath(slot);
    p.drawLine(QPointF(4, 2.5), QPointF(12, 2.5));
    p.drawLine(QPointF(3, 4.8), QPointF(13, 4.8));
}

void rectangleTopHalf(QPainter& p, const QPen& stroke, const QColor& color) {
    outline(p, stroke);
    p.drawRoundedRect(QRectF(1.5, 3, 13, 10), 2, 2);
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    // The fill ends at 4.7 + 3.3 = 8, the middle of the frame, which runs from 3 to 13.
    p.drawRoundedRect(QRectF(3.2, 4.7, 9.6, 3.3), 0.8, 0.8);
}

void batteryBolt(QPainter& p, const QPen& stroke, const QColor& color) {
    outline(p, stroke);
    p.drawRoundedRect(QRectF(1, 4.5, 12.5, 7), 1.8, 1.8);
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawRoundedRect(QRectF(14.2, 6.6, 1.3, 2.8), 0.5, 0.5);
    p.drawRoundedRect(QRectF(2.6, 6.1, 9.3, 3.8), 0.8, 0.8);
    // The bolt cut out of the full charge.
    p.setCompositionMode(QPainter::CompositionMode_Clear);
    QPainterPath bolt;
    bolt.moveTo(8, 5);
    bolt.lineTo(5.6, 8.3);
    bolt.lineTo(7.3, 8.3);
    bolt.lineTo(6.6, 11);
    bolt.lineTo(9, 7.7);
    bolt.lineTo(7.3, 7.7);
    bolt.closeSubpath();
    p.drawPath(bolt);
    // Clear mode would stay on the painter and make whatever is drawn next erase instead of paint.
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
}

void webCamera(QPainter& p, const QPen& stroke, const QColor& color) {
    outline(p, stroke);
    p.drawEllipse(QPointF(8, 6.5), 4.8, 4.8);
    p.drawLine(QPointF(8, 11.3), QPointF(8, 13.5));
    p.drawLine(QPointF(4.5, 14), QPointF(11.5, 14));
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawEllipse(QPointF(8, 6.5), 1.8, 1.8);
}

void timer(QPainter& p, const QPen& stroke, const QColor&) {
    outline(p, stroke);
    // Qt counts arc angles in sixteenths of a degree, counter-clockwise from three o'clock.
    // Starting at 110 and sweeping 320 leaves a gap from 70 to 110 degrees, centred on the top,
    // where the short upright line stands.
    p.drawArc(QRectF(2, 2.5, 12, 12), 110 * 16, 320 * 16);
    p.drawLine(QPointF(8, 2.5), QPointF(8, 5));
    p.drawLine(QPointF(8, 8.5), QPointF(5.5, 6));
}

void noteText(QPainter& p, const QPen& stroke, const QColor&) {
    outline(p, stroke);
    p.drawRoundedRect(QRectF(2.5, 1.5, 11, 13), 1.8, 1.8);
    for (double y : {5.0, 8.0, 11.0})
        p.drawLine(QPointF(5, y), QPointF(y == 11.0 ? 8.5 : 11, y));
}

void checklist(QPainter& p, const QPen& stroke, const QColor&) {
    outline(p, stroke);
    for (double y : {3.5, 8.0, 12.5}) {
        QPainterPath check;
        check.moveTo(1.5, y);
        check.lineTo(2.8, y + 1.3);
        check.lineTo(5, y - 1.3);
        p.drawPath(check);
        p.drawLine(QPointF(7.5, y), QPointF(14.5, y));
    }
}

void power(QPainter& p, const QPen& stroke, const QColor&) {
    outline(p, stroke);
    // Sweeping 290 degrees from 125 ends at 55, so the gap is 70 degrees wide and centred on the
    // upright stroke.
    p.drawArc(QRectF(2.5, 3, 11, 11), 125 * 16, 290 * 16);
    p.drawLine(QPointF(8, 1.5), QPointF(8, 8));
}

} // namespace

void install() {
    // The functions are local to this file, so a new drawing needs a row here to be reachable.
    PanelSymbols::addDrawings({
        {QStringLiteral("gear"), gear},
        {QStringLiteral("paintbrush"), paintbrush},
        {QStringLiteral("rectangle.3.group"), rectangleGroup},
        {QStringLiteral("bolt.badge.clock"), boltBadgeClock},
        {QStringLiteral("play.circle"), playCircle},
        {QStringLiteral("tray.full"), trayFull},
        {QStringLiteral("rectangle.tophalf.inset.filled"), rectangleTopHalf},
        {QStringLiteral("battery.100.bolt"), batteryBolt},
        {QStringLiteral("web.camera"), webCamera},
        {QStringLiteral("timer"), timer},
        {QStringLiteral("note.text"), noteText},
        {QStringLiteral("checklist"), checklist},
        {QStringLiteral("power"), power},
    });
}

} // namespace kyrozand::SettingsSymbols
