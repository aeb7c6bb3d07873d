#pragma once

// The Tray's grid: as many columns as fit, each between 88 and 112 logical pixels
// wide, 6 apart, centred; rows 6 apart from the top.
//
// The grid is as tall as all its cells, but only the cells the scroll area shows (and
// a row either side) have widgets: a Tray of ten thousand entries builds the few dozen
// tiles on screen, and builds others as they scroll into view. The grid tells when the
// shown cells change; its owner makes, places and drops the widgets.

#include <QPointer>
#include <QWidget>

class QScrollArea;

namespace kyrozand {

class ShelfTileGrid final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMinimumColumn = 88;
    static constexpr int kMaximumColumn = 112;
    static constexpr int kSpacing = 6;

    explicit ShelfTileGrid(QWidget* parent = nullptr);

    // The scroll area the grid lies in, whose viewport decides which cells are shown.
    void setScrollArea(QScrollArea* area);
    void setCellCount(int count);
    [[nodiscard]] int cellCount() const { return count_; }
    // The columns at the grid's width now.
    [[nodiscard]] int columnCount() const { return columns(width()); }
    // Scrolls the cell into view; the widgets of the shown cells are placed at once.
    void showCell(int index);

    // The cells [first, last) that have a widget: those in the viewport, with one row
    // either side. Empty while the grid has no width.
    struct Range {
        int first = 0;
        int last = 0;
        [[nodiscard]] bool contains(int index) const { return index >= first && index < last; }
        bool operator==(const Range&) const = default;
    };
    [[nodiscard]] Range shownCells() const;
    // Where a cell of `size` goes, centred in its column.
    [[nodiscard]] QPoint cellPosition(int index, QSize size) const;
    // The rectangle of a cell's row and column, in the grid.
    [[nodiscard]] QRect cellRect(int index) const;

    [[nodiscard]] bool hasHeightForWidth() const override { return true; }
    [[nodiscard]] int heightForWidth(int width) const override;
    [[nodiscard]] QSize sizeHint() const override;

Q_SIGNALS:
    // The shown cells changed (a scroll, a resize): the owner places its widgets again.
    void shownCellsChanged();

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    [[nodiscard]] int columns(int width) const;
    [[nodiscard]] QRect visibleArea() const;
    void viewMoved();

    QPointer<QScrollArea> area_;
    int count_ = 0;
    Range shown_;
};

} // namespace kyrozand
