#pragma once

// A keyboard stop over one control that a view paints itself (a mode of the timers'
// switch, a field or a chip of the countdown editor). The spot draws nothing, and the
// pointer passes through it to the view, which keeps handling clicks as before; the spot
// takes the keyboard, shows the focus ring, is named for assistive technologies, and
// hands the view Space (press) and, for a field, Up and Down (step by one).

#include <QAbstractButton>

#include <functional>

namespace kyrozand {

class PanelFocusSpot final : public QAbstractButton {
    Q_OBJECT
public:
    explicit PanelFocusSpot(QWidget* parent = nullptr);

    // Called with +1 for Up and −1 for Down; without it the spot leaves those keys alone.
    std::function<void(int)> onStep;

    Q_INVOKABLE void stepUp();
    Q_INVOKABLE void stepDown();

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
};

} // namespace kyrozand
