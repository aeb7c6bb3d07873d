/*
 * A scrolling list with the running lap on top and the finished laps below, painted directly
 * instead of using a widget per row. rebuild() runs on each manager change and resize, and
 * refreshes the fastest and slowest laps, the scroll range and the timer. paintEvent() then draws
 * only the rows in view, using those stored results.
 */
#include "Features/Timers/StopwatchLaps.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

#include "Features/Timers/TimerManager.h"
#include "Features/Timers/TimersFormatting.h"
#include "Features/Timers/TimersPalette.h"
#include "Panel/PanelLabel.h"

namespace kyrozand {
namespace {

// Digits of equal width keep the times from shifting sideways as they count.
QFont rowFont() {
    QFont font = panelFont(11);
    font.setFamily(QStringLiteral("monospace"));
    font.setStyleHint(QFont::Monospace);
    return font;
}

} // namespace

StopwatchLaps::StopwatchLaps(TimerManager& manager, QWidget* parent)
    : QAbstractScrollArea(parent), manager_(manager) {
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAutoFillBackground(false);
    setAttribute(Qt::WA_TranslucentBackground);
    viewport()->setAttribute(Qt::WA_TranslucentBackground);
    setFont(rowFont());
    timeline_.setTimerType(Qt::CoarseTimer);
    connect(&timeline_, &QTimer::timeout, viewport(), qOverload<>(&QWidget::update));
    connect(&manager_, &TimerManager::changed, this, &StopwatchLaps::rebuild);
    rebuild();
}

double StopwatchLaps::rowHeight() const {
    // The font height plus 8 for padding and the separator, rounded up so that rows begin on whole
    // pixels at any scroll offset: 13.2 gives 22.
    return std::ceil(QFontMetricsF(font()).height() + 7 + 1);
}

bool StopwatchLaps::isEmptyState() const {
    // A stopwatch halted at a time above zero is not empty; its unfinished lap stays listed.
    return manager_.laps().isEmpty() && !manager_.stopwatchRunning() && manager_.stopwatchElapsed() == 0;
}

void StopwatchLaps::rebuild() {
    // The quickest and slowest laps are found once per change, not per row or frame.
    fastest_.reset();
    slowest_.reset();
    const QList<TimerLap>& laps = manager_.laps();
    // With a single lap, fastest and slowest would be the same row, so neither is marked.
    if (laps.size() >= 2) {
        const auto [low, high] = std::minmax_element(
            laps.begin(), laps.end(), [](const TimerLap& a, const TimerLap& b) { return a.delta < b.delta; });
        fastest_ = low->delta;
        slowest_ = high->delta;
    }
    // One row more than the finished laps, for the current one. The cap keeps rows times height
    // within int for rows up to 64 high.
    const int rows =
        isEmptyState() ? 0 : static_cast<int>(std::min<qsizetype>(laps.size() + 1, INT_MAX / 64));
    const int content = static_cast<int>(rows * rowHeight());
    // Content shorter than the viewport gives a range of 0, so there is nothing to scroll.
    verticalScrollBar()->setRange(0, std::max(0, content - viewport()->height()));
    verticalScrollBar()->setPageStep(viewport()->height());
    verticalScrollBar()->setSingleStep(static_cast<int>(rowHeight()));
    followRunning();
    viewport()->update();
}

void StopwatchLaps::followRunning() {
    if (!isVisible()) {
        timeline_.stop();
        return;
    }
    // Only the running lap changes by itself, so while the stopwatch stands an hourly tick is
    // enough.
    const int interval = manager_.stopwatchRunning() ? 500 : 3600 * 1000;
    // Restarted only for a new interval; otherwise frequent changes would keep pushing the next
    // tick back.
    if (!timeline_.isActive() || timeline_.interval() != interval)
        timeline_.start(interval);
}

void StopwatchLaps::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    // The scroll range depends on the viewport's height, so it has to be computed again.
    rebuild();
}

