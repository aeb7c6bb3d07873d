#include "Features/Shelf/ShelfTileGrid.h"

#include <algorithm>

#include "Features/Shelf/ShelfTileView.h"

namespace kyrozand {

namespace {
constexpr int kRowHeight = ShelfTileView::kSize.height();
constexpr int kBottomPadding = 4;
} // namespace

ShelfTileGrid::ShelfTileGrid(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_NoSystemBackground);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void ShelfTileGrid::setCells(const QList<QWidget*>& cells) {
    cells_.clear();
    for (QWidget* cell : cells) {
        if (cell->parentWidget() != this)
            cell->setParent(this);
        cell->show();
        cells_.append(cell);
    }
    updateGeometry();
    place();
}

int ShelfTileGrid::columns(int width) const {
    return std::max(1, (width + kSpacing) / (kMinimumColumn + kSpacing));
}

int ShelfTileGrid::heightForWidth(int width) const {
    const int count = static_cast<int>(cells_.size());
    if (count == 0)
        return 0;
    const int rows = (count + columns(width) - 1) / columns(width);
    return rows * kRowHeight + (rows - 1) * kSpacing + kBottomPadding;
}

QSize ShelfTileGrid::sizeHint() const {
    const int w = std::max(width(), kMinimumColumn);
    return {w, heightForWidth(w)};
}

void ShelfTileGrid::resizeEvent(QResizeEvent*) {
    place();
}

void ShelfTileGrid::place() {
    const int cols = columns(width());
    const int column = std::clamp((width() - (cols - 1) * kSpacing) / cols, kMinimumColumn, kMaximumColumn);
    const int used = cols * column + (cols - 1) * kSpacing;
    const int left = std::max(0, (width() - used) / 2);
    int index = 0;
    for (const QPointer<QWidget>& cell : std::as_const(cells_)) {
        if (!cell)
            continue;
        const int row = index / cols;
        const int col = index % cols;
        const QSize size = cell->size();
        cell->move(left + col * (column + kSpacing) + (column - size.width()) / 2,
                   row * (kRowHeight + kSpacing));
        ++index;
    }
    setMinimumHeight(heightForWidth(width()));
}

} // namespace kyrozand
