/*
 * Paints the pomodoro from the manager's current state on every repaint and keeps no copy of it.
 * Repaints come from the manager's change signal and from a timer that runs between the show and
 * hide events. paintEvent() works out the share of time left for the ring, and the ring calls back
 * with the frame in which title, time and dots are stacked.
 */
#include "Features/Timers/PomodoroDisplay.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>

#include "Features/Timers/TimerManager.h"
#include "Features/Timers/TimersFormatting.h"
#include "Features/Timers/TimersPalette.h"
#include "Features/Timers/TimersRing.h"
#include "Panel/PanelLabel.h"

namespace kyrozand {
namespace {

using Phase = TimerManager::PomodoroPhase;

constexpr double kDot = 5;
constexpr double kDotSpacing = 4;
// The room across the ring's inside, less a margin so the row stays clear of the arc.
constexpr double kDotRoom = TimersRing::diameter - TimersRing::lineWidth - 16;

} // namespace

PomodoroDisplay::PomodoroDisplay(TimerManager& manager, QWidget* parent)
    : QWidget(parent), manager_(manager) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    timeline_.setInterval(500);
    timeline_.setTimerType(Qt::CoarseTimer);
    connect(&timeline_, &QTimer::timeout, this, qOverload<>(&QWidget::update));
    // A change such as a pause shows at once instead of waiting for the next tick.
    connect(&manager_, &TimerManager::changed, this, qOverload<>(&QWidget::update));
}

int PomodoroDisplay::dotCount(qint64 sessionsPerCycle) {
    // A row of n dots takes 5n + 4(n − 1), so n may be at most (room + 4) / 9. A room of 50 would
    // hold 6 dots, which take exactly 30 + 20.
    const auto fit = static_cast<qint64>((kDotRoom + kDotSpacing) / (kDot + kDotSpacing));
    // Zero and negative lengths give one dot. The clamp is done in 64 bits, so a huge stored
    // number cannot overflow the cast.
    return static_cast<int>(std::clamp<qint64>(sessionsPerCycle, 1, fit));
}

QString PomodoroDisplay::title(int phase) {
    switch (static_cast<Phase>(phase)) {
    case Phase::shortBreak:
        return QStringLiteral("Break");
    case Phase::longBreak:
        return QStringLiteral("Long Break");
    // Idle shares the focus title, since the idle display previews the next focus session.
    default:
        return QStringLiteral("Focus");
    }
}

void PomodoroDisplay::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    timeline_.start();
}

void PomodoroDisplay::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    timeline_.stop();
}

void PomodoroDisplay::paintEvent(QPaintEvent*) {
    const Phase phase = manager_.pomodoroPhase();
    const bool idle = phase == Phase::idle;
    // Idle shows the configured focus length, with a negative setting shown as zero.
    const double remaining = idle ? double(std::max<qint64>(manager_.pomodoroFocusMinutes(), 0)) * 60.0
                                  : manager_.pomodoroRemaining(manager_.wallNow());
    // Idle and a total of zero give a full ring; the check also avoids dividing by zero.
    const double fraction =
        !idle && manager_.pomodoroTotal() > 0 ? remaining / manager_.pomodoroTotal() : 1.0;
    const QColor tint = TimersPalette::phaseColor(phase);
    const TimersRing ring{fraction, tint, !idle && manager_.pomodoroPaused()};
    const int dots = dotCount(manager_.pomodoroSessionsPerCycle());
    const qint64 filled = manager_.pomodoroCompletedFocus();

    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    ring.paint(painter, rect(), [&](QPainter& p, const QRectF& frame) {
        QFont titleFont = panelFont(9, QFont::DemiBold);
        titleFont.setLetterSpacing(QFont::AbsoluteSpacing, 0.5);
        titleFont.setCapitalization(QFont::AllUppercase);
        QFont timeFont = panelFont(22, QFont::Medium);
        const double titleHeight = QFontMetricsF(titleFont).height();
        const double timeHeight = QFontMetricsF(timeFont).height();
        // The heights of title, time and dots with their gaps: 2 under the title, 4 under the
        // time. Drawing below must advance y by the same amounts, or the stack leaves the centre.
        const double stack = titleHeight + 2 + timeHeight + 2 + 2 + kDot;
        double y = frame.center().y() - stack / 2;
        p.setFont(titleFont);
        p.setPen(tint);
        p.drawText(QRectF(frame.left(), y, frame.width(), titleHeight), Qt::AlignCenter, title(int(phase)));
        y += titleHeight + 2;
        p.setFont(timeFont);
        p.setPen(Qt::white);
        p.drawText(QRectF(frame.left(), y, frame.width(), timeHeight), Qt::AlignCenter,
                   TimersFormatting::countdown(remaining));
        y += timeHeight + 2 + 2;
        // Gaps lie only between dots: four dots take 4 × 5 + 3 × 4 = 32.
        const double rowWidth = dots * kDot + (dots - 1) * kDotSpacing;
        double x = frame.center().x() - rowWidth / 2;
        p.setPen(Qt::NoPen);
        for (int i = 0; i < dots; ++i) {
            // More completed sessions than dots simply fill the whole row.
            p.setBrush(i < filled ? tint : TimersPalette::white(0.18));
            p.drawEllipse(QRectF(x, y, kDot, kDot));
            x += kDot + kDotSpacing;
        }
    });
}

} // namespace kyrozand