void StopwatchLaps::showEvent(QShowEvent* event) {
    QAbstractScrollArea::showEvent(event);
    followRunning();
}

void StopwatchLaps::hideEvent(QHideEvent* event) {
    QAbstractScrollArea::hideEvent(event);
    timeline_.stop();
}

void StopwatchLaps::paintRow(QPainter& painter, double top, const QString& label, double delta, double total,
                             const QColor& deltaColor, bool live) const {
    const double h = rowHeight();
    const QRectF row(2, top + 3.5, viewport()->width() - 4, h - 8);
    const QString deltaText = QLatin1Char('+') + TimersFormatting::stopwatch(delta);
    const QString totalText = TimersFormatting::stopwatch(total);
    const QFontMetricsF metrics(font());
    // Label, spacer, delta, spacer, total: the delta sits midway between the other two.
    const double labelWidth = metrics.horizontalAdvance(label);
    const double totalWidth = metrics.horizontalAdvance(totalText);
    const double deltaWidth = metrics.horizontalAdvance(deltaText);
    // In a row 296 wide with texts of 40, 60 and 56, the gap is (296 − 156) / 2 = 70. Texts too
    // wide for the row give 0 instead of a negative gap.
    const double gap = std::max(0.0, (row.width() - labelWidth - totalWidth - deltaWidth) / 2);
    painter.setPen(live ? TimersPalette::white(0.6) : TimersPalette::white(0.65));
    painter.drawText(row, Qt::AlignLeft | Qt::AlignVCenter, label);
    painter.setPen(deltaColor);
    painter.drawText(QRectF(row.left() + labelWidth + gap, row.top(), deltaWidth, row.height()),
                     Qt::AlignLeft | Qt::AlignVCenter, deltaText);
    painter.setPen(live ? TimersPalette::white(0.50) : TimersPalette::white(0.85));
    painter.drawText(row, Qt::AlignRight | Qt::AlignVCenter, totalText);
    painter.fillRect(QRectF(0, top + h - 1, viewport()->width(), 1), TimersPalette::white(0.06));
}

void StopwatchLaps::paintEvent(QPaintEvent*) {
    if (isEmptyState())
        return;
    QPainter painter(viewport());
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(font());
    const double h = rowHeight();
    const double offset = verticalScrollBar()->value();
    const QList<TimerLap>& laps = manager_.laps();
    const qsizetype rows = laps.size() + 1;
    // Rows in view, with last exclusive: at a row height of 22, an offset of 50 and a viewport
    // height of 100, rows 2 to 6 are drawn, the outer ones partly cut off.
    const qsizetype first = std::clamp<qsizetype>(static_cast<qsizetype>(offset / h), 0, rows);
    const qsizetype last =
        std::min<qsizetype>(rows, static_cast<qsizetype>((offset + viewport()->height()) / h) + 1);
    const double elapsed = manager_.stopwatchElapsed(manager_.monotonicNow());
    for (qsizetype i = first; i < last; ++i) {
        const double top = i * h - offset;
        if (i == 0) {
            // The running lap starts at the total of the list's first entry, which relies on the
            // newest lap being at the front.
            const double previous = laps.isEmpty() ? 0.0 : laps.first().total;
            paintRow(painter, top, QStringLiteral("Lap %1").arg(laps.size() + 1), elapsed - previous, elapsed,
                     TimersPalette::white(0.6), true);
            continue;
        }
        const TimerLap& lap = laps[i - 1];
        QColor color = TimersPalette::white(0.70);
        // Exact comparison works because the marks are copies of these same values. Ties are all
        // coloured, and if every lap is equal the fastest colour wins.
        if (fastest_ && lap.delta == *fastest_)
            color = TimersPalette::green;
        else if (slowest_ && lap.delta == *slowest_)
            color = TimersPalette::red;
        paintRow(painter, top, QStringLiteral("Lap %1").arg(lap.index), lap.delta, lap.total, color, false);
    }
}

} // namespace kyrozand
