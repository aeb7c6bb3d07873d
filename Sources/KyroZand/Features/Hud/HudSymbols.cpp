/*
 * Draws the HUD's speaker and sun icons as vector shapes with QPainter. install() registers one
 * lambda per symbol name, and body(), speaker() and sun() hold the shapes these share. The names
 * are the link to hudSymbolName(), which returns them as plain strings, so renaming one means
 * changing both places. The coordinates fit a square of about 16 units with its centre at (8, 8).
 */
#include "Features/Hud/HudSymbols.h"

#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include <cmath>

#include "Panel/PanelSymbols.h"

namespace kyrozand::HudSymbols {
namespace {

using PanelSymbols::roundedPen;

// Leaves the painter without a pen, so a caller that draws strokes afterwards must set one again.
void body(QPainter& p, const QColor& c) {
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawPolygon(QPolygonF({{0.8, 6}, {3.8, 6}, {7.3, 2.5}, {7.3, 13.5}, {3.8, 10}, {0.8, 10}}));
}

// `waves` arcs spreading from the speaker's mouth.
void speaker(QPainter& p, const QPen& s, const QColor& c, int waves) {
    body(p, c);
    p.setBrush(Qt::NoBrush);
    p.setPen(roundedPen(s, 1.3));
    for (int i = 0; i < waves; ++i) {
        // The radii grow from 2.2 to 4.5 and 6.8. Qt counts angles in sixteenths of a degree, so
        // each arc spans 110 degrees, centred on the direction pointing right.
        const double radius = 2.2 + 2.3 * i;
        p.drawArc(QRectF(7.6 - radius, 8 - radius, 2 * radius, 2 * radius), -55 * 16, 110 * 16);
    }
}

void sun(QPainter& p, const QPen& s, const QColor& c, double rayLength) {
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawEllipse(QPointF(8, 8), 3.2, 3.2);
    p.setPen(roundedPen(s, 1.4));
    // Eight rays, 45 degrees apart, start 5 units from the centre, clear of the disc's radius of
    // 3.2; a length of 2 ends them at 7.
    for (int i = 0; i < 8; ++i) {
        const double angle = i * M_PI / 4;
        const QPointF direction(std::cos(angle), std::sin(angle));
        p.drawLine(QPointF(8, 8) + direction * 5, QPointF(8, 8) + direction * (5 + rayLength));
    }
}

} // namespace

void install() {
    PanelSymbols::addDrawings({
        {QStringLiteral("speaker.fill"),
         [](QPainter& p, const QPen& s, const QColor& c) { speaker(p, s, c, 0); }},
        {QStringLiteral("speaker.wave.1.fill"),
         [](QPainter& p, const QPen& s, const QColor& c) { speaker(p, s, c, 1); }},
        {QStringLiteral("speaker.wave.2.fill"),
         [](QPainter& p, const QPen& s, const QColor& c) { speaker(p, s, c, 2); }},
        {QStringLiteral("speaker.wave.3.fill"),
         [](QPainter& p, const QPen& s, const QColor& c) { speaker(p, s, c, 3); }},
        {QStringLiteral("speaker.slash.fill"),
         [](QPainter& p, const QPen& s, const QColor& c) {
             // Mute is shown as two strokes that cross at (12, 8), to the right of the body.
             body(p, c);
             p.setPen(roundedPen(s, 1.4));
             p.drawLine(QPointF(9.5, 5.5), QPointF(14.5, 10.5));
             p.drawLine(QPointF(14.5, 5.5), QPointF(9.5, 10.5));
         }},
        {QStringLiteral("sun.min.fill"),
         [](QPainter& p, const QPen& s, const QColor& c) { sun(p, s, c, 0.6); }},
        {QStringLiteral("sun.max.fill"),
         [](QPainter& p, const QPen& s, const QColor& c) { sun(p, s, c, 2); }},
        {QStringLiteral("sun.max.trianglebadge.exclamationmark"),
         [](QPainter& p, const QPen& s, const QColor& c) {
             // The sun moves up and left to make room for the badge in the corner.
             p.save();
             p.translate(-1.5, -1.5);
             p.scale(0.8, 0.8);
             sun(p, s, c, 1.6);
             p.restore();
             QPainterPath badge;
             badge.moveTo(12, 8.2);
             badge.lineTo(16, 15.6);
             badge.lineTo(8, 15.6);
             badge.closeSubpath();
             QPainterPath mark;
             mark.addRoundedRect(QRectF(11.45, 10.4, 1.1, 2.9), 0.55, 0.55);
             mark.addEllipse(QPointF(12, 14.4), 0.6, 0.6);
             p.setPen(Qt::NoPen);
             p.setBrush(c);
             // Cutting the mark out lets the background show through; painted in the same colour
             // it would vanish in the triangle.
             p.drawPath(badge.subtracted(mark));
         }},
    });
}

} // namespace kyrozand::HudSymbols
