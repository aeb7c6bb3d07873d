#pragma once

// The one symbol catalogue of both the panel and the plugin views: each symbol is a
// small drawing kept under its logical name, so it looks the same on every desktop,
// whatever its icon theme. A name without a drawing draws nothing, as an unknown
// system symbol does: no stand-in that could pass for a control.

#include <QColor>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <functional>
#include <initializer_list>
#include <utility>

class QPainter;
class QPen;

namespace zand::symbols {

// A drawing works on a 16 by 16 grid; `stroke` is the pen for outlines in `color`.
using Drawing = std::function<void(QPainter& painter, const QPen& stroke, const QColor& color)>;

// Adds drawings of further symbols (main thread, before they are drawn). A name that
// already has a drawing keeps it.
void addDrawings(std::initializer_list<std::pair<QString, Drawing>> drawings);

// Draws the symbol `name` centred in `box` (scaled to its smaller side) in `color`.
void paint(QPainter& painter, const QString& name, const QRectF& box, const QColor& color);
// Whether `name` has a drawing of its own.
[[nodiscard]] bool has(const QString& name);
// Every name that has a drawing now, in code-point order: the library's own and those
// the program added (in the host: the names a plugin can use).
[[nodiscard]] QStringList names();

} // namespace zand::symbols
