/*
 * Draws named symbols as vector shapes in the one colour the caller gives. Each drawing function
 * works in a square of 16 by 16 units, with y growing downwards, and sets the pen and brush it
 * needs. A single table maps names to these functions; the lookups, the listing and later
 * additions all go through it. Painting finds the name, maps the 16-unit square onto the middle of
 * the target box and restores the painter afterwards, so the drawings need not clean up after
 * themselves.
 */
#include "zand/widgets/Symbols.h"

#include <QHash>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <functional>

namespace zand::symbols {

namespace {

void squareGrid(QPainter& p, const QPen& stroke, const QColor&) {
    p.setPen(stroke);
    p.setBrush(Qt::NoBrush);
    // The squares span 2 to 7 and 9 to 14 on both axes, which leaves a margin of 2 and a gap of 2.
    for (double x : {2.0, 9.0})
        for (double y : {2.0, 9.0})
            p.drawRoundedRect(QRectF(x, y, 5, 5), 1.2, 1.2);
}

void tray(QPainter& p, const QPen& stroke, const QColor&) {
    p.setPen(stroke);
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(2, 3, 12, 10), 2, 2);
    // The slot runs from the left wall at x 2 to the right wall at x 14 and dips from 9 to 10.5
    // between them. It stays open: closing it would add a straight line across the dip.
    QPainterPath slot;
    slot.moveTo(2, 9);
    slot.lineTo(5.5, 9);
    slot.lineTo(6.5, 10.5);
    slot.lineTo(9.5, 10.5);
    slot.lineTo(10.5, 9);
    slot.lineTo(14, 9);
    p.drawPath(slot);
}

void sliders(QPainter& p, const QPen& stroke, const QColor& color) {
    p.setPen(stroke);
    const double knobs[] = {10, 5, 8.5};
    for (int i = 0; i < 3; ++i) {
        // The rows fall at 3.5, 8 and 12.5, evenly about the middle. Each knob is painted after
        // its line and so covers it.
        const double y = 3.5 + i * 4.5;
        p.drawLine(QPointF(2, y), QPointF(14, y));
        p.setBrush(color);
        p.drawEllipse(QPointF(knobs[i], y), 1.6, 1.6);
    }
}

void puzzlePiece(QPainter& p, const QPen& stroke, const QColor& color, bool filled) {
    p.setPen(stroke);
    p.setBrush(filled ? QBrush(color) : QBrush(Qt::NoBrush));
    QPainterPath piece;
    piece.moveTo(2.5, 5);
    piece.lineTo(6, 5);
    // Qt counts angles anticlockwise from three o'clock, so a sweep of -180 from 180 runs
    // clockwise over the top, from (6, 4) to (9, 4). arcTo first joins the current point (6, 5) to
    // the arc's start. A positive sweep would turn the knob into a dent.
    piece.arcTo(QRectF(6, 2.5, 3, 3), 180, -180);
    piece.lineTo(12.5, 5);
    piece.lineTo(12.5, 8);
    // The same clockwise sweep, now from the top (12.5, 8) through (14, 9.5) to (12.5, 11), bulges
    // out of the right side.
    piece.arcTo(QRectF(11, 8, 3, 3), 90, -180);
    piece.lineTo(12.5, 13.5);
    piece.lineTo(2.5, 13.5);
    piece.closeSubpath();
    p.drawPath(piece);
}

void pin(QPainter& p, const QPen& stroke, const QColor& color, bool filled) {
    p.setPen(stroke);
    p.setBrush(filled ? QBrush(color) : QBrush(Qt::NoBrush));
    QPainterPath head;
    head.moveTo(5, 2);
    head.lineTo(11, 2);
    head.lineTo(10, 3.5);
    head.lineTo(10.5, 7.5);
    head.lineTo(12.5, 9.5);
    head.lineTo(3.5, 9.5);
    head.lineTo(5.5, 7.5);
    head.lineTo(6, 3.5);
    head.closeSubpath();
    p.drawPath(head);
    // The needle is a line of its own from the head's lower edge, so it looks the same whether the
    // head is filled or not.
    p.drawLine(QPointF(8, 9.5), QPointF(8, 14.5));
}

void gear(QPainter& p, const QPen& stroke, const QColor& color) {
    p.setPen(stroke);
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(8, 8), 4.2, 4.2);
    p.drawEllipse(QPointF(8, 8), 1.8, 1.8);
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    for (int i = 0; i < 8; ++i) {
        // Saving and restoring keeps the turns from adding up: each tooth starts again from the
        // unrotated square. With the origin moved to the centre, a tooth reaches from the outer
        // ring at radius 4.2 out to 7; for i = 2 the turn is 90 degrees and the tooth points
        // right.
        p.save();
        p.translate(8, 8);
        p.rotate(i * 45.0);
        p.drawRoundedRect(QRectF(-1.2, -7, 2.4, 2.8), 0.6, 0.6);
        p.restore();
    }
}

