#pragma once

// The card a dragged entry shows under the pointer: its picture above its name on a
// dark rounded card, 88 logical pixels wide.

#include <QIcon>
#include <QImage>
#include <QList>
#include <QPixmap>

#include "Features/Shelf/ShelfItem.h"

namespace kyrozand::ShelfDragPreviewTile {

// The card of one entry, drawn at `scale` device pixels per logical pixel.
[[nodiscard]] QPixmap render(const ShelfItem& item, const QImage& thumbnail, const QIcon& icon, double scale);

// One picture of several cards, each 5 logical pixels right of and below the one
// before (a null card keeps its place empty); `hotSpot` gets the centre of the first.
[[nodiscard]] QPixmap stack(const QList<QPixmap>& cards, QPoint* hotSpot);

} // namespace kyrozand::ShelfDragPreviewTile
