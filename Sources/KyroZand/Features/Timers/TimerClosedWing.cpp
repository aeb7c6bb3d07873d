/*
 * Draws the small ring and remaining time beside the closed panel, reading everything from the
 * timer manager on demand. Each change of the manager runs refresh(), which settles visibility,
 * spoken name and layout size before asking for a repaint. The choice made by content() steers the
 * text, the size and the painting alike, so they agree on which timer is shown. A separate phase
 * signal drives the pulse, whose current opacity is the one animated value the painting uses.
 */
#include "Features/Timers/TimerClosedWing.h"

#include <QEasingCurve>
#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

#include "Features/Timers/TimerManager.h"
#include "Features/Timers/TimersFormatting.h"
#include "Features/Timers/TimersPalette.h"
#include "Panel/PanelForeground.h"
#include "Panel/PanelLabel.h"
#include "Panel/PanelSymbols.h"
#include "Support/AccessibleControls.h"

namespace kyrozand {
namespace {

using CountdownPhase = TimerManager::CountdownPhase;
constexpr double kRing = 14;
constexpr double kSpacing = 5;
constexpr double kPadding = 8;

QFont wingFont() {
    QFont font = panelFont(12, QFont::DemiBold);
    return font;
}

} // namespace

TimerClosedWing::TimerClosedWing(TimerManager& manager, QWidget* parent)
    : QWidget(parent), manager_(manager) {
    // Clicks and hovering pass through to whatever lies beneath the wing.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // The fixed width makes a layout give exactly the hinted width, so the hint has to follow the
    // text.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    // Read out as the time it shows, as a label is.
    AccessibleControls::setRole(this, QAccessible::StaticText);
    // Fades to 0.35 and back over 0.35 s each way, easing in and out, without end.
    pulse_.setDuration(700);
    pulse_.setLoopCount(-1);
    pulse_.setStartValue(1.0);
    pulse_.setKeyValueAt(0.5, 0.35);
    pulse_.setEndValue(1.0);
    pulse_.setEasingCurve(QEasingCurve::InOutQuad);
    // Each animation step stores the opacity and repaints; layout and spoken name are left alone.
    connect(&pulse_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        opacity_ = value.toDouble();
        update();
    });
    connect(&manager_, &TimerManager::changed, this, &TimerClosedWing::refresh);
    // Only a change of the phase starts the pulse: a wing made while the countdown is
    // already finished shows it still.
    connect(&manager_, &TimerManager::countdownPhaseChanged, this, [this](CountdownPhase phase) {
        if (phase == CountdownPhase::finished) {
            pulse_.start();
        } else {
            // Stopping an animation leaves its last value in place, so the opacity is put back to
            // 1 or it would stay at some mid-fade value such as 0.6.
            pulse_.stop();
            opacity_ = 1;
            update();
        }
    });
    // Sets the first visibility, name and size without waiting for the manager's next change.
    refresh();
}

// A countdown in any phase but idle, finished included, takes precedence over a pomodoro; the
// pomodoro appears once the countdown is back to idle.
TimerClosedWing::Content TimerClosedWing::content() const {
    if (manager_.countdownPhase() != CountdownPhase::idle)
        return Content::countdown;
    if (manager_.pomodoroPhase() != TimerManager::PomodoroPhase::idle)
        return Content::pomodoro;
    return Content::nothing;
}

// Falls through to the pomodoro's time when nothing is shown, so callers check content() first.
QString TimerClosedWing::text() const {
    return TimersFormatting::countdown(content() == Content::countdown ? manager_.countdownRemaining()
                                                                       : manager_.pomodoroRemaining());
}

QSize TimerClosedWing::sizeHint() const {
    if (content() == Content::nothing)
        return {0, 0};
    // Padding, ring, gap, text, padding: a text 30.4 wide gives 8 + 14 + 5 + 30.4 + 8 = 65.4,
    // rounded up to 66 so the last digit is not cut. The font must be the one paintEvent() uses.
    const double width =
        kPadding + kRing + kSpacing + QFontMetricsF(wingFont()).horizontalAdvance(text()) + kPadding;
    return {static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(kRing + 4))};
}