// A chevron from `from` through its point `tip` to `to`, a little bolder than outlines.
void chevron(QPainter& p, const QPen& stroke, QPointF from, QPointF tip, QPointF to) {
    QPen pen = stroke;
    // With the 1.4 pen that paint passes in, this gives a width of 1.82.
    pen.setWidthF(stroke.widthF() * 1.3);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    QPainterPath path;
    path.moveTo(from);
    path.lineTo(tip);
    path.lineTo(to);
    p.drawPath(path);
}

void connectedPoints(QPainter& p, const QPen& stroke, const QColor& color) {
    const QPointF a(8, 3), b(3, 12.5), c(13, 12.5);
    QPen dotted = stroke;
    dotted.setStyle(Qt::DotLine);
    p.setPen(dotted);
    p.drawLine(a, b);
    p.drawLine(b, c);
    p.drawLine(c, a);
    // The discs come after the dotted lines so that they cover the line ends at the corners.
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    for (const QPointF& point : {a, b, c})
        p.drawEllipse(point, 2, 2);
}

void musicNote(QPainter& p, const QPen& stroke, const QColor& color) {
    p.setPen(stroke);
    p.drawLine(QPointF(11, 2.5), QPointF(11, 11.5));
    p.drawLine(QPointF(11, 2.5), QPointF(13.5, 4));
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    // The head reaches x 11.2, just past the stem at x 11, so the two join without a gap.
    p.drawEllipse(QPointF(8.6, 11.8), 2.6, 2.1);
}

void calendar(QPainter& p, const QPen& stroke, const QColor& color) {
    p.setPen(stroke);
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(2, 3, 12, 11), 2, 2);
    p.drawLine(QPointF(2, 6.5), QPointF(14, 6.5));
    // The two rings run from 1.8 to 4 and so straddle the sheet's top edge at y 3.
    p.drawLine(QPointF(5.5, 1.8), QPointF(5.5, 4));
    p.drawLine(QPointF(10.5, 1.8), QPointF(10.5, 4));
    p.setPen(Qt::NoPen);
    p.setBrush(color);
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
    p.setBrush(Qt::NoBrush);
    QPainterPath link;
    // The link leaves the first square at the middle of its bottom edge (5, 7.5) and meets the
    // second at the middle of its left edge (8, 11.5).
    link.moveTo(5, 7.5);
    link.lineTo(5, 11.5);
    link.lineTo(8, 11.5);
    p.drawPath(link);
}

