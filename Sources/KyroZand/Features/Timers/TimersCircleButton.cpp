/*
 * A round, tinted text button that paints itself and takes clicks only inside its circle. The
 * widget is a fixed square slightly larger than size_, which lets the disc grow under the pointer
 * without being clipped. Hover and enabled state pick the scale and opacities at paint time, so a
 * change of tint or hover only stores the value and asks for a repaint.
 */
#include "Features/Timers/TimersCircleButton.h"

#include <QEnterEvent>
#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

#include "Features/Timers/TimersPalette.h"
#include "Panel/PanelLabel.h"
#include "Support/ZandStyle.h"

namespace kyrozand {

TimersCircleButton::TimersCircleButton(double size, QWidget* parent) : QAbstractButton(parent), size_(size) {
    // Reached with Tab, not taken by a click, as the panel's other buttons.
    setFocusPolicy(Qt::TabFocus);
    setProperty(ZandStyle::focusRadiusProperty, sizeHint().width() / 2.0);
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void TimersCircleButton::setTint(const QColor& tint) {
    tint_ = tint;
    update();
}

QSize TimersCircleButton::sizeHint() const {
    // Room for the 5 % growth under the pointer.
    const int side = static_cast<int>(std::ceil(size_ * 1.05)) + 2;
    // For a size of 44, 46.2 rounds up to 47, and 2 more give a side of 49.
    return {side, side};
}

bool TimersCircleButton::hitButton(const QPoint& position) const {
    // Measured from the exact centre against the unscaled radius, so neither the square's corners
    // nor the hover growth take a press.
    const QPointF d = QPointF(position) - QRectF(rect()).center();
    return std::hypot(d.x(), d.y()) <= size_ / 2;
}

void TimersCircleButton::enterEvent(QEnterEvent* event) {
    hovering_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void TimersCircleButton::leaveEvent(QEvent* event) {
    hovering_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void TimersCircleButton::paintEvent(QPaintEvent*) {
    const bool disabled = !isEnabled();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF centre = QRectF(rect()).center();
    const double scale = hovering_ && !disabled ? 1.05 : 1.0;
    painter.translate(centre);
    painter.scale(scale, scale);
    const QRectF disc(-size_ / 2, -size_ / 2, size_, size_);

    painter.setPen(Qt::NoPen);
    painter.setBrush(TimersPalette::withOpacity(tint_, disabled ? 0.07 : hovering_ ? 0.26 : 0.16));
    painter.drawEllipse(disc);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(TimersPalette::withOpacity(tint_, disabled ? 0.12 : 0.3), 1));
    // Inset by half the pen's width, so the ring stays within the disc.
    painter.drawEllipse(disc.adjusted(0.5, 0.5, -0.5, -0.5));

    // The title shrinks to fit, down to 70 % of its size, and is cut after that.
    const double room = size_ - 8;
    QFont font = panelFont(11, QFont::DemiBold);
    // Rounding to whole pixels makes the sizes tried 11, 10, 9 and 8; when none fits, 8 stays set
    // and the title is elided.
    for (double px = 11; px >= 7.7; px -= 0.5) {
        font.setPixelSize(static_cast<int>(std::lround(px)));
        if (QFontMetricsF(font).horizontalAdvance(text()) <= room)
            break;
    }
    painter.setFont(font);
    painter.setPen(disabled ? TimersPalette::withOpacity(tint_, 0.35) : tint_);
    const QString title = QFontMetricsF(font).elidedText(text(), Qt::ElideRight, room);
    painter.drawText(disc, Qt::AlignCenter | Qt::TextSingleLine, title);
}

} // namespace kyrozand
