/*
 * Draws the symbols of the shortcuts views as vector shapes and registers them by name with the
 * panel's symbols. The drawing functions share one signature and use coordinates between 0 and 16
 * with the middle at (8, 8), so a new symbol has to keep to that grid to match the others in size.
 * Outlined symbols are stroked with a widened copy of the given pen, and filled ones use the given
 * colour.
 */
#include "Features/Shortcuts/ShortcutsSymbols.h"

#include <QPainter>
#include <QPainterPath>
#include <QtMath>

#include "Panel/PanelSymbols.h"

namespace kyrozand::ShortcutsSymbols {

namespace {

// Works on a copy, so the caller's pen keeps its width; colour and other settings carry over. The
// round caps also matter to `drawPoint`, which makes a round dot with them.
QPen thick(const QPen& stroke, double width) {
    QPen pen = stroke;
    pen.setWidthF(width);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    return pen;
}

void magnifyingGlass(QPainter& p, const QPen& s, const QColor&) {
    p.setPen(thick(s, 1.8));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(6.8, 6.8), 4.6, 4.6);
    p.drawLine(QPointF(10.2, 10.2), QPointF(14, 14));
}

// A filled disc with a glyph knocked out of it.
void discWith(QPainter& p, const QColor& c, const std::function<void(QPainterPath&)>& glyph, double width) {
    // The glyph is a set of open lines without area, so the stroker first turns it into an outline
    // `width` thick. Subtracting that leaves a real hole through which the background shows,
    // whatever its colour.
    QPainterPath disc;
    disc.addEllipse(QPointF(8, 8), 7, 7);
    QPainterPath mark;
    glyph(mark);
    QPainterPathStroker stroker;
    stroker.setWidth(width);
    stroker.setCapStyle(Qt::RoundCap);
    stroker.setJoinStyle(Qt::RoundJoin);
    p.fillPath(disc.subtracted(stroker.createStroke(mark)), c);
}

void xmarkCircleFill(QPainter& p, const QPen&, const QColor& c) {
    discWith(
        p, c,
        [](QPainterPath& m) {
            m.moveTo(5.4, 5.4);
            m.lineTo(10.6, 10.6);
            m.moveTo(10.6, 5.4);
            m.lineTo(5.4, 10.6);
        },
        1.7);
}

void checkmarkCircleFill(QPainter& p, const QPen&, const QColor& c) {
    discWith(
        p, c,
        [](QPainterPath& m) {
            m.moveTo(4.8, 8.3);
            m.lineTo(7.1, 10.6);
            m.lineTo(11.3, 5.6);
        },
        1.8);
}

void arrowClockwise(QPainter& p, const QPen& s, const QColor& c) {
    p.setPen(thick(s, 1.7));
    p.setBrush(Qt::NoBrush);
    // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock. Starting
    // at 70 degrees and going 300 clockwise ends at 130, which leaves a 60-degree gap at the top.
    p.drawArc(QRectF(2.5, 2.5, 11, 11), 70 * 16, -300 * 16);
    QPainterPath head;
    // The start of the arc, on its radius of 5.5: about (9.9, 2.8). The sine is subtracted because
    // y grows downwards. The arrowhead is built around this point, so it has to change together
    // with the arc's start angle.
    const QPointF tip(8 + 5.5 * std::cos(qDegreesToRadians(70.0)),
                      8 - 5.5 * std::sin(qDegreesToRadians(70.0)));
    head.moveTo(tip + QPointF(3.2, 0.3));
    head.lineTo(tip + QPointF(-0.6, -2.6));
    head.lineTo(tip + QPointF(-0.4, 2.8));
    head.closeSubpath();
    p.fillPath(head, c);
}

void questionmarkAppDashed(QPainter& p, const QPen& s, const QColor&) {
    QPen dashed = thick(s, 1.3);
    // Dash lengths are multiples of the pen width: at 1.3 a dash is 2.86 units and a gap 2.34,
    // before the round caps lengthen the dash.
    dashed.setDashPattern({2.2, 1.8});
    p.setPen(dashed);
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(1.5, 1.5, 13, 13), 3.5, 3.5);
    p.setPen(thick(s, 1.5));
    QPainterPath q;
    q.moveTo(6, 6.3);
    q.cubicTo(6, 4.2, 10, 4.2, 10, 6.3);
    q.cubicTo(10, 7.8, 8, 7.8, 8, 9.6);
    p.drawPath(q);
    p.drawPoint(QPointF(8, 11.8));
}

