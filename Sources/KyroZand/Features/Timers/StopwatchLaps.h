#pragma once

// The stopwatch's lap list: the lap in progress on top, then the recorded laps, newest
// first, the quickest in green and the slowest in red. Only the rows in view are
// drawn, so the cost of a redraw does not grow with the number of laps. It redraws
// twice a second while the stopwatch runs and shows.

#include <QAbstractScrollArea>
#include <QTimer>

#include <optional>

namespace kyrozand {

class TimerManager;

class StopwatchLaps final : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit StopwatchLaps(TimerManager& manager, QWidget* parent = nullptr);

    [[nodiscard]] double rowHeight() const;
    // Empty: no laps, not running and nothing elapsed.
    [[nodiscard]] bool isEmptyState() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void rebuild();
    void followRunning();
    void paintRow(QPainter& painter, double top, const QString& label, double delta, double total,
                  const QColor& deltaColor, bool live) const;

    TimerManager& manager_;
    QTimer timeline_;
    std::optional<double> fastest_;
    std::optional<double> slowest_;
};

} // namespace kyrozand
