#pragma once

// The small activity indicator of the shortcuts views, and the clock that turns it.

#include <QColor>
#include <QObject>
#include <QPointF>
#include <QTimer>

class QPainter;

namespace kyrozand {

class ShortcutsSpinner final : public QObject {
    Q_OBJECT
public:
    explicit ShortcutsSpinner(QObject* parent = nullptr);

    // Turns while on; each step announces `stepped`.
    void setSpinning(bool spinning);
    [[nodiscard]] bool isSpinning() const { return timer_.isActive(); }
    [[nodiscard]] int phase() const { return phase_; }

    // Eight spokes around `centre`, the one at `phase` brightest.
    static void paint(QPainter& painter, QPointF centre, double radius, const QColor& color, int phase);

Q_SIGNALS:
    void stepped();

private:
    QTimer timer_;
    int phase_ = 0;
};

} // namespace kyrozand
