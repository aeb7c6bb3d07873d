#pragma once

// The symbols of the panel and of the workspace views inside it. They come from the
// plugin library's symbol catalogue, which the plugin views draw from as well; this
// is the panel's name for it.

#include <QPen>

#include "zand/widgets/Symbols.h"

namespace kyrozand::PanelSymbols {

// A drawing works on a 16 by 16 grid; `stroke` is the pen for outlines in `color`.
using Drawing = zand::symbols::Drawing;

// Adds the drawings of a feature's own symbols (main thread, before they are drawn). A
// name that already has a drawing keeps it.
inline void addDrawings(std::initializer_list<std::pair<QString, Drawing>> drawings) {
    zand::symbols::addDrawings(drawings);
}

// Draws the symbol `name` centred in `box` (scaled to its smaller side) in `color`.
inline void paint(QPainter& painter, const QString& name, const QRectF& box, const QColor& color) {
    zand::symbols::paint(painter, name, box, color);
}
// `stroke` at `width` with round caps and joins, the pen of most line drawings.
[[nodiscard]] inline QPen roundedPen(const QPen& stroke, double width) {
    QPen pen(stroke);
    pen.setWidthF(width);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    return pen;
}
// Whether `name` has a drawing of its own.
[[nodiscard]] inline bool has(const QString& name) {
    return zand::symbols::has(name);
}

} // namespace kyrozand::PanelSymbols
