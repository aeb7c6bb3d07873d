#pragma once

// The three drawing pieces that turn an appearance into pixels: the panel background,
// the accent glow around the panel, and the dark card behind cards and widgets. Each
// paints into a rectangle of the caller's painter; none keeps state between paints
// except a cache of the blurred glow.

#include <QColor>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>

#include <optional>
#include <utility>

#include "Support/ZandAppearance.h"

class QPainter;

namespace kyrozand {

// A rounded rectangle with the continuous corner curve: the curve leaves each edge
// gradually instead of at a circle's abrupt start. `radius` is the comparable circle's.
[[nodiscard]] QPainterPath continuousRoundedRect(const QRectF& rect, double radius);
// The panel's shape: square top corners (they meet the screen's top edge) and bottom
// corners rounded with the continuous curve.
[[nodiscard]] QPainterPath panelShape(const QRectF& rect, double radius);

// The panel background. `appearance` is drawn as passed in: an unrecognised style
// draws black, an unrecognised direction runs top to bottom.
struct ZandBackground {
    ZandAppearance appearance;
    // The colour of the playing media's artwork; none when nothing plays.
    std::optional<QColor> artworkTint;
    bool reduceTransparency = false;

    void paint(QPainter& painter, const QPainterPath& shape, const QRectF& rect) const;

    // The colour of the panel's own text and symbols on this background: white, or
    // black where white would fall below 4.5:1 and black reads better. The background
    // is judged at both ends of its direction as drawn over black, which is what a
    // clear panel shows on a desktop without a compositor; a panel that is mostly
    // clear so keeps light text. The open panel and the appearance preview both ask
    // here, so the preview shows what the panel will.
    [[nodiscard]] QColor foreground() const;
    // The faintest the foreground may be drawn and still read 4.5:1 on both ends of this
    // background: the foreground at the least such opacity (in hundredths), opaque where
    // only the full foreground reads or none does. The panel's faint texts (captions,
    // dates, handles) are drawn no fainter than this.
    [[nodiscard]] QColor faintestForeground() const;
    // The WCAG contrast ratio of two opaque colours, 1 to 21.
    [[nodiscard]] static double contrast(const QColor& a, const QColor& b);

    // The background at the start and at the end of its direction, as shown over black.
    [[nodiscard]] std::pair<QColor, QColor> shownEnds() const;

    // Start and end of a direction's gradient line within `rect`.
    [[nodiscard]] static std::pair<QPointF, QPointF> directionLine(const QString& direction,
                                                                   const QRectF& rect);
    // The mask's opacity at the start and at the end of the direction, for the
    // normalized appearance.
    [[nodiscard]] static std::pair<double, double> maskOpacities(const ZandAppearance& appearance,
                                                                 bool reduceTransparency);
};

// Two accent strokes inside the panel's border, a soft wide one under a thin sharp one,
// clipped to the panel's shape.
struct ZandBorderGlow {
    static constexpr double blurSigma = 3;

    double radius = 0;
    QColor color;

    void paint(QPainter& painter, const QRectF& rect) const;
    // The glow of a frame of `size`, rendered in one piece: a soft stroke blurred on
    // its own, the sharp line over it, and nothing outside the panel's shape.
    [[nodiscard]] QImage image(const QSizeF& size, double dpr) const;
    // The size of the corner pieces a large frame's glow is put together from.
    [[nodiscard]] static double cornerCell(double radius);
};

// The dark rounded card behind the widgets of the open panel.
struct ZandCardSurface {
    double radius = 0;
    bool reduceTransparency = false;

    [[nodiscard]] QColor fill() const;
    void paint(QPainter& painter, const QRectF& rect) const;
};

// Whether the desktop asks for less transparency. No Linux desktop offers that wish
// today, so it is off; the drawing pieces still honour it when asked.
[[nodiscard]] bool reduceTransparencyEnabled();

} // namespace kyrozand
