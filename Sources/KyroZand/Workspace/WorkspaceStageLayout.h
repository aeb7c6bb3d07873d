#pragma once

// Where the parts of a display's workspace tab sit inside the space the panel gives
// it: the 16:9 stage, the status row under it, the collapsed rail strip beside them
// and the rail panel that hangs over the strip while it is shown.

#include <QRectF>
#include <QSizeF>
#include <QString>

namespace kyrozand {

struct WorkspaceStageLayout {
    QSizeF stage;      // 16:9
    QRectF strip;      // the collapsed rail strip: 24 wide, stage height + 30 high
    QRectF stageFrame; // the stage itself
    QRectF status;     // the status row: stage width − 20 wide, 30 high, under the stage
    QRectF rail;       // the rail panel while shown: 156 wide, over the strip's side
    bool railOnRight = false;

    // The rail sits on the right exactly when the setting is "right".
    [[nodiscard]] static bool railOnRightSide(const QString& pickerSide);

    // The layout inside `available`, origin at its top left.
    [[nodiscard]] static WorkspaceStageLayout compute(QSizeF available, const QString& pickerSide);
};

} // namespace kyrozand
