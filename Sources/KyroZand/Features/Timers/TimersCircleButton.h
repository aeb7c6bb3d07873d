#pragma once

// The round text button of the timers' control rows: a tinted disc with a thin border
// and a one-line title that shrinks (to 70 %) before it is cut. Only the disc takes
// clicks; it grows a little under the pointer unless it is disabled.

#include <QAbstractButton>
#include <QColor>

namespace kyrozand {

class TimersCircleButton final : public QAbstractButton {
    Q_OBJECT
public:
    TimersCircleButton(double size, QWidget* parent = nullptr);

    void setTint(const QColor& tint);
    [[nodiscard]] const QColor& tint() const { return tint_; }
    [[nodiscard]] bool isHovering() const { return hovering_; }

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    [[nodiscard]] bool hitButton(const QPoint& position) const override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    double size_;
    QColor tint_ = Qt::white;
    bool hovering_ = false;
};

} // namespace kyrozand
