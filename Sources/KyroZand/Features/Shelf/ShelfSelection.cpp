/*
 * Applies clicks and list changes to a set of selected ids and one optional anchor. Ranges are
 * worked out from positions in the list passed as displayed, so its order decides what a range
 * holds. An anchor missing from that list makes a Shift-click act as a plain one.
 */
#include "Features/Shelf/ShelfSelection.h"

namespace kyrozand {

void ShelfSelection::click(const zand::Uuid& id, Qt::KeyboardModifiers modifiers,
                           const QList<zand::Uuid>& displayed) {
    if (modifiers & Qt::ControlModifier) {
        if (ids_.contains(id)) {
            ids_.remove(id);
        } else {
            ids_.insert(id);
            anchor_ = id;
        }
        return;
    }
    if (modifiers & Qt::ShiftModifier && anchor_) {
        const qsizetype from = displayed.indexOf(*anchor_);
        const qsizetype to = displayed.indexOf(id);
        if (from >= 0 && to >= 0) {
            // The range replaces the selection but leaves the anchor: with it at 4, Shift-clicking
            // 1 selects 1 to 4, then 6 selects 4 to 6.
            ids_.clear();
            for (qsizetype i = std::min(from, to); i <= std::max(from, to); ++i)
                ids_.insert(displayed.at(i));
            return;
        }
    }
    selectOnly(id);
}

void ShelfSelection::selectOnly(const zand::Uuid& id) {
    ids_ = {id};
    anchor_ = id;
}

void ShelfSelection::selectAll(const QList<zand::Uuid>& displayed) {
    ids_ = QSet<zand::Uuid>(displayed.begin(), displayed.end());
}

void ShelfSelection::prune(const QList<ShelfItem>& items) {
    // Nothing selected is the common case, and the Tray may hold thousands.
    if (ids_.isEmpty() && !anchor_)
        return;
    QSet<zand::Uuid> present;
    for (const ShelfItem& item : items)
        present.insert(item.id);
    ids_.intersect(present);
    if (anchor_ && !present.contains(*anchor_))
        anchor_.reset();
}

} // namespace kyrozand
