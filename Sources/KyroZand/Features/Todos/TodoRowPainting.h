#pragma once

// Drawing shared by the two to-do rows.

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QString>

class QPainter;

namespace kyrozand::TodoRowPainting {

// White at `opacity`.
[[nodiscard]] inline QColor white(double opacity) {
    return QColor::fromRgbF(1, 1, 1, static_cast<float>(opacity));
}

// The title on one line, cut with an ellipsis, vertically centred in `rect`, and
// struck through when `strike` is visible (alpha above 0).
void drawTitle(QPainter& painter, const QRectF& rect, const QString& title, const QFont& font,
               const QColor& color, const QColor& strike);

// The hover tint behind a row: a rounded rectangle of radius 8.
void drawTint(QPainter& painter, const QRectF& rect, const QColor& color);

// A square box of `size` centred vertically at `centerY` with its left edge at `x`.
[[nodiscard]] inline QRectF symbolBox(double x, double centerY, double size) {
    return QRectF(x, centerY - size / 2, size, size);
}

} // namespace kyrozand::TodoRowPainting
