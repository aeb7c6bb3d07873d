#pragma once

// One stepper row of the timers pane: "prefix value suffix" and a pair of buttons that
// add or take away a step, never past the range. The shown value is whatever is
// stored, also outside the range, until a press.

#include <QWidget>

#include <functional>

class QLabel;
class QToolButton;

namespace kyrozand {

class TimersStepper final : public QWidget {
    Q_OBJECT
public:
    struct Range {
        qint64 bottom;
        qint64 top;
        qint64 step;
    };

    TimersStepper(QString prefix, QString suffix, Range range, std::function<qint64()> read,
                  std::function<void(qint64)> write, QWidget* parent = nullptr);

    // Shows the stored value again.
    void sync();
    void stepUp();
    void stepDown();

    [[nodiscard]] QLabel* label() const { return label_; }
    [[nodiscard]] QToolButton* upButton() const { return up_; }
    [[nodiscard]] QToolButton* downButton() const { return down_; }

private:
    QString prefix_;
    QString suffix_;
    Range range_;
    std::function<qint64()> read_;
    std::function<void(qint64)> write_;
    QLabel* label_ = nullptr;
    QToolButton* down_ = nullptr;
    QToolButton* up_ = nullptr;
};

} // namespace kyrozand
