#pragma once

// The symbols the workspace views draw beyond the panel's own: item kinds, the rail's
// chevrons, the add and remove marks and the drag handle. Any other name is drawn by
// the panel's symbols (with their fallback glyph).

#include <QColor>
#include <QRectF>
#include <QString>

class QPainter;

namespace kyrozand::WorkspaceSymbols {

// Draws `name` centred in `box` (scaled to its smaller side) in `color`.
void paint(QPainter& painter, const QString& name, const QRectF& box, const QColor& color);

} // namespace kyrozand::WorkspaceSymbols
