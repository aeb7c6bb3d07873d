#pragma once

// The symbols of the panel and of the workspace views inside it, drawn from their
// logical names so they look the same on every desktop, whatever its icon theme. A name
// without a drawing shows the fallback glyph, a rounded square outline.

#include <QColor>
#include <QRectF>
#include <QString>

class QPainter;

namespace kyrozand::PanelSymbols {

// Draws the symbol `name` centred in `box` (scaled to its smaller side) in `color`.
void paint(QPainter& painter, const QString& name, const QRectF& box, const QColor& color);
// Whether `name` has a drawing of its own.
[[nodiscard]] bool has(const QString& name);

} // namespace kyrozand::PanelSymbols
