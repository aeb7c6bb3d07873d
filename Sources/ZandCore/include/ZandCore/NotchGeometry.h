#pragma once

#include <optional>

#include "ZandCore/Geometry.h"

namespace zand {

// What the geometry needs to know about one screen, in bottom-left coordinates. The
// application's screen adapter fills it from the toolkit's screen object; a screen
// without a camera housing has a top safe-area inset of 0 and no auxiliary areas.
struct ScreenFacts {
    Rect frame;
    Rect visibleFrame;
    double safeAreaTop = 0;
    std::optional<Rect> auxiliaryTopLeftArea;
    std::optional<Rect> auxiliaryTopRightArea;
};

// The camera housing ("notch") of one screen, or the band a panel hugs when there is none.
struct NotchGeometry {
    Rect frame;
    double notchWidth = 0;
    double notchHeight = 0;
    bool hasNotch = false;

    [[nodiscard]] static NotchGeometry forScreen(const ScreenFacts& screen);

    friend bool operator==(const NotchGeometry&, const NotchGeometry&) = default;
};

} // namespace zand
