/*
 * Draws the to-do symbols as vector paths laid out around the point (8, 8) and registers them by
 * name in the panel's symbol table. Each drawing function takes a painter, a ready-made pen and a
 * colour: outline symbols stroke with the pen, while the disc symbols ignore it and fill with the
 * colour. The disc symbols share discWithMark, which cuts their mark out of the disc, and the
 * check mark path serves both a disc and the seal. Nothing is drawn until the table calls a
 * function, so install has to run before these names are looked up.
 */
#include "Features/Todos/TodoSymbols.h"

#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>

#include <cmath>

#include "Panel/PanelSymbols.h"

namespace kyrozand::TodoSymbols {

namespace {

// A filled disc with `mark` cut out of it, so the background shows through the mark
// as it does in the filled circle symbols.
void discWithMark(QPainter& p, const QColor& color, const QPainterPath& mark, double markWidth = 1.8) {
    QPainterPath disc;
    disc.addEllipse(QPointF(8, 8), 7, 7);
    QPainterPathStroker stroker;
    stroker.setWidth(markWidth);
    stroker.setCapStyle(Qt::RoundCap);
    stroker.setJoinStyle(Qt::RoundJoin);
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    // The mark is an open line with no area of its own, so the stroker first turns it into an
    // outline markWidth wide. Subtracting that outline leaves a real hole in the path, which needs
    // no knowledge of the background colour.
    p.drawPath(disc.subtracted(stroker.createStroke(mark)));
}

// The points are offsets from the centre (8, 8), so scaling shrinks the mark without moving it.
// The low corner lies at (7.1, 10.6) at scale 1 and at (7.28, 10.08) at scale 0.8.
QPainterPath checkMark(double scale = 1) {
    QPainterPath path;
    path.moveTo(8 + (-3.3) * scale, 8 + 0.2 * scale);
    path.lineTo(8 + (-0.9) * scale, 8 + 2.6 * scale);
    path.lineTo(8 + 3.4 * scale, 8 + (-2.4) * scale);
    return path;
}

QPainterPath starPath() {
    QPainterPath path;
    for (int i = 0; i < 10; ++i) {
        // Even steps are the five tips and odd steps the notches between them, 36 degrees apart.
        // Step 0 points straight up because y grows downwards: (8, 8.6 - 6.8) = (8, 1.8).
        const double radius = i % 2 == 0 ? 6.8 : 2.9;
        const double angle = -M_PI / 2 + i * M_PI / 5;
        // The centre sits at 8.6 rather than 8 because a five-pointed star reaches less far down
        // than up. The tips then span from 1.8 to about 14.1, which is nearly even around 8.
        const QPointF point(8 + radius * std::cos(angle), 8.6 + radius * std::sin(angle));
        if (i == 0)
            path.moveTo(point);
        else
            path.lineTo(point);
    }
    path.closeSubpath();
    return path;
}

void checklist(QPainter& p, const QPen& stroke, const QColor&) {
    p.setPen(stroke);
    p.setBrush(Qt::NoBrush);
    // y is the middle of a row, and the tick reaches 1.4 to either side of it: for y = 4 it dips
    // to 5.4 and ends at 2.6, with the text line at 4.
    for (double y : {4.0, 11.0}) {
        QPainterPath tick;
        tick.moveTo(1.8, y);
        tick.lineTo(3.2, y + 1.4);
        tick.lineTo(5.6, y - 1.4);
        p.drawPath(tick);
        p.drawLine(QPointF(8, y), QPointF(14.5, y));
    }
}

void circle(QPainter& p, const QPen& stroke, const QColor&) {
    p.setPen(stroke);
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(8, 8), 6.6, 6.6);
}

void star(QPainter& p, const QPen& stroke, const QColor& color, bool filled) {
    QPen pen = stroke;
    pen.setJoinStyle(Qt::RoundJoin);
    p.setPen(pen);
    // Both variants are stroked with the same pen, so the filled star has exactly the outer size
    // of the hollow one.
    p.setBrush(filled ? QBrush(color) : QBrush(Qt::NoBrush));
    p.drawPath(starPath());
}

void crossDisc(QPainter& p, const QPen&, const QColor& color) {
    QPainterPath cross;
    cross.moveTo(5.4, 5.4);
    cross.lineTo(10.6, 10.6);
    cross.moveTo(10.6, 5.4);
    cross.lineTo(5.4, 10.6);
    discWithMark(p, color, cross);
}

void restoreDisc(QPainter& p, const QPen&, const QColor& color) {
    // An arrow turning back: a hook from the right, ending in a head pointing left.
    QPainterPath arrow;
    arrow.moveTo(6.2, 6.6);
    arrow.lineTo(9.2, 6.6);
    // The arc starts at the top of its box, (9.3, 6.6), and a negative sweep runs clockwise
    // through the right side to the bottom, (9.3, 10.8). The box top must match the y of the line
    // before it, or the hook gets a kink.
    arrow.arcTo(QRectF(7.2, 6.6, 4.2, 4.2), 90, -180);
    arrow.lineTo(6.6, 10.8);
    arrow.moveTo(7.8, 4.9);
    arrow.lineTo(6.0, 6.6);
    arrow.lineTo(7.8, 8.3);
    discWithMark(p, color, arrow, 1.6);
}

void seal(QPainter& p, const QPen& stroke, const QColor&) {
    // A rosette of twelve lobes around a check mark.
    QPainterPath outline;
    const int lobes = 12;
    for (int i = 0; i <= lobes * 8; ++i) {
        // Eight samples per lobe give 96 steps. The radius swings between 6.9 at a lobe's peak
        // (step 0) and 5.7 in the valley (step 4, at 15 degrees), and step 96 comes back to the
        // start.
        const double angle = 2 * M_PI * i / (lobes * 8);
        const double radius = 6.3 + 0.6 * std::cos(lobes * angle);
        const QPointF point(8 + radius * std::cos(angle), 8 + radius * std::sin(angle));
        if (i == 0)
            outline.moveTo(point);
        else
            outline.lineTo(point);
    }
    outline.closeSubpath();
    p.setPen(stroke);
    p.setBrush(Qt::NoBrush);
    p.drawPath(outline);
    p.drawPath(checkMark(0.8));
}

} // namespace

void install() {
    // The table calls a drawing with painter, pen and colour, so lambdas adapt the functions that
    // take something else: star gets its filled flag here, and discWithMark its path.
    PanelSymbols::addDrawings({
        {QStringLiteral("checklist"), checklist},
        {QStringLiteral("circle"), circle},
        {QStringLiteral("checkmark.circle.fill"),
         [](QPainter& p, const QPen&, const QColor& c) { discWithMark(p, c, checkMark()); }},
        {QStringLiteral("star"), [](QPainter& p, const QPen& s, const QColor& c) { star(p, s, c, false); }},
        {QStringLiteral("star.fill"),
         [](QPainter& p, const QPen& s, const QColor& c) { star(p, s, c, true); }},
        {QStringLiteral("xmark.circle.fill"), crossDisc},
        {QStringLiteral("arrow.uturn.backward.circle.fill"), restoreDisc},
        {QStringLiteral("checkmark.seal"), seal},
    });
}

} // namespace kyrozand::TodoSymbols
