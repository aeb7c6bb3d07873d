#pragma once

// The timers card of the panel's tools tab: a switch between countdown, stopwatch and
// pomodoro, and the chosen mode's display, its buttons and, for the stopwatch, the
// lap list. The chosen mode is the only thing it keeps, in the user defaults; a stored
// text that names no mode shows the countdown and stays stored until a click.

#include <QWidget>

#include "Features/Timers/TimersMode.h"

namespace kyrozand {

class TimerManager;
class UserDefaults;

class TimersWidgetView final : public QWidget {
    Q_OBJECT
public:
    TimersWidgetView(TimerManager& manager, UserDefaults& defaults, QWidget* parent = nullptr);

    [[nodiscard]] TimersMode mode() const;
    // Where the switch's button for a mode is.
    [[nodiscard]] QRect modeButtonRect(TimersMode mode) const;
    [[nodiscard]] QWidget* display() const { return display_; }
    [[nodiscard]] QWidget* controls() const { return controls_; }
    [[nodiscard]] QWidget* lastRow() const { return lastRow_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void build();
    [[nodiscard]] QRectF pickerRect() const;

    TimerManager& manager_;
    UserDefaults& defaults_;
    TimersMode shown_ = TimersMode::timer;
    QWidget* display_ = nullptr;
    QWidget* controls_ = nullptr;
    QWidget* lastRow_ = nullptr;
};

} // namespace kyrozand
