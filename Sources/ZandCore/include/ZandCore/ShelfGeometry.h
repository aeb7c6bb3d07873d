#pragma once

#include <optional>

#include "ZandCore/Geometry.h"
#include "ZandCore/ShelfLayout.h"

namespace zand {

// Placement of a closed or open panel on its screen and the hover rule. All pure.
namespace ShelfGeometry {

struct LayoutRequest {
    Rect screen;           // the screen's full frame
    double safeTop = 0;    // top safe-area inset
    double notchWidth = 0; // from NotchGeometry
    bool expanded = false; // open or closed
    double openWidth = 0;  // open panel size (appearance or stage)
    double openHeight = 0;
    double wingWidth = 0;                            // the wider closed wing
    std::optional<Rect> visibleFrame = std::nullopt; // absent: the screen frame itself
    double menuBarHeight = 0;
};

[[nodiscard]] ShelfLayout layout(const LayoutRequest& request);

// The band at the top of the screen that the open panel's content must stay below.
[[nodiscard]] double expandedTopInset(Rect screen, Rect visibleFrame, double safeTop, double menuBarHeight);

// Whether the pointer still counts as hovering the panel: inside by the panel's own
// tracking, inside its current frame, or within 2 points of its closed frame.
[[nodiscard]] bool keepsHoverOpen(bool reportedInside, Point pointer, Rect expandedFrame, Rect closedHandle);

} // namespace ShelfGeometry

} // namespace zand
