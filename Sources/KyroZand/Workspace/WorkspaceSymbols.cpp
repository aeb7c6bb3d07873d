/*
 * Draws workspace symbols by name on a 16 by 16 grid. `paint` looks the name up in a table of
 * drawing functions, fits the grid to the box by moving and scaling the painter, and calls the
 * entry with a ready pen; names the table lacks go to the panel's symbols. Pen and brush carry
 * over from one shape to the next, so each drawing function sets what its shapes need and leaves
 * it to `paint` to restore the painter.
 */
#include "Workspace/WorkspaceSymbols.h"

#include <QHash>
#include <QPainter>
#include <QPainterPath>

#include <functional>

#include "Panel/PanelSymbols.h"

namespace kyrozand::WorkspaceSymbols {

namespace {

// On the panel symbols' 16 by 16 grid; `stroke` is the pen for outlines.
using Drawing = std::function<void(QPainter& p, const QPen& stroke, const QColor& color)>;

// The outline runs clockwise from the top left. Arc angles count anticlockwise from three o'clock,
// so a sweep of -180 turns clockwise: the first arc goes from (6, 4) over the top to (9, 4), the
// second from (12.5, 8) out to x 14 and back to (12.5, 11). Both knobs therefore bulge outwards.
QPainterPath puzzlePath() {
    QPainterPath piece;
    piece.moveTo(2.5, 5);
    piece.lineTo(6, 5);
    piece.arcTo(QRectF(6, 2.5, 3, 3), 180, -180);
    piece.lineTo(12.5, 5);
    piece.lineTo(12.5, 8);
    piece.arcTo(QRectF(11, 8, 3, 3), 90, -180);
    piece.lineTo(12.5, 13.5);
    piece.lineTo(2.5, 13.5);
    piece.closeSubpath();
    return piece;
}

void puzzleFilled(QPainter& p, const QPen& stroke, const QColor& color) {
    p.setPen(stroke);
    p.setBrush(color);
    p.drawPath(puzzlePath());
}

void musicNote(QPainter& p, const QPen& stroke, const QColor& color) {
    p.setPen(stroke);
    p.drawLine(QPointF(11, 2.5), QPointF(11, 11.5));
    p.drawLine(QPointF(11, 2.5), QPointF(13.5, 4));
    // The head is filled without a pen, so it keeps its exact radii; it reaches x 11.2 and so
    // overlaps the foot of the stem at x 11.
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawEllipse(QPointF(8.6, 11.8), 2.6, 2.1);
}

void calendar(QPainter& p, const QPen& stroke, const QColor& color) {
    p.setPen(stroke);
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(2, 3, 12, 11), 2, 2);
    p.drawLine(QPointF(2, 6.5), QPointF(14, 6.5));
    p.drawLine(QPointF(5.5, 1.8), QPointF(5.5, 4));
    p.drawLine(QPointF(10.5, 1.8), QPointF(10.5, 4));
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    // Six dots in three columns and two rows, between the header line at y 6.5 and the frame's
    // lower edge at y 14.
    for (double x : {5.0, 8.0, 11.0})
        for (double y : {9.0, 11.5})
            p.drawEllipse(QPointF(x, y), 0.8, 0.8);
}

void playRectangle(QPainter& p, const QPen& stroke, const QColor& color) {
    p.setPen(stroke);
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(1.5, 3, 13, 10), 2, 2);
    QPainterPath play;
    play.moveTo(6.5, 5.5);
    play.lineTo(10.5, 8);
    play.lineTo(6.5, 10.5);
    play.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawPath(play);
}

void connectedApps(QPainter& p, const QPen& stroke, const QColor& color) {
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawRoundedRect(QRectF(2, 1.5, 6, 6), 1.5, 1.5);
    p.drawRoundedRect(QRectF(8, 8.5, 6, 6), 1.5, 1.5);
    p.setPen(stroke);
    // The link is an open path, and a brush left set would fill the corner it encloses. It runs
    // from the middle of the upper square's bottom edge to the middle of the lower square's left
    // edge.
    p.setBrush(Qt::NoBrush);
    QPainterPath link;
    link.moveTo(5, 7.5);
    link.lineTo(5, 11.5);
    link.lineTo(8, 11.5);
    p.drawPath(link);
}

