#pragma once

// The symbols of the panel and of the workspace views inside it, drawn from their
// logical names so they look the same on every desktop, whatever its icon theme. A name
// without a drawing shows the fallback glyph, a rounded square outline.

#include <QColor>
#include <QRectF>
#include <QString>

#include <functional>
#include <initializer_list>
#include <utility>

class QPainter;
class QPen;

namespace kyrozand::PanelSymbols {

// A drawing works on a 16 by 16 grid; `stroke` is the pen for outlines in `color`.
using Drawing = std::function<void(QPainter& painter, const QPen& stroke, const QColor& color)>;

// Adds the drawings of a feature's own symbols (main thread, before they are drawn). A
// name that already has a drawing keeps it.
void addDrawings(std::initializer_list<std::pair<QString, Drawing>> drawings);

// Draws the symbol `name` centred in `box` (scaled to its smaller side) in `color`.
void paint(QPainter& painter, const QString& name, const QRectF& box, const QColor& color);
// Whether `name` has a drawing of its own.
[[nodiscard]] bool has(const QString& name);

} // namespace kyrozand::PanelSymbols