QString TimerClosedWing::spokenText() const {
    switch (content()) {
    case Content::nothing:
        return {};
    case Content::countdown: {
        const CountdownPhase phase = manager_.countdownPhase();
        return QStringLiteral("Timer ") + text() +
               (phase == CountdownPhase::paused     ? QStringLiteral(", paused")
                : phase == CountdownPhase::finished ? QStringLiteral(", done")
                                                    : QString());
    }
    case Content::pomodoro:
        return QStringLiteral("Pomodoro ") + text() +
               (manager_.pomodoroPaused() ? QStringLiteral(", paused") : QString());
    }
    return {};
}

void TimerClosedWing::refresh() {
    const bool show = content() != Content::nothing;
    // isHidden() is the wing's own flag and does not depend on whether its parent is on screen.
    // The two being equal means the flag contradicts what is wanted, so setVisible() runs just on
    // a real switch.
    if (isHidden() == show)
        setVisible(show);
    // Told to a screen reader when the words change (once a second), not on every tick.
    if (const QString spoken = spokenText(); spoken != accessibleName())
        setAccessibleName(spoken);
    // The closed panel lays its wings out again only when the room needed changes,
    // not on every tick of the time.
    const QSize needed = sizeHint();
    // The last announced size is kept because updateGeometry() makes the parent layout work again.
    if (needed != measured_) {
        measured_ = needed;
        updateGeometry();
    }
    update();
}

void TimerClosedWing::paintEvent(QPaintEvent*) {
    const Content shown = content();
    if (shown == Content::nothing)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool countdown = shown == Content::countdown;
    const bool paused =
        countdown ? manager_.countdownPhase() == CountdownPhase::paused : manager_.pomodoroPaused();
    // The phase's colour, on a background where it shows; else the panel's foreground.
    const QColor tint = PanelForeground::readable(
        *this, countdown ? TimersPalette::orange : TimersPalette::phaseColor(manager_.pomodoroPhase()), 3.0);
    // Share of the ring to fill. A finished countdown is forced to a full ring; a pomodoro empties
    // as it goes, so 300 s left of 1500 gives 0.2. A total of zero skips the division and leaves
    // 0.
    double fraction = 0;
    if (countdown)
        fraction = manager_.countdownPhase() == CountdownPhase::finished ? 1.0 : manager_.countdownProgress();
    else if (manager_.pomodoroTotal() > 0)
        fraction = manager_.pomodoroRemaining() / manager_.pomodoroTotal();
    // std::clamp would let a NaN through, so a value that is not finite becomes an empty ring
    // first.
    fraction = std::isfinite(fraction) ? std::clamp(fraction, 0.0, 1.0) : 0.0;
    // The painter's opacity holds for all that follows, so track, arc and text fade together.
    if (countdown && manager_.countdownPhase() == CountdownPhase::finished)
        painter.setOpacity(opacity_);

    // Centred vertically: at the hinted height of 18 the ring starts at 2, which leaves room for
    // the half of the 2.5 wide pen that falls outside the rectangle.
    const QRectF ring(kPadding, (height() - kRing) / 2, kRing, kRing);
    painter.setPen(QPen(PanelForeground::tint(*this, 0.18), 2.5));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(ring);
    if (fraction > 0) {
        QPen arc(tint, 2.5);
        arc.setCapStyle(Qt::RoundCap);
        painter.setPen(arc);
        // Qt counts arc angles in sixteenths of a degree from three o'clock, counter-clockwise. 90
        // * 16 therefore starts at the top and the minus sign runs clockwise: a fraction of 0.25
        // spans -1440, a quarter turn. A full ring is drawn as an ellipse, which has no ends to
        // join.
        if (fraction >= 1)
            painter.drawEllipse(ring);
        else
            painter.drawArc(ring, 90 * 16, -static_cast<int>(std::lround(fraction * 360 * 16)));
    }
    // The 6 by 6 pause sign sits on the ring's centre, and the text below dims to 0.55 to match.
    if (paused)
        PanelSymbols::paint(painter, QStringLiteral("pause.fill"),
                            QRectF(ring.center() - QPointF(3, 3), QSizeF(6, 6)), tint);
    painter.setFont(wingFont());
    painter.setPen(PanelForeground::at(*this, paused ? 0.55 : 1.0));
    painter.drawText(QRectF(ring.right() + kSpacing, 0, width() - ring.right() - kSpacing, height()),
                     Qt::AlignLeft | Qt::AlignVCenter, text());
}

} // namespace kyrozand
