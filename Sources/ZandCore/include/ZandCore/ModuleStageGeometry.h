#pragma once

#include "ZandCore/Geometry.h"

namespace zand {

// The 16:9 workspace stage and the room the open panel needs around it.
namespace ModuleStageGeometry {

inline constexpr double ratio = 16.0 / 9.0;
inline constexpr double railWidth = 156;
inline constexpr double collapsedRailWidth = 24;
inline constexpr double gap = 12;
inline constexpr double horizontalChrome = 72;
inline constexpr double statusHeight = 30;
inline constexpr double verticalChrome = 100;

// The open panel's size on a stage tab: at least 900 wide unless the screen is
// narrower, and narrower than preferred when the height limits the stage.
[[nodiscard]] Size size(Size screen, double safeTop, double preferredWidth);

} // namespace ModuleStageGeometry

} // namespace zand
