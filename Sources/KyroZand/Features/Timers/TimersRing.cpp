/*
 * Paints the ring in layers inside one save and restore pair: the faint full track, the arc for
 * the clamped remaining fraction, then the caller's content. The callback runs before the restore,
 * so the dimming reaches it too, and the painter leaves as it came.
 */
#include "Features/Timers/TimersRing.h"

#include <QConicalGradient>
#include <QPainter>
#include <QPen>

#include <algorithm>
#include <cmath>

#include "Features/Timers/TimersPalette.h"

namespace kyrozand {

double TimersRing::clampedFraction(double fraction) {
    if (std::isnan(fraction))
        return 1;
    return std::clamp(fraction, 0.0, 1.0);
}

void TimersRing::paint(QPainter& painter, const QRectF& bounds,
                       const std::function<void(QPainter&, const QRectF& frame)>& center) const {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Multiplies instead of setting, so an opacity the caller already chose is kept.
    if (dimmed)
        painter.setOpacity(painter.opacity() * 0.65);
    // The pen straddles this frame, so half the line width, 3, lies outside it.
    const QRectF frame(bounds.center().x() - diameter / 2, bounds.center().y() - diameter / 2, diameter,
                       diameter);

    QPen track(TimersPalette::white(0.10), lineWidth);
    track.setCapStyle(Qt::FlatCap);
    painter.setPen(track);
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(frame);

    const double f = clampedFraction(remainingFraction);
    if (f > 0) {
        // Starts at 12 o'clock; the faint middle of the gradient lies at 6 o'clock.
        QConicalGradient gradient(frame.center(), 90);
        gradient.setColorAt(0, tint);
        gradient.setColorAt(0.5, TimersPalette::withOpacity(tint, 0.65));
        gradient.setColorAt(1, tint);
        QPen arc(QBrush(gradient), lineWidth);
        arc.setCapStyle(Qt::RoundCap);
        painter.setPen(arc);
        // Arc angles are sixteenths of a degree and negative runs clockwise: 0.25 gives -1440.
        if (f >= 1)
            painter.drawEllipse(frame);
        else
            painter.drawArc(frame, 90 * 16, -static_cast<int>(std::lround(f * 360 * 16)));
    }
    if (center)
        center(painter, frame);
    painter.restore();
}

} // namespace kyrozand
