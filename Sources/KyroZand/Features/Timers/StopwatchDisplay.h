#pragma once

// The stopwatch's elapsed time in large digits with the hundredths beside them. It
// redraws at up to 50 frames a second, only while it shows and the stopwatch runs;
// stopped, it is a still picture.

#include <QTimer>
#include <QWidget>

namespace kyrozand {

class TimerManager;

class StopwatchDisplay final : public QWidget {
    Q_OBJECT
public:
    explicit StopwatchDisplay(TimerManager& manager, QWidget* parent = nullptr);

    // The large and the small part of a stopwatch text ("01:02", ".34").
    [[nodiscard]] static std::pair<QString, QString> parts(const QString& text);
    [[nodiscard]] bool isAnimating() const { return timeline_.isActive(); }

    [[nodiscard]] QSize sizeHint() const override { return {300, 132}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void followRunning();

    TimerManager& manager_;
    QTimer timeline_;
};

} // namespace kyrozand
