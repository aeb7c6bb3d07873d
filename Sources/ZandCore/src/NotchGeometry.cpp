#include "ZandCore/NotchGeometry.h"

#include <algorithm>

namespace zand {

namespace {
// A housing that reports a height but not its side areas is taken as this wide.
constexpr double kUnmeasuredNotchWidth = 200;
// Width of the strip a panel hugs on a screen without a housing.
constexpr double kNoNotchWidth = 196;
constexpr double kMinimumBand = 24;
constexpr double kMaximumBand = 38;
} // namespace

NotchGeometry NotchGeometry::forScreen(const ScreenFacts& screen) {
    NotchGeometry g;
    g.frame = screen.frame;
    const double top = screen.safeAreaTop;
    if (top > 0) {
        g.hasNotch = true;
        g.notchHeight = top;
        if (!screen.auxiliaryTopLeftArea || !screen.auxiliaryTopRightArea)
            g.notchWidth = kUnmeasuredNotchWidth;
        else
            g.notchWidth =
                screen.frame.width - screen.auxiliaryTopLeftArea->width - screen.auxiliaryTopRightArea->width;
        return g;
    }
    g.hasNotch = false;
    g.notchWidth = kNoNotchWidth;
    const double band = screen.frame.maxY() - screen.visibleFrame.maxY();
    g.notchHeight = band > kMaximumBand ? kMaximumBand : std::max(band, kMinimumBand);
    return g;
}

} // namespace zand
