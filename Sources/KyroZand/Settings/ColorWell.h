#pragma once

// A colour control without opacity: a swatch of the colour that opens the colour
// chooser; the colour chosen there is announced.

#include <QColor>
#include <QPushButton>

namespace kyrozand {

class ColorWell final : public QPushButton {
    Q_OBJECT
public:
    explicit ColorWell(const QString& title, QWidget* parent = nullptr);

    void setColor(const QColor& color);
    [[nodiscard]] const QColor& color() const { return color_; }
    void setTitle(const QString& title) { title_ = title; }

Q_SIGNALS:
    void colorChosen(const QColor& color);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void choose();

    QString title_;
    QColor color_;
};

} // namespace kyrozand
