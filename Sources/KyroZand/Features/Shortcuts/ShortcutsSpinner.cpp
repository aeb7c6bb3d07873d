/*
 * Provides the turning clock and the drawing of the activity indicator. The timer advances a phase
 * from 0 to 7 and emits `stepped`; views repaint on that signal and pass the phase to the static
 * `paint`, so several can share one clock and turn together.
 */
#include "Features/Shortcuts/ShortcutsSpinner.h"

#include <QPainter>
#include <QtMath>

namespace kyrozand {

ShortcutsSpinner::ShortcutsSpinner(QObject* parent) : QObject(parent) {
    // Eight steps of 90 ms make one turn in 720 ms.
    timer_.setInterval(90);
    connect(&timer_, &QTimer::timeout, this, [this] {
        phase_ = (phase_ + 1) % 8;
        Q_EMIT stepped();
    });
}

void ShortcutsSpinner::setSpinning(bool spinning) {
    // Repeated calls with the same value must not reach `start()`, which would restart the running
    // interval and delay the next step.
    if (spinning == timer_.isActive())
        return;
    if (spinning)
        timer_.start();
    else
        timer_.stop();
}

void ShortcutsSpinner::paint(QPainter& painter, QPointF centre, double radius, const QColor& color,
                             int phase) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(color, std::max(1.0, radius * 0.28));
    pen.setCapStyle(Qt::RoundCap);
    for (int i = 0; i < 8; ++i) {
        // Steps since the spoke was brightest. At phase 2, spoke 2 has age 0 and full opacity,
        // spoke 1 has 90 %, and spoke 3, next in line, has age 7 and 30 %.
        const int age = (phase - i + 8) % 8;
        QColor spoke = color;
        spoke.setAlphaF(color.alphaF() * (1.0 - age * 0.1));
        pen.setColor(spoke);
        painter.setPen(pen);
        // Spoke 0 points up, and because y grows downwards the following ones go clockwise.
        const double angle = qDegreesToRadians(i * 45.0 - 90.0);
        const QPointF direction(std::cos(angle), std::sin(angle));
        painter.drawLine(centre + direction * radius * 0.45, centre + direction * radius);
    }
    painter.restore();
}

} // namespace kyrozand
