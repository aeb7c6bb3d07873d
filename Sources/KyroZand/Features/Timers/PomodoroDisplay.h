#pragma once

// The pomodoro's display: the ring in the phase colour with the phase title, the time
// left and a row of session dots in its middle. It redraws every 0.5 s while it shows.

#include <QTimer>
#include <QWidget>

namespace kyrozand {

class TimerManager;

class PomodoroDisplay final : public QWidget {
    Q_OBJECT
public:
    explicit PomodoroDisplay(TimerManager& manager, QWidget* parent = nullptr);

    // How many session dots are drawn for a cycle length: at least one, and never more
    // than fit across the ring, however large the stored number.
    [[nodiscard]] static int dotCount(qint64 sessionsPerCycle);
    [[nodiscard]] static QString title(int phase);

    [[nodiscard]] QSize sizeHint() const override { return {300, 132}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    TimerManager& manager_;
    QTimer timeline_;
};

} // namespace kyrozand
