/*
 * Draws the feature's symbols as vector shapes in a box of about 16 by 16 units, and install()
 * hands them to PanelSymbols by name. The drawing functions share one signature so that they fit
 * one table; those that need no outline leave the pen unnamed. Details inside a filled shape are
 * mostly cut out by path subtraction, so the background shows through them instead of a second
 * colour.
 */
#include "Features/SystemEvents/SystemEventsSymbols.h"

#include <QPainter>
#include <QPainterPath>

#include "Panel/PanelSymbols.h"

namespace kyrozand::SystemEventsSymbols {

namespace {

// Each point is scaled first and then shifted, so the offset is in final units. At scale 0.55 and
// offset (2.6, 3.6), the tip (9.5, 0.5) lands on (7.825, 3.875).
QPainterPath boltPath(double scale = 1, QPointF offset = {}) {
    QPainterPath bolt;
    const QPointF points[] = {{9.5, 0.5}, {2.5, 9.2}, {7.3, 9.2}, {6.3, 15.5}, {13.5, 6.6}, {8.7, 6.6}};
    bolt.moveTo(points[0] * scale + offset);
    // The bound is the number of points in the array above and must change with it.
    for (int i = 1; i < 6; ++i)
        bolt.lineTo(points[i] * scale + offset);
    bolt.closeSubpath();
    return bolt;
}

void bolt(QPainter& p, const QPen&, const QColor& color) {
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawPath(boltPath());
}

void headphones(QPainter& p, const QPen& stroke, const QColor& color) {
    p.setPen(stroke);
    p.setBrush(Qt::NoBrush);
    QPainterPath band;
    band.moveTo(2.5, 10);
    // arcTo first joins (2.5, 10) to the arc's start at (2.5, 8) with a straight line. The
    // negative sweep then runs clockwise, over the top, to (13.5, 8).
    band.arcTo(QRectF(2.5, 2.5, 11, 11), 180, -180);
    p.drawPath(band);
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawRoundedRect(QRectF(1.5, 9, 3.5, 5.5), 1.2, 1.2);
    p.drawRoundedRect(QRectF(11, 9, 3.5, 5.5), 1.2, 1.2);
}

void speaker(QPainter& p, const QPen&, const QColor& color) {
    QPainterPath body;
    body.addRoundedRect(QRectF(3.5, 1, 9, 14), 2, 2);
    QPainterPath cones;
    cones.addEllipse(QPointF(8, 10.2), 2.6, 2.6);
    cones.addEllipse(QPointF(8, 4.5), 1.3, 1.3);
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawPath(body.subtracted(cones));
    // Drawn after the cut-out, this dot sits in the larger hole and leaves a ring 1.5 units wide
    // around it.
    p.drawEllipse(QPointF(8, 10.2), 1.1, 1.1);
}

void keyboard(QPainter& p, const QPen&, const QColor& color) {
    QPainterPath body;
    body.addRoundedRect(QRectF(0.5, 3.5, 15, 9), 1.8, 1.8);
    QPainterPath keys;
    // Keys are 1.3 wide at steps of 2.1, so the sixth spans 12.5 to 13.8 and stays inside the
    // body, which ends at 15.5.
    for (int row = 0; row < 2; ++row)
        for (int i = 0; i < 6; ++i)
            keys.addRect(QRectF(2 + i * 2.1, 5 + row * 2.2, 1.3, 1.3));
    keys.addRect(QRectF(4.2, 9.6, 7.6, 1.3));
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawPath(body.subtracted(keys));
}

void mouse(QPainter& p, const QPen&, const QColor& color) {
    QPainterPath body;
    body.addRoundedRect(QRectF(4, 1, 8, 14), 4, 4);
    QPainterPath seam;
    seam.addRect(QRectF(7.6, 2.5, 0.8, 4));
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawPath(body.subtracted(seam));
}

void gamepad(QPainter& p, const QPen&, const QColor& color) {
    QPainterPath body;
    // The outline is symmetric about x = 8: matching x values on the two sides add up to 16, such
    // as 14.5 and 1.5. A change to one side needs its mirror on the other.
    body.moveTo(4.5, 4);
    body.lineTo(11.5, 4);
    body.cubicTo(14.5, 4, 16, 11, 15, 12.8);
    body.cubicTo(14, 14.2, 12, 13, 10.8, 10.8);
    body.lineTo(5.2, 10.8);
    body.cubicTo(4, 13, 2, 14.2, 1, 12.8);
    body.cubicTo(0, 11, 1.5, 4, 4.5, 4);
    body.closeSubpath();
    QPainterPath controls;
    controls.addRect(QRectF(3.5, 6.8, 3.2, 1));
    controls.addRect(QRectF(4.6, 5.7, 1, 3.2));
    controls.addEllipse(QPointF(11.2, 6.4), 0.7, 0.7);
    controls.addEllipse(QPointF(12.4, 7.8), 0.7, 0.7);
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawPath(body.subtracted(controls));
}

void phone(QPainter& p, const QPen& stroke, const QColor& color) {
    p.setPen(stroke);
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(4.5, 1, 7, 14), 1.8, 1.8);
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawRoundedRect(QRectF(6.8, 2.4, 2.4, 0.9), 0.45, 0.45);
}

void watch(QPainter& p, const QPen& stroke, const QColor& color) {
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    // The strap pieces reach 0.2 units past the edges of the case, so no gap shows between them
    // and the outline drawn next.
    p.drawRect(QRectF(5.5, 0.5, 5, 3));
    p.drawRect(QRectF(5.5, 12.5, 5, 3));
    p.setPen(stroke);
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(3.8, 3.3, 8.4, 9.4), 2.2, 2.2);
}

