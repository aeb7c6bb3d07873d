#include "Workspace/WorkspaceStageLayout.h"

#include <algorithm>

#include "ZandCore/ModuleStageGeometry.h"

namespace kyrozand {

namespace geometry = zand::ModuleStageGeometry;

bool WorkspaceStageLayout::railOnRightSide(const QString& pickerSide) {
    return pickerSide == QStringLiteral("right");
}

WorkspaceStageLayout WorkspaceStageLayout::compute(QSizeF available, const QString& pickerSide) {
    const double W = available.width();
    const double H = available.height();
    const double w = std::max(W - geometry::collapsedRailWidth - geometry::gap, 1.0);
    const double h = H - geometry::statusHeight;
    // A panel too low for the status row still gets a stage, a token one.
    const double stageWidth = h >= 1 ? std::min(h * geometry::ratio, w) : std::min(w, geometry::ratio);
    const double stageHeight = stageWidth / geometry::ratio;
    const double rowHeight = stageHeight + geometry::statusHeight;

    WorkspaceStageLayout layout;
    layout.railOnRight = railOnRightSide(pickerSide);
    layout.stage = QSizeF(stageWidth, stageHeight);

    // The strip and the column (stage over status row) stand in one top-aligned row;
    // the column takes the room the strip leaves and centres the stage in it.
    const double columnWidth = std::max(W - geometry::collapsedRailWidth - geometry::gap, stageWidth);
    double stripX = 0;
    double columnX = geometry::collapsedRailWidth + geometry::gap;
    if (layout.railOnRight) {
        columnX = 0;
        stripX = columnWidth + geometry::gap;
    }
    layout.strip = QRectF(stripX, 0, geometry::collapsedRailWidth, rowHeight);
    const double stageX = columnX + (columnWidth - stageWidth) / 2;
    layout.stageFrame = QRectF(stageX, 0, stageWidth, stageHeight);
    layout.status = QRectF(stageX + 10, stageHeight, std::max(stageWidth - 20, 0.0), geometry::statusHeight);
    const double railX = layout.railOnRight ? stripX + geometry::collapsedRailWidth - geometry::railWidth : 0;
    layout.rail = QRectF(railX, 0, geometry::railWidth, rowHeight);
    return layout;
}

} // namespace kyrozand
