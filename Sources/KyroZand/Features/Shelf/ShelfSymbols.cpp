/*
 * Draws a set of line-art symbols with QPainter, in coordinates that lie within a square of 16
 * units. The drawing functions take the painter, a pen and a colour, so that they fit one table,
 * and they set the pen and brush they need themselves instead of relying on what the painter held.
 * `add` hands that table, keyed by symbol name, to the panel's symbols; until it has run, these
 * drawings are not registered there.
 */
#include "Features/Shelf/ShelfSymbols.h"

#include <QPainter>
#include <QPainterPath>

#include "Panel/PanelSymbols.h"

namespace kyrozand::ShelfSymbols {

namespace {

// Uses the pen and brush the caller has set. The outline cuts the top right corner from (9.5, 1.5)
// to (12.5, 4.5), and the polyline adds the two inner edges that make the cut look like a folded
// corner.
void page(QPainter& p) {
    QPainterPath path;
    path.moveTo(3.5, 1.5);
    path.lineTo(9.5, 1.5);
    path.lineTo(12.5, 4.5);
    path.lineTo(12.5, 14.5);
    path.lineTo(3.5, 14.5);
    path.closeSubpath();
    p.drawPath(path);
    p.drawPolyline(QPolygonF({QPointF(9.5, 1.5), QPointF(9.5, 4.5), QPointF(12.5, 4.5)}));
}

void doc(QPainter& p, const QPen& stroke, const QColor&) {
    p.setPen(stroke);
    p.setBrush(Qt::NoBrush);
    page(p);
}

void link(QPainter& p, const QPen& stroke, const QColor&) {
    p.setPen(stroke);
    p.setBrush(Qt::NoBrush);
    // The rotation must not outlive this symbol, so the transform is saved and restored around it.
    p.save();
    p.translate(8, 8);
    p.rotate(-45);
    // The radius of 2.5 is half the height of 5, which rounds the ends fully. The two links span
    // -7 to 0.5 and -0.5 to 7, so they overlap by one unit at the centre.
    p.drawRoundedRect(QRectF(-7, -2.5, 7.5, 5), 2.5, 2.5);
    p.drawRoundedRect(QRectF(-0.5, -2.5, 7.5, 5), 2.5, 2.5);
    p.restore();
}

void textAlignLeft(QPainter& p, const QPen& stroke, const QColor&) {
    p.setPen(stroke);
    const double widths[] = {12, 8, 12, 7};
    for (int i = 0; i < 4; ++i)
        p.drawLine(QPointF(2, 3.5 + 3 * i), QPointF(2 + widths[i], 3.5 + 3 * i));
}

void stackUp(QPainter& p, const QPen& stroke, const QColor& color) {
    p.setPen(stroke);
    const auto layer = [&](double top, bool filled) {
        QPainterPath path;
        path.moveTo(8, top);
        path.lineTo(14.5, top + 3);
        path.lineTo(8, top + 6);
        path.lineTo(1.5, top + 3);
        path.closeSubpath();
        p.setBrush(filled ? QBrush(color) : QBrush(Qt::NoBrush));
        p.drawPath(path);
    };
    // The layers lie 3 units apart and are 6 high, so each covers half the height of its
    // neighbour: 8.5 to 14.5, 5.5 to 11.5 and 2.5 to 8.5.
    layer(8.5, false);
    layer(5.5, false);
    layer(2.5, false);
}

void docOnClipboard(QPainter& p, const QPen& stroke, const QColor&) {
    p.setPen(stroke);
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(2.5, 2.5, 11, 12), 1.5, 1.5);
    p.drawRoundedRect(QRectF(5.5, 1, 5, 3), 1, 1);
    p.drawLine(QPointF(5, 8), QPointF(11, 8));
    p.drawLine(QPointF(5, 11), QPointF(9, 11));
}

void trash(QPainter& p, const QPen& stroke, const QColor&) {
    p.setPen(stroke);
    p.setBrush(Qt::NoBrush);
    p.drawLine(QPointF(2, 4), QPointF(14, 4));
    p.drawLine(QPointF(6, 4), QPointF(6.5, 2));
    p.drawLine(QPointF(6.5, 2), QPointF(9.5, 2));
    p.drawLine(QPointF(9.5, 2), QPointF(10, 4));
    // Left open at the top, where the lid's line at height 4 already runs.
    QPainterPath can;
    can.moveTo(3.5, 4);
    can.lineTo(4.5, 14.5);
    can.lineTo(11.5, 14.5);
    can.lineTo(12.5, 4);
    p.drawPath(can);
}

void trayAndArrowDown(QPainter& p, const QPen& stroke, const QColor&) {
    p.setPen(stroke);
    p.setBrush(Qt::NoBrush);
    QPainterPath tray;
    tray.moveTo(1.5, 9);
    tray.lineTo(1.5, 14);
    tray.lineTo(14.5, 14);
    tray.lineTo(14.5, 9);
    // A second subpath from the same corner: the rim with its dip down to 11, below the arrow's
    // tip at 8.
    tray.moveTo(1.5, 9);
    tray.lineTo(5, 9);
    tray.lineTo(6, 11);
    tray.lineTo(10, 11);
    tray.lineTo(11, 9);
    tray.lineTo(14.5, 9);
    p.drawPath(tray);
    p.drawLine(QPointF(8, 1.5), QPointF(8, 8));
    p.drawPolyline(QPolygonF({QPointF(5.5, 5.5), QPointF(8, 8), QPointF(10.5, 5.5)}));
}

} // namespace

void add() {
    PanelSymbols::addDrawings({
        {QStringLiteral("doc"), doc},
        {QStringLiteral("link"), link},
        {QStringLiteral("text.alignleft"), textAlignLeft},
        {QStringLiteral("square.stack.3d.up"), stackUp},
        {QStringLiteral("doc.on.clipboard"), docOnClipboard},
        {QStringLiteral("trash"), trash},
        {QStringLiteral("tray.and.arrow.down"), trayAndArrowDown},
    });
}

} // namespace kyrozand::ShelfSymbols
