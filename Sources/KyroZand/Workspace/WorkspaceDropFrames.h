#pragma once

// Drag to arrange: the frames of the drop zones laid out in a workspace view, the zone
// under the pointer, and what a drop there does to the display's layout.
//
// Zones are named "rail:<item>", "tile:<item>", "add:<item>", "empty", "end" and
// "remove". Two more, "viewport:rail" and "viewport:tiles", mark the visible areas of
// the two scrolling lists: a zone counts only where its list's viewport shows it, so a
// row scrolled out of sight is never hit.

#include <QPointF>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <map>
#include <optional>

class QWidget;

namespace kyrozand {

class ModuleStageStore;

struct WorkspaceDropFrames {
    using Frames = std::map<QString, QRectF>; // zone id → frame, in the view's space

    static inline const QString railViewport = QStringLiteral("viewport:rail");
    static inline const QString tilesViewport = QStringLiteral("viewport:tiles");

    // Left and top edges inside, right and bottom edges outside; an empty rectangle
    // holds no point.
    [[nodiscard]] static bool contains(const QRectF& rect, QPointF point);

    // The zone under `point`: ids in ascending text order, the first whose frame and
    // whose viewport both hold the point. Viewports themselves are never targets.
    [[nodiscard]] static std::optional<QString> target(QPointF point, const Frames& frames);

    // Makes `zone` a drop zone named `id`.
    static void setZone(QWidget* zone, const QString& id);
    // The frames of every zone shown inside `root`, in `root`'s coordinates.
    [[nodiscard]] static Frames collect(const QWidget* root);

    // The layout change of dropping `item` on zone `target` of `display`: "remove"
    // hides it there; "rail:" and "tile:" zones place it before their item; every
    // other zone places it last. `available` is every item the display could show.
    static void drop(ModuleStageStore& stage, const QString& item, const std::optional<QString>& target,
                     const QString& display, const QStringList& available);
};

} // namespace kyrozand
