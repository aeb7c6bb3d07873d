/*
 * Strokes the notes' symbols as plain vector shapes, each at fixed coordinates between 1.5 and
 * 14.5 on both axes. The functions share one signature, so `add` can hand them to PanelSymbols in
 * a single table keyed by name. They neither scale nor restore the painter: the pen and brush they
 * set stay set for whoever paints next.
 */
#include "Features/Notes/NotesSymbols.h"

#include <QPainter>
#include <QPainterPath>

#include "Panel/PanelSymbols.h"

namespace kyrozand::NotesSymbols {

namespace {

void plus(QPainter& p, const QPen& stroke, const QColor&) {
    p.setPen(stroke);
    p.drawLine(QPointF(8, 2.5), QPointF(8, 13.5));
    p.drawLine(QPointF(2.5, 8), QPointF(13.5, 8));
}

void noteText(QPainter& p, const QPen& stroke, const QColor&) {
    p.setPen(stroke);
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(2.5, 1.5, 11, 13), 2, 2);
    // The last line stops at x = 9 instead of 11, like the end of a paragraph; 11.0 is exact in a
    // double, so the comparison holds.
    for (double y : {5.0, 8.0, 11.0})
        p.drawLine(QPointF(5, y), QPointF(y == 11.0 ? 9 : 11, y));
}

void squareAndPencil(QPainter& p, const QPen& stroke, const QColor&) {
    p.setPen(stroke);
    // drawPath fills even an open path with the current brush, so one left on the painter would
    // flood the box.
    p.setBrush(Qt::NoBrush);
    QPainterPath box;
    box.moveTo(8, 3);
    box.lineTo(4, 3);
    box.quadTo(2, 3, 2, 5);
    box.lineTo(2, 12);
    box.quadTo(2, 14, 4, 14);
    box.lineTo(11, 14);
    box.quadTo(13, 14, 13, 12);
    // The outline stays open from (8, 3) to (13, 8), leaving the corner to the pencil.
    box.lineTo(13, 8);
    p.drawPath(box);
    p.drawLine(QPointF(7, 9), QPointF(13.5, 2.5));
    p.drawLine(QPointF(6.3, 9.7), QPointF(7, 9));
}

void trash(QPainter& p, const QPen& stroke, const QColor&) {
    p.setPen(stroke);
    p.setBrush(Qt::NoBrush);
    p.drawLine(QPointF(2, 4), QPointF(14, 4));
    p.drawLine(QPointF(6, 4), QPointF(6.5, 2));
    p.drawLine(QPointF(6.5, 2), QPointF(9.5, 2));
    p.drawLine(QPointF(9.5, 2), QPointF(10, 4));
    QPainterPath can;
    can.moveTo(3.5, 4);
    can.lineTo(4.5, 14);
    can.lineTo(11.5, 14);
    can.lineTo(12.5, 4);
    p.drawPath(can);
    p.drawLine(QPointF(6.5, 7), QPointF(6.8, 11.5));
    p.drawLine(QPointF(9.5, 7), QPointF(9.2, 11.5));
}

void plusSquareOnSquare(QPainter& p, const QPen& stroke, const QColor&) {
    p.setPen(stroke);
    p.setBrush(Qt::NoBrush);
    // Only the part not covered is drawn: the front square has no fill and would let a full
    // outline show through.
    QPainterPath back;
    back.moveTo(3, 11);
    back.lineTo(2, 11);
    back.lineTo(2, 2);
    back.lineTo(11, 2);
    back.lineTo(11, 3);
    p.drawPath(back);
    p.drawRoundedRect(QRectF(5, 5, 9, 9), 1.5, 1.5);
    p.drawLine(QPointF(9.5, 7.5), QPointF(9.5, 11.5));
    p.drawLine(QPointF(7.5, 9.5), QPointF(11.5, 9.5));
}

void docOnDoc(QPainter& p, const QPen& stroke, const QColor&) {
    p.setPen(stroke);
    p.setBrush(Qt::NoBrush);
    QPainterPath back;
    back.moveTo(4, 12);
    back.lineTo(2.5, 12);
    back.lineTo(2.5, 1.5);
    back.lineTo(10, 1.5);
    back.lineTo(10, 3);
    p.drawPath(back);
    p.drawRoundedRect(QRectF(5.5, 4.5, 8, 10), 1.5, 1.5);
}

void checkmark(QPainter& p, const QPen& stroke, const QColor&) {
    // A copy, because the caller's pen is const; a width of 2 becomes 2.6.
    QPen pen = stroke;
    pen.setWidthF(stroke.widthF() * 1.3);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    QPainterPath tick;
    tick.moveTo(2.5, 8.5);
    tick.lineTo(6.5, 12.5);
    tick.lineTo(13.5, 3.5);
    p.drawPath(tick);
}

} // namespace

void add() {
    // These names are the keys the views pass to setSymbol, so a rename has to be made in both
    // places.
    PanelSymbols::addDrawings({
        {QStringLiteral("plus"), plus},
        {QStringLiteral("note.text"), noteText},
        {QStringLiteral("square.and.pencil"), squareAndPencil},
        {QStringLiteral("trash"), trash},
        {QStringLiteral("plus.square.on.square"), plusSquareOnSquare},
        {QStringLiteral("doc.on.doc"), docOnDoc},
        {QStringLiteral("checkmark"), checkmark},
    });
}

} // namespace kyrozand::NotesSymbols
