#include "ZandCore/ModuleStageGeometry.h"

#include <algorithm>

namespace zand::ModuleStageGeometry {

namespace {
constexpr double kScreenMargin = 24;
constexpr double kMinimumPanelWidth = 900;
} // namespace

Size size(Size screen, double safeTop, double preferredWidth) {
    const double width =
        std::min(std::max(screen.width - kScreenMargin, 1.0), std::max(preferredWidth, kMinimumPanelWidth));
    const double availableHeight = std::max(screen.height - kScreenMargin - std::max(safeTop, 0.0), 1.0);
    const double stageWidth = std::min(std::max(width - horizontalChrome, 1.0),
                                       std::max(availableHeight - verticalChrome, 1.0) * ratio);
    return Size{std::min(width, stageWidth + horizontalChrome),
                std::min(availableHeight, stageWidth / ratio + verticalChrome)};
}

} // namespace zand::ModuleStageGeometry
