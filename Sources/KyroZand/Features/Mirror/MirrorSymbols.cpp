/*
 * Draws the mirror's icons as line art and registers them by name in the panel's symbol catalogue.
 * The shapes use fixed coordinates between 1.5 and 14.5, and the stroke comes from the caller.
 * MirrorView asks for these names, so a renamed entry has to be changed there too.
 */
#include "Features/Mirror/MirrorSymbols.h"

#include "Panel/PanelSymbols.h"

#include <QPainter>
#include <QPainterPath>

namespace kyrozand {
namespace {

// A video camera: a rounded body with the lens cone on its right.
void videoCamera(QPainter& p, const QPen& stroke, const QColor& color, bool filled) {
    p.setPen(stroke);
    p.setBrush(filled ? QBrush(color) : QBrush(Qt::NoBrush));
    p.drawRoundedRect(QRectF(1.5, 4.5, 9.5, 7), 1.8, 1.8);
    // The cone starts at x 11, the right edge of the body (1.5 + 9.5), so the two shapes meet
    // without a gap.
    QPainterPath cone;
    cone.moveTo(11, 7);
    cone.lineTo(14.5, 5);
    cone.lineTo(14.5, 11);
    cone.lineTo(11, 9);
    cone.closeSubpath();
    p.drawPath(cone);
}

// The outlined camera goes down first so that the diagonal lies on top of it.
void videoSlash(QPainter& p, const QPen& stroke, const QColor& color) {
    videoCamera(p, stroke, color, false);
    p.setPen(stroke);
    p.drawLine(QPointF(2, 2), QPointF(14, 14));
}

void stillCamera(QPainter& p, const QPen& stroke, const QColor&) {
    p.setPen(stroke);
    p.setBrush(Qt::NoBrush);
    QPainterPath body;
    body.addRoundedRect(QRectF(1.5, 4.5, 13, 9), 2, 2);
    p.drawPath(body);
    // Three separate lines form the viewfinder hump, left open below because the body's top edge
    // at y 4.5 closes it.
    p.drawLine(QPointF(5.5, 4.5), QPointF(6.5, 2.5));
    p.drawLine(QPointF(6.5, 2.5), QPointF(9.5, 2.5));
    p.drawLine(QPointF(9.5, 2.5), QPointF(10.5, 4.5));
    p.drawEllipse(QPointF(8, 9), 2.6, 2.6);
}

void leftRightArrow(QPainter& p, const QPen& stroke, const QColor&) {
    QPen pen = stroke;
    pen.setWidthF(stroke.widthF() * 1.2);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawLine(QPointF(2, 8), QPointF(14, 8));
    QPainterPath heads;
    heads.moveTo(5, 5);
    heads.lineTo(2, 8);
    heads.lineTo(5, 11);
    // A second moveTo starts a new subpath, which keeps the two arrowheads from being joined by a
    // line.
    heads.moveTo(11, 5);
    heads.lineTo(14, 8);
    heads.lineTo(11, 11);
    p.drawPath(heads);
}

void chevronDown(QPainter& p, const QPen& stroke, const QColor&) {
    QPen pen = stroke;
    pen.setWidthF(stroke.widthF() * 1.3);
    p.setPen(pen);
    // Without clearing the brush, a brush left on the painter would fill the open path as a
    // triangle.
    p.setBrush(Qt::NoBrush);
    QPainterPath path;
    path.moveTo(3, 5.5);
    path.lineTo(8, 10.5);
    path.lineTo(13, 5.5);
    p.drawPath(path);
}

} // namespace

void addMirrorSymbols() {
    // The two video entries are wrapped in lambdas to fix the fill flag; the other functions
    // already have the signature the catalogue takes.
    PanelSymbols::addDrawings({
        {QStringLiteral("video"), [](QPainter& p, const QPen& s, const QColor& c) { videoCamera(p, s, c, false); }},
        {QStringLiteral("video.fill"), [](QPainter& p, const QPen& s, const QColor& c) { videoCamera(p, s, c, true); }},
        {QStringLiteral("video.slash"), videoSlash},
        {QStringLiteral("camera"), stillCamera},
        {QStringLiteral("arrow.left.and.right"), leftRightArrow},
        {QStringLiteral("chevron.down"), chevronDown},
    });
}

} // namespace kyrozand
