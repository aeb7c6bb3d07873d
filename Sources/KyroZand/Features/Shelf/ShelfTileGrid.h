#pragma once

// The Tray's grid: as many columns as fit, each between 88 and 112 logical pixels
// wide, 6 apart, centred; rows 6 apart from the top.

#include <QList>
#include <QPointer>
#include <QWidget>

namespace kyrozand {

class ShelfTileGrid final : public QWidget {
public:
    static constexpr int kMinimumColumn = 88;
    static constexpr int kMaximumColumn = 112;
    static constexpr int kSpacing = 6;

    explicit ShelfTileGrid(QWidget* parent = nullptr);

    // The cells in order; the grid takes them as children.
    void setCells(const QList<QWidget*>& cells);
    [[nodiscard]] bool hasHeightForWidth() const override { return true; }
    [[nodiscard]] int heightForWidth(int width) const override;
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    [[nodiscard]] int columns(int width) const;
    void place();

    QList<QPointer<QWidget>> cells_;
};

} // namespace kyrozand
