#pragma once

// The timer beside the closed panel: a small ring and the time left of a countdown
// that runs, is paused or has just finished, else of a pomodoro phase that runs or is
// paused; with neither it hides itself and takes no room. A countdown that finishes
// while the wing shows pulses until its phase changes again.

#include <QVariantAnimation>
#include <QWidget>

namespace kyrozand {

class TimerManager;

class TimerClosedWing final : public QWidget {
    Q_OBJECT
public:
    explicit TimerClosedWing(TimerManager& manager, QWidget* parent = nullptr);

    enum class Content { nothing, countdown, pomodoro };
    [[nodiscard]] Content content() const;
    [[nodiscard]] bool isPulsing() const { return pulse_.state() == QAbstractAnimation::Running; }
    [[nodiscard]] double contentOpacity() const { return opacity_; }

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();
    [[nodiscard]] QString text() const;
    // What a screen reader reads: what the wing shows, and of which timer.
    [[nodiscard]] QString spokenText() const;

    TimerManager& manager_;
    QVariantAnimation pulse_;
    double opacity_ = 1;
    QSize measured_;
};

} // namespace kyrozand
