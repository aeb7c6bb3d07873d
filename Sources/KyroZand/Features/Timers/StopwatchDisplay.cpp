/*
 * Draws the elapsed time, read afresh from the manager's monotonic clock at each repaint, so a
 * late or lost tick costs smoothness but not accuracy. followRunning() starts or stops the repaint
 * timer whenever the manager changes or the widget is shown.
 */
#include "Features/Timers/StopwatchDisplay.h"

#include <QFontMetricsF>
#include <QPainter>

#include "Features/Timers/TimerManager.h"
#include "Features/Timers/TimersFormatting.h"
#include "Features/Timers/TimersPalette.h"
#include "Panel/PanelLabel.h"

namespace kyrozand {

StopwatchDisplay::StopwatchDisplay(TimerManager& manager, QWidget* parent)
    : QWidget(parent), manager_(manager) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    timeline_.setInterval(20);
    timeline_.setTimerType(Qt::PreciseTimer);
    connect(&timeline_, &QTimer::timeout, this, qOverload<>(&QWidget::update));
    connect(&manager_, &TimerManager::changed, this, [this] {
        followRunning();
        // Needed besides the timer: after a stop or a reset there are no more ticks to draw the
        // final value.
        update();
    });
}

// "01:02.34" splits into "01:02" and ".34". A missing part is filled in, so an empty text gives
// "00:00" and ".00".
std::pair<QString, QString> StopwatchDisplay::parts(const QString& text) {
    const qsizetype dot = text.indexOf(QLatin1Char('.'));
    const QString first = dot < 0 ? text : text.left(dot);
    const QString second = dot < 0 ? QString() : text.mid(dot + 1);
    return {first.isEmpty() ? QStringLiteral("00:00") : first,
            QLatin1Char('.') + (second.isEmpty() ? QStringLiteral("00") : second)};
}

void StopwatchDisplay::followRunning() {
    const bool live = isVisible() && manager_.stopwatchRunning();
    // A running timer is left alone, because starting it again would restart its interval.
    if (live && !timeline_.isActive())
        timeline_.start();
    else if (!live)
        timeline_.stop();
}

void StopwatchDisplay::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    followRunning();
}

void StopwatchDisplay::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    timeline_.stop();
}

void StopwatchDisplay::paintEvent(QPaintEvent*) {
    const auto [large, small] =
        parts(TimersFormatting::stopwatch(manager_.stopwatchElapsed(manager_.monotonicNow())));
    QFont largeFont = panelFont(40, QFont::Light);
    QFont smallFont = panelFont(23, QFont::Light);
    const QFontMetricsF largeMetrics(largeFont);
    const QFontMetricsF smallMetrics(smallFont);
    const double largeWidth = largeMetrics.horizontalAdvance(large);
    // The two widths plus a gap of 1 are centred as one block; the small part's position below
    // uses the same gap.
    const double total = largeWidth + 1 + smallMetrics.horizontalAdvance(small);
    const double x = (width() - total) / 2;
    // Both parts sit on one baseline.
    const double baseline = (height() + largeMetrics.ascent() - largeMetrics.descent()) / 2;
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(largeFont);
    painter.setPen(Qt::white);
    painter.drawText(QPointF(x, baseline), large);
    painter.setFont(smallFont);
    painter.setPen(TimersPalette::white(0.65));
    painter.drawText(QPointF(x + largeWidth + 1, baseline), small);
}

} // namespace kyrozand
