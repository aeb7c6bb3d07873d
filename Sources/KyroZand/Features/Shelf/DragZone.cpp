/*
 * Computes the drag zones from screen geometry and notch size, and tests points against them.
 */
#include "Features/Shelf/DragZone.h"

#include <QScreen>

#include <cmath>

#include "Support/ScreenCoordinates.h"

namespace kyrozand::DragZone {

QRect zone(const QRect& screen, const zand::NotchGeometry& notch) {
    // On a screen 1920 wide at x 0 with a notch of 200 by 32, the zone is 400 wide and 56 high,
    // and its left edge is 960 - 200 = 760.
    const double width = notch.notchWidth + 2 * kSideMargin;
    const double height = notch.notchHeight + kBottomMargin;
    const double left = screen.x() + screen.width() / 2.0 - width / 2.0;
    return QRect(int(std::lround(left)), screen.y(), int(std::lround(width)), int(std::lround(height)));
}

QRect zone(const QScreen& screen) {
    return zone(screen.geometry(), zand::NotchGeometry::forScreen(ScreenCoordinates::screenFacts(screen)));
}

bool holds(const QRect& zone, QPoint point) {
    return point.x() >= zone.x() && point.x() < zone.x() + zone.width() && point.y() >= zone.y() &&
           point.y() < zone.y() + zone.height();
}

std::optional<int> firstHolding(const QList<QRect>& zones, QPoint point) {
    for (int i = 0; i < zones.size(); ++i) {
        if (holds(zones.at(i), point))
            return i;
    }
    // No value also covers an empty list of zones.
    return std::nullopt;
}

} // namespace kyrozand::DragZone
