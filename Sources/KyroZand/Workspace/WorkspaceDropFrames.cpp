/*
 * Works out where a dragged item lands and applies it: setZone tags widgets with an id, collect
 * reads the tags back as frames, target picks the id under a point, and drop turns that id into
 * one call on the stage store. The point and the frames must share the root's coordinates.
 */
#include "Workspace/WorkspaceDropFrames.h"

#include <QWidget>

#include "Modules/ModuleStageStore.h"

namespace kyrozand {

// Half-open edges keep two touching zones from both claiming the line between them.
bool WorkspaceDropFrames::contains(const QRectF& rect, QPointF point) {
    const QRectF r = rect.normalized();
    if (r.isEmpty())
        return false;
    return point.x() >= r.left() && point.x() < r.right() && point.y() >= r.top() && point.y() < r.bottom();
}

std::optional<QString> WorkspaceDropFrames::target(QPointF point, const Frames& frames) {
    // A std::map with QString keys walks the ids in ascending text order already.
    for (const auto& [id, frame] : frames) {
        if (id.startsWith(QStringLiteral("viewport:")))
            continue;
        if (!contains(frame, point))
            continue;
        // Ids other than "rail:" ones, "remove" and "end" among them, are held to the tiles
        // viewport. Without that viewport in `frames` they never match.
        const QString& viewport = id.startsWith(QStringLiteral("rail:")) ? railViewport : tilesViewport;
        const auto it = frames.find(viewport);
        if (it == frames.end() || !contains(it->second, point))
            continue;
        return id;
    }
    return std::nullopt;
}

namespace {
constexpr const char* kZoneProperty = "workspaceDropZone";
}

void WorkspaceDropFrames::setZone(QWidget* zone, const QString& id) {
    zone->setProperty(kZoneProperty, id);
}

WorkspaceDropFrames::Frames WorkspaceDropFrames::collect(const QWidget* root) {
    Frames frames;
    for (const QWidget* widget : root->findChildren<QWidget*>()) {
        const QString id = widget->property(kZoneProperty).toString();
        // A hidden bar gives no frame, so it cannot be hit.
        if (id.isEmpty() || !widget->isVisibleTo(root))
            continue;
        frames[id] = QRectF(QPointF(widget->mapTo(root, QPoint(0, 0))), QSizeF(widget->size()));
    }
    return frames;
}

void WorkspaceDropFrames::drop(ModuleStageStore& stage, const QString& item,
                               const std::optional<QString>& target, const QString& display,
                               const QStringList& available) {
    if (!target)
        return;
    if (*target == QStringLiteral("remove")) {
        stage.setVisible(item, display, false);
        return;
    }
    // Both prefixes are 5 characters long, so "tile:abc" gives "abc"; an empty `before` means
    // last.
    std::optional<QString> before;
    if (target->startsWith(QStringLiteral("tile:")) || target->startsWith(QStringLiteral("rail:")))
        before = target->mid(5);
    stage.place(item, before, display, available);
}

} // namespace kyrozand