// `left` only swaps the x of the tip and of the two ends: 5.5 and 10.5 for left, 10.5 and 5.5 for
// right. The pen is a copy, widened from 1.4 to 1.82.
void chevron(QPainter& p, const QPen& stroke, bool left) {
    QPen pen = stroke;
    pen.setWidthF(stroke.widthF() * 1.3);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    QPainterPath path;
    const double tip = left ? 5.5 : 10.5, back = left ? 10.5 : 5.5;
    path.moveTo(back, 3);
    path.lineTo(tip, 8);
    path.lineTo(back, 13);
    p.drawPath(path);
}

// The horizontal bar is common to both marks, and `plus` adds the vertical one. On a filled disc
// the bars need a colour of their own, since `color` would vanish against the disc.
void circleMark(QPainter& p, const QPen& stroke, const QColor& color, bool plus, bool filled) {
    if (filled) {
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawEllipse(QPointF(8, 8), 6.5, 6.5);
        // The mark in the dark of the panel behind the disc.
        QPen mark = stroke;
        mark.setColor(QColor(20, 20, 24));
        mark.setWidthF(1.8);
        p.setPen(mark);
        p.drawLine(QPointF(4.8, 8), QPointF(11.2, 8));
        if (plus)
            p.drawLine(QPointF(8, 4.8), QPointF(8, 11.2));
        return;
    }
    p.setPen(stroke);
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(8, 8), 6, 6);
    p.drawLine(QPointF(5, 8), QPointF(11, 8));
    if (plus)
        p.drawLine(QPointF(8, 5), QPointF(8, 11));
}

void threeLines(QPainter& p, const QPen& stroke, const QColor&) {
    p.setPen(stroke);
    for (double y : {4.5, 8.0, 11.5})
        p.drawLine(QPointF(3, y), QPointF(13, y));
}

// Built on the first call and constant afterwards, so the iterators `paint` takes from separate
// calls belong to the same table. Lambdas bind the flags of the functions that draw more than one
// symbol.
const QHash<QString, Drawing>& drawings() {
    static const QHash<QString, Drawing> table{
        {QStringLiteral("puzzlepiece.extension.fill"), puzzleFilled},
        {QStringLiteral("music.note"), musicNote},
        {QStringLiteral("calendar"), calendar},
        {QStringLiteral("play.rectangle"), playRectangle},
        {QStringLiteral("app.connected.to.app.below.fill"), connectedApps},
        {QStringLiteral("chevron.left"),
         [](QPainter& p, const QPen& s, const QColor&) { chevron(p, s, true); }},
        {QStringLiteral("chevron.right"),
         [](QPainter& p, const QPen& s, const QColor&) { chevron(p, s, false); }},
        {QStringLiteral("plus.circle.fill"),
         [](QPainter& p, const QPen& s, const QColor& c) { circleMark(p, s, c, true, true); }},
        {QStringLiteral("minus.circle.fill"),
         [](QPainter& p, const QPen& s, const QColor& c) { circleMark(p, s, c, false, true); }},
        {QStringLiteral("minus.circle"),
         [](QPainter& p, const QPen& s, const QColor& c) { circleMark(p, s, c, false, false); }},
        {QStringLiteral("line.3.horizontal"), threeLines},
    };
    return table;
}

} // namespace

void paint(QPainter& painter, const QString& name, const QRectF& box, const QColor& color) {
    const auto it = drawings().constFind(name);
    if (it == drawings().constEnd()) {
        PanelSymbols::paint(painter, name, box, color);
        return;
    }
    const double side = std::min(box.width(), box.height());
    if (side <= 0)
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // The move comes before the scaling, so it is measured in the box's own units. A box 30 by 18
    // has side 18: the grid starts 6 to the right of the box's left edge, and a grid unit becomes
    // 1.125 wide, the pen's width growing with it.
    painter.translate(box.center().x() - side / 2, box.center().y() - side / 2);
    painter.scale(side / 16, side / 16);
    const QPen stroke(color, 1.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    (*it)(painter, stroke, color);
    painter.restore();
}

} // namespace kyrozand::WorkspaceSymbols
