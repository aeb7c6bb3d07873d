#pragma once

// A row of round buttons under a timers display: the countdown's and the stopwatch's
// two buttons, the pomodoro's three. Which buttons show, and what they do, follows the
// manager's state through the row's table.

#include <QWidget>

#include <functional>

#include "Features/Timers/TimerButtonTables.h"

namespace kyrozand {

class TimersCircleButton;

class TimerControlRow final : public QWidget {
    Q_OBJECT
public:
    using Table = std::function<TimerButtonTables::Row(const TimerManager&)>;

    // The countdown's, the stopwatch's and the pomodoro's rows.
    [[nodiscard]] static TimerControlRow* countdown(TimerManager& manager, QWidget* parent = nullptr);
    [[nodiscard]] static TimerControlRow* stopwatch(TimerManager& manager, QWidget* parent = nullptr);
    [[nodiscard]] static TimerControlRow* pomodoro(TimerManager& manager, QWidget* parent = nullptr);

    TimerControlRow(TimerManager& manager, Table table, double buttonSize, double sidePadding, bool middle,
                    QWidget* parent = nullptr);

    [[nodiscard]] TimersCircleButton* left() const { return left_; }
    [[nodiscard]] TimersCircleButton* middle() const { return middle_; }
    [[nodiscard]] TimersCircleButton* right() const { return right_; }

private:
    void refresh();

    TimerManager& manager_;
    Table table_;
    TimerButtonTables::Row row_;
    TimersCircleButton* left_ = nullptr;
    TimersCircleButton* middle_ = nullptr;
    TimersCircleButton* right_ = nullptr;
};

} // namespace kyrozand
