/*
 * Registers the player card's symbols with PanelSymbols as named drawing functions. Each one sets
 * the pen and brush it needs before drawing and builds its shape from coordinates between 0 and
 * 16, mostly out of the shared triangle and fill helpers.
 */
#include "Features/Media/MediaSymbols.h"

#include <QPainter>
#include <QPainterPath>
#include <QPen>

#include "Panel/PanelSymbols.h"

namespace kyrozand::MediaSymbols {
namespace {

using PanelSymbols::roundedPen;

// Switches the painter to solid shapes without an outline. The pen stays off afterwards, so a
// drawing that goes on to stroke lines must set one again.
void fill(QPainter& p, const QColor& c) {
    p.setPen(Qt::NoPen);
    p.setBrush(c);
}

// The tip lies halfway between top and bottom, so an arrowhead meets its line when the two average
// to the line's y.
void triangle(QPainter& p, double left, double right, double top, double bottom, bool pointingRight) {
    const double middle = (top + bottom) / 2;
    if (pointingRight)
        p.drawPolygon(QPolygonF({{left, top}, {right, middle}, {left, bottom}}));
    else
        p.drawPolygon(QPolygonF({{right, top}, {left, middle}, {right, bottom}}));
}

// Two arrows chasing each other round a rounded loop.
void repeatLoop(QPainter& p, const QPen& s, const QColor& c) {
    p.setPen(roundedPen(s, 1.5));
    p.setBrush(Qt::NoBrush);
    QPainterPath top;
    top.moveTo(2.5, 8.5);
    top.lineTo(2.5, 6.5);
    top.quadTo(2.5, 4.5, 4.5, 4.5);
    top.lineTo(12, 4.5);
    p.drawPath(top);
    QPainterPath bottom;
    bottom.moveTo(13.5, 7.5);
    bottom.lineTo(13.5, 9.5);
    bottom.quadTo(13.5, 11.5, 11.5, 11.5);
    bottom.lineTo(4, 11.5);
    p.drawPath(bottom);
    fill(p, c);
    // The head spans 2.3 to 6.7, which centres it on the upper line at y 4.5. Its base at x 11
    // overlaps the line's end at 12, leaving no gap; the lower head mirrors this with its base at
    // 5 and the line ending at 4.
    triangle(p, 11, 14.5, 2.3, 6.7, true);
    triangle(p, 1.5, 5, 9.3, 13.7, false);
}

} // namespace

void install() {
    PanelSymbols::addDrawings({
        {QStringLiteral("play.fill"),
         [](QPainter& p, const QPen&, const QColor& c) {
             fill(p, c);
             triangle(p, 3.5, 13.5, 2, 14, true);
         }},
        {QStringLiteral("pause.fill"),
         [](QPainter& p, const QPen&, const QColor& c) {
             fill(p, c);
             // The bars run from 3.5 to 6.7 and from 9.3 to 12.5, so the pair is centred on x 8.
             p.drawRoundedRect(QRectF(3.5, 2, 3.2, 12), 1, 1);
             p.drawRoundedRect(QRectF(9.3, 2, 3.2, 12), 1, 1);
         }},
        {QStringLiteral("forward.fill"),
         [](QPainter& p, const QPen&, const QColor& c) {
             fill(p, c);
             triangle(p, 0.5, 8, 3.5, 12.5, true);
             triangle(p, 8, 15.5, 3.5, 12.5, true);
         }},
        {QStringLiteral("backward.fill"),
         [](QPainter& p, const QPen&, const QColor& c) {
             fill(p, c);
             triangle(p, 8, 15.5, 3.5, 12.5, false);
             triangle(p, 0.5, 8, 3.5, 12.5, false);
         }},
        {QStringLiteral("shuffle"),
         [](QPainter& p, const QPen& s, const QColor& c) {
             p.setPen(roundedPen(s, 1.5));
             p.setBrush(Qt::NoBrush);
             QPainterPath one;
             one.moveTo(1.5, 4.5);
             one.lineTo(4.5, 4.5);
             // Both control points sit at x 8, level with their own ends, so the curve leaves and
             // arrives horizontally. The second path is its mirror image, and the two cross at (8,
             // 8).
             one.cubicTo(8, 4.5, 8, 11.5, 11.5, 11.5);
             one.lineTo(12.5, 11.5);
             p.drawPath(one);
             QPainterPath two;
             two.moveTo(1.5, 11.5);
             two.lineTo(4.5, 11.5);
             two.cubicTo(8, 11.5, 8, 4.5, 11.5, 4.5);
             two.lineTo(12.5, 4.5);
             p.drawPath(two);
             fill(p, c);
             triangle(p, 12, 15, 2.3, 6.7, true);
             triangle(p, 12, 15, 9.3, 13.7, true);
         }},
        {QStringLiteral("repeat"), repeatLoop},
        {QStringLiteral("repeat.1"),
         [](QPainter& p, const QPen& s, const QColor& c) {
             repeatLoop(p, s, c);
             // repeatLoop ends with the pen switched off, so the digit needs its own.
             p.setPen(roundedPen(s, 1.3));
             p.drawPolyline(QPolygonF({{7, 7.2}, {8.2, 6.4}, {8.2, 9.8}}));
         }},
        {QStringLiteral("speaker.fill"),
         [](QPainter& p, const QPen&, const QColor& c) {
             fill(p, c);
             p.drawPolygon(QPolygonF({{3, 6}, {6, 6}, {10, 2.5}, {10, 13.5}, {6, 10}, {3, 10}}));
         }},
        {QStringLiteral("speaker.wave.3.fill"),
         [](QPainter& p, const QPen& s, const QColor& c) {
             fill(p, c);
             p.drawPolygon(QPolygonF({{0.5, 6}, {3, 6}, {6.5, 2.5}, {6.5, 13.5}, {3, 10}, {0.5, 10}}));
             p.setBrush(Qt::NoBrush);
             p.setPen(roundedPen(s, 1.3));
             // Qt counts arc angles in sixteenths of a degree: starting at -60 and spanning 120
             // opens each wave to the right. All three ellipses are centred on y 8, with right
             // edges at 9, 12 and 15.
             p.drawArc(QRectF(5.5, 5.5, 3.5, 5), -60 * 16, 120 * 16);
             p.drawArc(QRectF(5, 3.5, 7, 9), -60 * 16, 120 * 16);
             p.drawArc(QRectF(4.5, 1.5, 10.5, 13), -60 * 16, 120 * 16);
         }},
        {QStringLiteral("play.slash"),
         [](QPainter& p, const QPen& s, const QColor& c) {
             fill(p, c);
             triangle(p, 4, 13.5, 2.5, 13.5, true);
             QPen cut = roundedPen(s, 1.6);
             p.setPen(cut);
             p.drawLine(QPointF(2, 2), QPointF(14, 14));
         }},
    });
}

} // namespace kyrozand::MediaSymbols
