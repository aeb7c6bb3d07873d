#pragma once

// The one crossing between the geometry's coordinates (origin at the bottom left of the
// primary screen, y up) and Qt's (origin at the top left, y down).

#include <QPointF>
#include <QRect>
#include <QRectF>

#include "ZandCore/Geometry.h"
#include "ZandCore/NotchGeometry.h"

class QScreen;

namespace kyrozand::ScreenCoordinates {

// `primary` is the primary screen's geometry in Qt coordinates, whose bottom-left corner
// is the other system's origin; `fromQt` undoes `toQt`.
[[nodiscard]] QRectF toQt(const zand::Rect& rect, const QRect& primary);
[[nodiscard]] zand::Rect fromQt(const QRectF& rect, const QRect& primary);
[[nodiscard]] QPointF toQt(zand::Point point, const QRect& primary);
[[nodiscard]] zand::Point fromQt(const QPointF& point, const QRect& primary);

// The facts the geometry needs about one screen. Linux screens have no camera housing:
// the top safe-area inset is 0 and there are no auxiliary areas, so the geometry takes
// its no-notch branch with the band above the available area as the menu bar.
[[nodiscard]] zand::ScreenFacts screenFacts(const QScreen& screen);

} // namespace kyrozand::ScreenCoordinates
