#pragma once

// The timers card of the panel's tools tab: a switch between countdown, stopwatch and
// pomodoro, and the chosen mode's display, its buttons and, for the stopwatch, the
// lap list. The chosen mode is the only thing it keeps, in the user defaults; a stored
// text that names no mode shows the countdown and stays stored until a click.

#include <QWidget>

#include <array>

#include "Features/Timers/TimersMode.h"

namespace kyrozand {

class PanelFocusSpot;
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
    // The keyboard's stop on the switch's button for a mode.
    [[nodiscard]] PanelFocusSpot* modeSpot(TimersMode mode) const { return modeSpots_[int(mode)]; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void build();
    void choose(TimersMode mode);
    void placeModeSpots();
    [[nodiscard]] QRectF pickerRect() const;

    TimerManager& manager_;
    UserDefaults& defaults_;
    TimersMode shown_ = TimersMode::timer;
    QWidget* display_ = nullptr;
    QWidget* controls_ = nullptr;
    QWidget* lastRow_ = nullptr;
    std::array<PanelFocusSpot*, 3> modeSpots_{};
};

} // namespace kyrozand