void exclamationTriangle(QPainter& p, const QPen& s, const QColor&) {
    p.setPen(thick(s, 1.4));
    p.setBrush(Qt::NoBrush);
    QPainterPath t;
    t.moveTo(8, 1.8);
    t.lineTo(14.8, 13.8);
    t.lineTo(1.2, 13.8);
    t.closeSubpath();
    p.drawPath(t);
    p.setPen(thick(s, 1.6));
    p.drawLine(QPointF(8, 6), QPointF(8, 9.4));
    p.drawPoint(QPointF(8, 11.7));
}

void eyeSlash(QPainter& p, const QPen& s, const QColor&) {
    p.setPen(thick(s, 1.4));
    p.setBrush(Qt::NoBrush);
    QPainterPath eye;
    eye.moveTo(1.3, 8);
    // The curve reaches halfway to its control point: from y = 8 towards 1.2 it peaks at 4.6, and
    // the lower lid mirrors this at 11.4.
    eye.quadTo(8, 1.2, 14.7, 8);
    eye.quadTo(8, 14.8, 1.3, 8);
    p.drawPath(eye);
    p.drawEllipse(QPointF(8, 8), 2.2, 2.2);
    p.drawLine(QPointF(2.5, 2.5), QPointF(13.5, 13.5));
}

// Ten corners 36 degrees apart, alternating between the outer radius 7 and the inner 2.9,
// beginning at the top. The centre is at y = 8.6 because a five-pointed star reaches further up
// than down: it spans about 1.6 to 14.3, which looks centred on the grid.
QPainterPath starPath() {
    QPainterPath star;
    for (int i = 0; i < 10; ++i) {
        const double radius = i % 2 == 0 ? 7 : 2.9;
        const double angle = qDegreesToRadians(-90.0 + i * 36.0);
        const QPointF point(8 + radius * std::cos(angle), 8.6 + radius * std::sin(angle));
        if (i == 0)
            star.moveTo(point);
        else
            star.lineTo(point);
    }
    star.closeSubpath();
    return star;
}

void star(QPainter& p, const QPen& s, const QColor&) {
    p.setPen(thick(s, 1.3));
    p.setBrush(Qt::NoBrush);
    p.drawPath(starPath());
}

void starFill(QPainter& p, const QPen& s, const QColor& c) {
    p.setPen(thick(s, 1.0));
    p.setBrush(c);
    p.drawPath(starPath());
}

void playFill(QPainter& p, const QPen&, const QColor& c) {
    QPainterPath play;
    play.moveTo(4, 2);
    play.lineTo(13.5, 8);
    play.lineTo(4, 14);
    play.closeSubpath();
    p.fillPath(play, c);
}

} // namespace

// Views ask for symbols by these exact strings, so a key changed here has to be changed where it
// is painted.
void install() {
    PanelSymbols::addDrawings({
        {QStringLiteral("magnifyingglass"), magnifyingGlass},
        {QStringLiteral("xmark.circle.fill"), xmarkCircleFill},
        {QStringLiteral("checkmark.circle.fill"), checkmarkCircleFill},
        {QStringLiteral("arrow.clockwise"), arrowClockwise},
        {QStringLiteral("questionmark.app.dashed"), questionmarkAppDashed},
        {QStringLiteral("exclamationmark.triangle"), exclamationTriangle},
        {QStringLiteral("eye.slash"), eyeSlash},
        {QStringLiteral("star"), star},
        {QStringLiteral("star.fill"), starFill},
        {QStringLiteral("play.fill"), playFill},
    });
}

} // namespace kyrozand::ShortcutsSymbols
