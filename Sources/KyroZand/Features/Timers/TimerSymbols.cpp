#include "Features/Timers/TimerSymbols.h"

#include <QPainter>
#include <QPainterPath>
#include <QPen>

#include "Panel/PanelSymbols.h"

namespace kyrozand::TimerSymbols {
namespace {

QPen rounded(const QPen& stroke, double width) {
    QPen pen(stroke);
    pen.setWidthF(width);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    return pen;
}

} // namespace

void install() {
    PanelSymbols::addDrawings({
        {QStringLiteral("chevron.down"),
         [](QPainter& p, const QPen& s, const QColor&) {
             p.setPen(rounded(s, 2.2));
             p.drawPolyline(QPolygonF({{3, 5.5}, {8, 10.5}, {13, 5.5}}));
         }},
        {QStringLiteral("checkmark"),
         [](QPainter& p, const QPen& s, const QColor&) {
             p.setPen(rounded(s, 2));
             p.drawPolyline(QPolygonF({{2.5, 8.5}, {6.5, 12.5}, {13.5, 3.5}}));
         }},
        {QStringLiteral("pause.fill"),
         [](QPainter& p, const QPen&, const QColor& c) {
             p.setPen(Qt::NoPen);
             p.setBrush(c);
             p.drawRoundedRect(QRectF(3.5, 2, 3.2, 12), 1, 1);
             p.drawRoundedRect(QRectF(9.3, 2, 3.2, 12), 1, 1);
         }},
    });
}

} // namespace kyrozand::TimerSymbols
