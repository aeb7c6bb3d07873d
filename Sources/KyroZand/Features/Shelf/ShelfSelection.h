#pragma once

// The selection of one Tray view: which entries are selected and the anchor a
// Shift-click extends from. Every view keeps its own.

#include <QList>
#include <QSet>

#include <optional>

#include "Features/Shelf/ShelfItem.h"

namespace kyrozand {

class ShelfSelection {
public:
    [[nodiscard]] const QSet<zand::Uuid>& ids() const { return ids_; }
    [[nodiscard]] const std::optional<zand::Uuid>& anchor() const { return anchor_; }
    [[nodiscard]] bool contains(const zand::Uuid& id) const { return ids_.contains(id); }
    [[nodiscard]] bool isEmpty() const { return ids_.isEmpty(); }

    // A single click with the modifiers held at its release; `displayed` are the ids
    // of the tiles on screen, in order. Ctrl toggles, Shift selects a range from the
    // anchor, a plain click selects one.
    void click(const zand::Uuid& id, Qt::KeyboardModifiers modifiers, const QList<zand::Uuid>& displayed);
    // The entry alone, and the anchor (a drag from an unselected tile).
    void selectOnly(const zand::Uuid& id);
    void selectAll(const QList<zand::Uuid>& displayed);
    void clear() { ids_.clear(); }
    void remove(const QSet<zand::Uuid>& ids) { ids_.subtract(ids); }
    // Keeps only entries still on the Tray; forgets an anchor that left it.
    void prune(const QList<ShelfItem>& items);

private:
    QSet<zand::Uuid> ids_;
    std::optional<zand::Uuid> anchor_;
};

} // namespace kyrozand
