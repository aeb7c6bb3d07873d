#pragma once

// The tile that stands for the entries a collapsed Tray does not show: three stacked
// squares with "+" and their number, and "Show all" below.

#include <QAbstractButton>

namespace kyrozand {

class ShelfStackTile final : public QAbstractButton {
    Q_OBJECT
public:
    explicit ShelfStackTile(QWidget* parent = nullptr);

    void setHiddenCount(int count);
    [[nodiscard]] QString countText() const { return QStringLiteral("+") + QString::number(hidden_); }
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int hidden_ = 0;
};

} // namespace kyrozand
