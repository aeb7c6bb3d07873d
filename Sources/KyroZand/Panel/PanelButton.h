#pragma once

// A plain button of the panel: a symbol, a title or both, on an optional highlight,
// drawn in the panel's foreground colour without any frame of the platform's style.

#include <QAbstractButton>
#include <QColor>
#include <QMarginsF>
#include <QString>

namespace kyrozand {

class PanelButton final : public QAbstractButton {
    Q_OBJECT
public:
    explicit PanelButton(QWidget* parent = nullptr);

    void setSymbol(const QString& name);
    [[nodiscard]] const QString& symbol() const { return symbol_; }
    void setSymbolSize(double size);
    void setPadding(const QMarginsF& padding);
    // The title's room: 0 fits the title, more holds it at the leading edge of that room.
    void setTitleWidth(double width);
    // Shown behind the label in a rounded rectangle; transparent shows nothing.
    void setHighlight(const QColor& color, double radius);
    // A highlight in the button's own foreground (WindowText) at `opacity`, which
    // follows the palette: it stays visible on a light panel background as on a dark one.
    void setForegroundHighlight(double opacity, double radius);
    // The highlight as painted now.
    [[nodiscard]] QColor highlight() const;

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    [[nodiscard]] double titleWidth() const;

    QString symbol_;
    double symbolSize_ = 13;
    QMarginsF padding_;
    double fixedTitleWidth_ = 0;
    QColor highlight_ = Qt::transparent;
    double foregroundHighlight_ = 0;
    double highlightRadius_ = 0;
};

} // namespace kyrozand
