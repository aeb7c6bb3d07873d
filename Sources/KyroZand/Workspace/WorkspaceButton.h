#pragma once

// A plain button of the workspace views: a workspace symbol, a title or both, drawn in
// its own foreground colour on an optional rounded highlight, dimmed while disabled.

#include <QAbstractButton>
#include <QColor>
#include <QMarginsF>

namespace kyrozand {

class WorkspaceButton final : public QAbstractButton {
    Q_OBJECT
public:
    explicit WorkspaceButton(const QString& title = QString(), QWidget* parent = nullptr);

    void setSymbol(const QString& name, double size);
    [[nodiscard]] const QString& symbol() const { return symbol_; }
    void setForeground(const QColor& color);
    void setPadding(const QMarginsF& padding);
    void setHighlight(const QColor& color, double radius);
    // Fills the highlight with `color` and keeps it while the button is held.
    void setProminent(const QColor& color);

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString symbol_;
    double symbolSize_ = 13;
    QColor foreground_;
    QMarginsF padding_;
    QColor highlight_ = Qt::transparent;
    double radius_ = 0;
};

} // namespace kyrozand
