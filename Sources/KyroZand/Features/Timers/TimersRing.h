#pragma once

// The timers' circular progress ring: a faint track, an arc from 12 o'clock running
// clockwise over the remaining share, coloured with a gradient that is faintest at
// 6 o'clock, and whatever the caller draws in its middle. Dimmed, everything is drawn
// at 65 % opacity.

#include <QColor>
#include <QRectF>

#include <functional>

class QPainter;

namespace kyrozand {

struct TimersRing {
    static constexpr double diameter = 116;
    static constexpr double lineWidth = 6;

    double remainingFraction = 1;
    QColor tint;
    bool dimmed = false;

    // The arc's share of the circle: clamped to 0…1, with a value that is not a number
    // drawn as a full circle.
    [[nodiscard]] static double clampedFraction(double fraction);

    // Draws the ring centred in `bounds`; `center` draws the middle content in the
    // ring's square frame.
    void paint(QPainter& painter, const QRectF& bounds,
               const std::function<void(QPainter&, const QRectF& frame)>& center) const;
};

} // namespace kyrozand
