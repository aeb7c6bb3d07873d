/*
 * Holds one drawing function per symbol, with shapes placed around the point (8, 8) and
 * coordinates between 1 and 15, and registers them by name with the symbols library. Stroked
 * symbols go through outline to set up the painter; filled ones drop the pen and take the colour
 * as brush. The names in the table are the keys, so they have to match the strings callers pass to
 * symbols::paint.
 */
#include "CollectionSymbols.h"

#include <QPainter>
#include <QPainterPath>

#include <mutex>

#include "zand/widgets/Symbols.h"

namespace zand {

namespace {

// Clears the brush as well, since a brush left over would fill the closed paths.
void outline(QPainter& p, const QPen& stroke) {
    p.setPen(stroke);
    p.setBrush(Qt::NoBrush);
}

// The top right corner is cut off by foldSize: 3.5 makes the slanted edge run from (9, 1.5) to
// (12.5, 5).
QPainterPath page(double foldSize) {
    QPainterPath path;
    path.moveTo(3.5, 1.5);
    path.lineTo(12.5 - foldSize, 1.5);
    path.lineTo(12.5, 1.5 + foldSize);
    path.lineTo(12.5, 14.5);
    path.lineTo(3.5, 14.5);
    path.closeSubpath();
    return path;
}

void doc(QPainter& p, const QPen& stroke, const QColor&) {
    outline(p, stroke);
    p.drawPath(page(3.5));
}

void docRichText(QPainter& p, const QPen& stroke, const QColor& c) {
    // doc leaves the stroke pen set, which the text lines below rely on.
    doc(p, stroke, c);
    for (double y : {6.0, 8.5, 11.0})
        p.drawLine(QPointF(5.5, y), QPointF(10.5, y));
}

QPainterPath folderPath() {
    QPainterPath path;
    path.moveTo(1.5, 4);
    path.lineTo(6, 4);
    path.lineTo(7.5, 5.5);
    path.lineTo(14.5, 5.5);
    path.lineTo(14.5, 13);
    path.lineTo(1.5, 13);
    path.closeSubpath();
    return path;
}

void folder(QPainter& p, const QPen& stroke, const QColor&) {
    outline(p, stroke);
    p.drawPath(folderPath());
}

void folderFill(QPainter& p, const QPen&, const QColor& c) {
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawPath(folderPath());
}

void checklist(QPainter& p, const QPen& stroke, const QColor&) {
    outline(p, stroke);
    // Three rows 4.5 apart, with the tick reaching 1.2 below and above the row's y: for 3.5 it
    // dips to 4.7 and rises to 2.3.
    for (double y : {3.5, 8.0, 12.5}) {
        QPainterPath tick;
        tick.moveTo(1.5, y);
        tick.lineTo(2.7, y + 1.2);
        tick.lineTo(4.8, y - 1.2);
        p.drawPath(tick);
        p.drawLine(QPointF(7, y), QPointF(14.5, y));
    }
}

void circle(QPainter& p, const QPen& stroke, const QColor&) {
    outline(p, stroke);
    p.drawEllipse(QPointF(8, 8), 6.3, 6.3);
}

void checkmarkCircleFill(QPainter& p, const QPen& stroke, const QColor& c) {
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawEllipse(QPointF(8, 8), 7, 7);
    // Copying the stroke pen keeps its cap and join styles; colour and width are replaced so the
    // tick shows on the disc painted before it.
    QPen white = stroke;
    white.setColor(Qt::white);
    white.setWidthF(1.6);
    p.setPen(white);
    p.setBrush(Qt::NoBrush);
    QPainterPath tick;
    tick.moveTo(4.8, 8.2);
    tick.lineTo(7, 10.4);
    tick.lineTo(11.2, 5.8);
    p.drawPath(tick);
}

void arrowUpRight(QPainter& p, const QPen& stroke, const QColor&) {
    outline(p, stroke);
    p.drawLine(QPointF(4, 12), QPointF(12, 4));
    p.drawLine(QPointF(6, 4), QPointF(12, 4));
    p.drawLine(QPointF(12, 4), QPointF(12, 10));
}

// The up arrow stands at x = 5 and the down arrow at x = 11; the head strokes end at the shaft's
// tip.
void arrowUpArrowDown(QPainter& p, const QPen& stroke, const QColor&) {
    outline(p, stroke);
    p.drawLine(QPointF(5, 2.5), QPointF(5, 13));
    p.drawLine(QPointF(2.5, 5), QPointF(5, 2.5));
    p.drawLine(QPointF(7.5, 5), QPointF(5, 2.5));
    p.drawLine(QPointF(11, 3), QPointF(11, 13.5));
    p.drawLine(QPointF(8.5, 11), QPointF(11, 13.5));
    p.drawLine(QPointF(13.5, 11), QPointF(11, 13.5));
}

void listBullet(QPainter& p, const QPen& stroke, const QColor& c) {
    outline(p, stroke);
    for (double y : {4.0, 8.0, 12.0}) {
        p.drawLine(QPointF(6, y), QPointF(14.5, y));
        // Without the save and restore, the bullet's missing pen would carry over and the next
        // row's line would not be drawn.
        p.save();
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        p.drawEllipse(QPointF(2.5, y), 1.1, 1.1);
        p.restore();
    }
}

void tableCells(QPainter& p, const QPen& stroke, const QColor&) {
    outline(p, stroke);
    p.drawRoundedRect(QRectF(1.5, 2.5, 13, 11), 1.5, 1.5);
    p.drawLine(QPointF(1.5, 6.2), QPointF(14.5, 6.2));
    p.drawLine(QPointF(1.5, 9.9), QPointF(14.5, 9.9));
    p.drawLine(QPointF(6, 2.5), QPointF(6, 13.5));
    p.drawLine(QPointF(10.3, 2.5), QPointF(10.3, 13.5));
}

void rectangleOnRectangle(QPainter& p, const QPen& stroke, const QColor&) {
    outline(p, stroke);
    p.drawRoundedRect(QRectF(4.5, 5.5, 10, 8), 1.5, 1.5);
    // An open path: the rear shape stops at the front one's top edge, y = 5.5, instead of running
    // through it.
    QPainterPath back;
    back.moveTo(1.5, 10.5);
    back.lineTo(1.5, 2.5);
    back.lineTo(11.5, 2.5);
    back.lineTo(11.5, 5.5);
    p.drawPath(back);
}

} // namespace

void registerCollectionSymbols() {
    // Later calls add nothing, so callers can register without tracking whether it has been done.
    static std::once_flag once;
    std::call_once(once, [] {
        symbols::addDrawings({
            {QStringLiteral("doc"), doc},
            {QStringLiteral("doc.richtext"), docRichText},
            {QStringLiteral("folder"), folder},
            {QStringLiteral("folder.fill"), folderFill},
            {QStringLiteral("checklist"), checklist},
            {QStringLiteral("circle"), circle},
            {QStringLiteral("checkmark.circle.fill"), checkmarkCircleFill},
            {QStringLiteral("arrow.up.right"), arrowUpRight},
            {QStringLiteral("arrow.up.arrow.down"), arrowUpArrowDown},
            {QStringLiteral("list.bullet"), listBullet},
            {QStringLiteral("tablecells"), tableCells},
            {QStringLiteral("rectangle.on.rectangle"), rectangleOnRectangle},
        });
    });
}

} // namespace zand
