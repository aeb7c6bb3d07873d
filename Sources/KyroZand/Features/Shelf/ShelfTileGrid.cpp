/*
 * Works out the geometry of a scrolled grid and which of its cells are in view, without making any
 * tiles. The width gives the column count, and the cell rectangles, the total height and the shown
 * range follow from it. Scrolling and viewport resizes lead to viewMoved, which signals only when
 * the range differs from shown_; a resize of the grid itself signals regardless. ShelfView sets
 * the cell count, then asks for range and positions.
 */
#include "Features/Shelf/ShelfTileGrid.h"

#include <QEvent>
#include <QScrollArea>
#include <QScrollBar>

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

void ShelfTileGrid::setScrollArea(QScrollArea* area) {
    area_ = area;
    if (area == nullptr)
        return;
    area->viewport()->installEventFilter(this);
    connect(area->verticalScrollBar(), &QScrollBar::valueChanged, this, &ShelfTileGrid::viewMoved);
}

// Takes the new range without a signal of its own: ShelfView::rebuild places its tiles right after
// this call.
void ShelfTileGrid::setCellCount(int count) {
    count_ = std::max(count, 0);
    setMinimumHeight(heightForWidth(width()));
    updateGeometry();
    shown_ = shownCells();
}

// The last column has no gap after it, so one is added to the width before dividing: 182 gives 188
// / 94 = 2 columns, 181 gives 1.
int ShelfTileGrid::columns(int width) const {
    return std::max(1, (width + kSpacing) / (kMinimumColumn + kSpacing));
}

int ShelfTileGrid::heightForWidth(int width) const {
    // Zero rows would come out below as -6 + 4 = -2.
    if (count_ == 0)
        return 0;
    const int rows = (count_ + columns(width) - 1) / columns(width);
    return rows * kRowHeight + (rows - 1) * kSpacing + kBottomPadding;
}

QSize ShelfTileGrid::sizeHint() const {
    const int w = std::max(width(), kMinimumColumn);
    return {w, heightForWidth(w)};
}

QRect ShelfTileGrid::visibleArea() const {
    // mapFrom needs the viewport to be an ancestor of the grid; without that, the whole grid
    // counts as visible.
    if (area_ == nullptr || !area_->widget() || !area_->widget()->isAncestorOf(this))
        return rect();
    const QWidget* viewport = area_->viewport();
    // Not cut to the grid's own height, which follows a change of the count only after
    // the layout has run: the cells are counted, not the grid's pixels.
    return QRect(mapFrom(viewport, QPoint(0, 0)), viewport->size());
}

ShelfTileGrid::Range ShelfTileGrid::shownCells() const {
    const QRect visible = visibleArea();
    if (count_ == 0 || visible.isEmpty())
        return {};
    const int cols = columns(width());
    const int pitch = kRowHeight + kSpacing;
    // With 4 columns, a top of 200 and a bottom of 379, the rows run from 200 / 90 - 1 = 1 to 379
    // / 90 + 1 = 5: cells 4 to 23.
    const int firstRow = std::max(0, visible.top() / pitch - 1);
    const int lastRow = visible.bottom() / pitch + 1;
    Range range;
    range.first = std::min(count_, firstRow * cols);
    range.last = std::min(count_, (lastRow + 1) * cols);
    return range;
}

QRect ShelfTileGrid::cellRect(int index) const {
    const int cols = columns(width());
    // At width 400, 4 columns get (400 - 18) / 4 = 95 each, use 398 and start at 1.
    const int column = std::clamp((width() - (cols - 1) * kSpacing) / cols, kMinimumColumn, kMaximumColumn);
    const int used = cols * column + (cols - 1) * kSpacing;
    const int left = std::max(0, (width() - used) / 2);
    const int row = index / cols;
    const int col = index % cols;
    return {left + col * (column + kSpacing), row * (kRowHeight + kSpacing), column, kRowHeight};
}

QPoint ShelfTileGrid::cellPosition(int index, QSize size) const {
    const QRect cell = cellRect(index);
    return {cell.left() + (cell.width() - size.width()) / 2, cell.top()};
}

void ShelfTileGrid::showCell(int index) {
    if (area_ != nullptr) {
        const QRect cell = cellRect(index);
        // The margin is half a cell plus a gap around the centre, so the whole cell comes into
        // view.
        area_->ensureVisible(cell.center().x(), cell.center().y(), 0, cell.height() / 2 + kSpacing);
    }
    viewMoved();
}

void ShelfTileGrid::resizeEvent(QResizeEvent*) {
    setMinimumHeight(heightForWidth(width()));
    shown_ = shownCells();
    // The columns may have changed: every widget moves, also when the range did not.
    Q_EMIT shownCellsChanged();
}

bool ShelfTileGrid::eventFilter(QObject* watched, QEvent* event) {
    if (area_ != nullptr && watched == area_->viewport() && event->type() == QEvent::Resize)
        viewMoved();
    return QWidget::eventFilter(watched, event);
}

void ShelfTileGrid::viewMoved() {
    const Range now = shownCells();
    if (now == shown_)
        return;
    shown_ = now;
    Q_EMIT shownCellsChanged();
}

} // namespace kyrozand