void circleMark(QPainter& p, const QPen& stroke, const QColor& color, bool plus, bool filled) {
    if (filled) {
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawEllipse(QPointF(8, 8), 6.5, 6.5);
        // The mark in the dark of the panel behind the disc.
        QPen mark = stroke;
        // The stroke comes in the same colour as the disc, so a mark drawn with it unchanged would
        // vanish.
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

// Three layers stacked upwards, the top one whole and the two below showing their
// front edges: the plugin icon tile's stand-in for a symbol the catalogue lacks.
void stackedLayers(QPainter& p, const QPen&, const QColor& color) {
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    QPainterPath top;
    top.moveTo(8, 1.5);
    top.lineTo(14.5, 5);
    top.lineTo(8, 8.5);
    top.lineTo(1.5, 5);
    top.closeSubpath();
    p.drawPath(top);
    // The layers have no outline and share one colour, so only the gaps tell them apart. In the
    // middle the top layer ends at 8.5 and the next begins at 7 + 3.2 = 10.2, a gap of 1.7; the
    // lowest layer keeps the same distance.
    for (double drop : {3.2, 6.4}) {
        QPainterPath edge;
        edge.moveTo(1.5, 5 + drop);
        edge.lineTo(2.9, 4.25 + drop);
        edge.lineTo(8, 7 + drop);
        edge.lineTo(13.1, 4.25 + drop);
        edge.lineTo(14.5, 5 + drop);
        edge.lineTo(8, 8.5 + drop);
        edge.closeSubpath();
        p.drawPath(edge);
    }
}

// The table is built at the first call, so it is filled before any lookup or addition reaches it,
// even one made during static initialisation. The lambdas fix the extra arguments, such as filled
// or plus, to fit the common signature.
QHash<QString, Drawing>& drawings() {
    static QHash<QString, Drawing> table{
        {QStringLiteral("square.grid.2x2"), squareGrid},
        {QStringLiteral("tray"), tray},
        {QStringLiteral("slider.horizontal.3"), sliders},
        {QStringLiteral("puzzlepiece.extension"),
         [](QPainter& p, const QPen& s, const QColor& c) { puzzlePiece(p, s, c, false); }},
        {QStringLiteral("puzzlepiece.extension.fill"),
         [](QPainter& p, const QPen& s, const QColor& c) { puzzlePiece(p, s, c, true); }},
        {QStringLiteral("pin"), [](QPainter& p, const QPen& s, const QColor& c) { pin(p, s, c, false); }},
        {QStringLiteral("pin.fill"), [](QPainter& p, const QPen& s, const QColor& c) { pin(p, s, c, true); }},
        {QStringLiteral("gearshape"), gear},
        {QStringLiteral("chevron.up"),
         [](QPainter& p, const QPen& s, const QColor&) {
             // Since y grows downwards, the tip at 5.5 lies above the ends at 10.5.
             chevron(p, s, {3, 10.5}, {8, 5.5}, {13, 10.5});
         }},
        {QStringLiteral("chevron.left"),
         [](QPainter& p, const QPen& s, const QColor&) {
             chevron(p, s, {10.5, 3}, {5.5, 8}, {10.5, 13});
         }},
        {QStringLiteral("chevron.right"),
         [](QPainter& p, const QPen& s, const QColor&) {
             chevron(p, s, {5.5, 3}, {10.5, 8}, {5.5, 13});
         }},
        {QStringLiteral("point.3.connected.trianglepath.dotted"), connectedPoints},
        {QStringLiteral("music.note"), musicNote},
        {QStringLiteral("calendar"), calendar},
        {QStringLiteral("play.rectangle"), playRectangle},
        {QStringLiteral("app.connected.to.app.below.fill"), connectedApps},
        {QStringLiteral("plus.circle.fill"),
         [](QPainter& p, const QPen& s, const QColor& c) { circleMark(p, s, c, true, true); }},
        {QStringLiteral("minus.circle.fill"),
         [](QPainter& p, const QPen& s, const QColor& c) { circleMark(p, s, c, false, true); }},
        {QStringLiteral("minus.circle"),
         [](QPainter& p, const QPen& s, const QColor& c) { circleMark(p, s, c, false, false); }},
        {QStringLiteral("line.3.horizontal"), threeLines},
        {QStringLiteral("square.stack.3d.up.fill"), stackedLayers},
    };
    return table;
}

} // namespace

// The first drawing under a name stays: a built-in symbol cannot be replaced, and a name repeated
// in the list keeps its earlier entry.
void addDrawings(std::initializer_list<std::pair<QString, Drawing>> added) {
    QHash<QString, Drawing>& table = drawings();
    for (const auto& [name, drawing] : added)
        if (!table.contains(name))
            table.insert(name, drawing);
}

bool has(const QString& name) {
    return drawings().contains(name);
}

QStringList names() {
    QStringList all = drawings().keys();
    // QHash gives its keys in no fixed order; sorting makes the list the same on every call while
    // the table is unchanged.
    std::sort(all.begin(), all.end());
    return all;
}

void paint(QPainter& painter, const QString& name, const QRectF& box, const QColor& color) {
    const double side = std::min(box.width(), box.height());
    const auto it = drawings().constFind(name);
    // An empty box or an unknown name draws nothing. This is decided before save, so the early
    // return leaves no unmatched painter state behind.
    if (side <= 0 || it == drawings().constEnd())
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // The shorter side sets the size and the symbol is centred along the longer one. A box 32 wide
    // and 20 high at the origin gives side 20, an offset of (6, 0) and a scale of 1.25.
    painter.translate(box.center().x() - side / 2, box.center().y() - side / 2);
    painter.scale(side / 16, side / 16);
    // The width is in symbol units and grows with the scale: at 1.25 the line is 1.75 wide.
    QPen stroke(color, 1.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    (*it)(painter, stroke, color);
    painter.restore();
}

} // namespace zand::symbols
