#pragma once

// Where a drag counts as near the notch: the notch of each screen widened by 100 on
// each side and extended 24 downward, up to the screen's top edge, in Qt's pixels.

#include <QList>
#include <QPoint>
#include <QRect>

#include <optional>

#include "ZandCore/NotchGeometry.h"

class QScreen;

namespace kyrozand::DragZone {

inline constexpr double kSideMargin = 100;
inline constexpr double kBottomMargin = 24;

// The zone of a screen whose Qt geometry is `screen`, from its notch facts.
[[nodiscard]] QRect zone(const QRect& screen, const zand::NotchGeometry& notch);
// The zone of a screen of the running program.
[[nodiscard]] QRect zone(const QScreen& screen);
// Whether the zone holds the point: its top and left edges inside, its right and
// bottom edges outside.
[[nodiscard]] bool holds(const QRect& zone, QPoint point);
// The index of the first zone that holds the point.
[[nodiscard]] std::optional<int> firstHolding(const QList<QRect>& zones, QPoint point);

} // namespace kyrozand::DragZone
