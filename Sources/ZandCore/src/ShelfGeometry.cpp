#include "ZandCore/ShelfGeometry.h"

#include <algorithm>

namespace zand::ShelfGeometry {

namespace {
constexpr double kScreenMargin = 24; // kept free beside and below a panel
constexpr double kMinimumClosedWidth = 210;
constexpr double kMinimumClosedHeight = 28;
constexpr double kClosedDrop = 8; // how far a closed panel reaches below the inset
constexpr double kHoverSlack = 2;
} // namespace

double expandedTopInset(Rect screen, Rect visibleFrame, double safeTop, double menuBarHeight) {
    const double band = screen.maxY() - visibleFrame.maxY();
    const double inset = std::max({0.0, safeTop, band, menuBarHeight});
    return std::min(inset, std::max(screen.standardized().height, 0.0));
}

ShelfLayout layout(const LayoutRequest& r) {
    const Rect screen = r.screen.standardized();
    double width = 0;
    double height = 0;
    double topInset = 0;
    if (r.expanded) {
        width = r.openWidth;
        topInset = expandedTopInset(screen, r.visibleFrame.value_or(screen), r.safeTop, r.menuBarHeight);
        height = r.openHeight + topInset;
    } else {
        topInset = std::max(r.safeTop, 0.0);
        // The floor comes before the screen cap below, so a very narrow screen still
        // gets a panel that fits it.
        width = std::max(r.notchWidth + 2 * r.wingWidth, kMinimumClosedWidth);
        height = std::max(topInset + kClosedDrop, kMinimumClosedHeight);
    }
    height = std::min(height, std::max(screen.height - kScreenMargin, 1.0));
    const double contentTopInset = r.expanded ? std::min(height, topInset) : 0;
    width = std::min(width, std::max(screen.width - kScreenMargin, 1.0));
    return ShelfLayout{Rect{screen.midX() - width / 2, screen.maxY() - height, width, height},
                       contentTopInset};
}

bool keepsHoverOpen(bool reportedInside, Point pointer, Rect expandedFrame, Rect closedHandle) {
    if (reportedInside)
        return true;
    if (expandedFrame.contains(pointer))
        return true;
    return closedHandle.insetBy(-kHoverSlack, -kHoverSlack).contains(pointer);
}

} // namespace zand::ShelfGeometry