void radiowaves(QPainter& p, const QPen& stroke, const QColor& color) {
    p.setPen(stroke);
    p.setBrush(Qt::NoBrush);
    for (double r : {3.5, 6.2}) {
        const QRectF arc(8 - r, 8 - r, 2 * r, 2 * r);
        // drawArc takes sixteenths of a degree, counted anticlockwise from three o'clock. This arc
        // covers 135 to 225 degrees on the left, and the next covers -45 to 45 on the right.
        p.drawArc(arc, 135 * 16, 90 * 16);
        p.drawArc(arc, -45 * 16, 90 * 16);
    }
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawEllipse(QPointF(8, 8), 1.6, 1.6);
}

void warningTriangle(QPainter& p, const QPen& stroke, const QColor& color) {
    QPainterPath triangle;
    triangle.moveTo(8, 1);
    triangle.lineTo(15.5, 14.5);
    triangle.lineTo(0.5, 14.5);
    triangle.closeSubpath();
    QPainterPath mark;
    mark.addRoundedRect(QRectF(7.2, 5, 1.6, 5.5), 0.8, 0.8);
    mark.addEllipse(QPointF(8, 12.3), 0.95, 0.95);
    // Stroking in the fill colour with round joins softens the corners. The stroke also follows
    // the edge of the cut-out mark, so a wider pen makes the mark thinner.
    p.setPen(QPen(color, stroke.widthF(), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(color);
    p.drawPath(triangle.subtracted(mark));
}

void batteryBolt(QPainter& p, const QPen& stroke, const QColor& color) {
    p.setPen(stroke);
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(0.8, 4.5, 12.5, 7), 2, 2);
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawRoundedRect(QRectF(14, 6.5, 1.5, 3), 0.6, 0.6);
    // The scaled bolt spans y from 3.875 to 12.125 while the fill spans 6 to 10, so the cut runs
    // right through the fill from top to bottom.
    QPainterPath fill;
    fill.addRoundedRect(QRectF(2.3, 6, 9.5, 4), 1, 1);
    p.drawPath(fill.subtracted(boltPath(0.55, QPointF(2.6, 3.6))));
}

} // namespace

void install() {
    // The names are the lookup keys used when painting, so they must match the callers' strings
    // exactly, as in the settings pane's warning symbol.
    PanelSymbols::addDrawings({
        {QStringLiteral("bolt.fill"), bolt},
        {QStringLiteral("headphones"), headphones},
        {QStringLiteral("hifispeaker.fill"), speaker},
        {QStringLiteral("keyboard.fill"), keyboard},
        {QStringLiteral("computermouse.fill"), mouse},
        {QStringLiteral("gamecontroller.fill"), gamepad},
        {QStringLiteral("iphone"), phone},
        {QStringLiteral("applewatch"), watch},
        {QStringLiteral("dot.radiowaves.left.and.right"), radiowaves},
        {QStringLiteral("exclamationmark.triangle.fill"), warningTriangle},
        {QStringLiteral("battery.100.bolt"), batteryBolt},
    });
}

} // namespace kyrozand::SystemEventsSymbols
