/*
 * Shows one of three timer modes as a card: a painted mode switch on top, and below it a display,
 * a control row and a last row that fills the remaining height. The stored mode in the user
 * defaults is the source of truth, while shown_ remembers which mode the present widgets belong
 * to. A choice is stored first, and build then replaces the three widgets if the mode differs. The
 * switch is no widget of its own, so painting, hit testing and the keyboard spots all take their
 * geometry from modeButtonRect.
 */
#include "Features/Timers/TimersWidgetView.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "Features/Timers/PomodoroDisplay.h"
#include "Features/Timers/StopwatchDisplay.h"
#include "Features/Timers/StopwatchLaps.h"
#include "Features/Timers/TimerControlRow.h"
#include "Features/Timers/TimerDisplay.h"
#include "Features/Timers/TimerManager.h"
#include "Features/Timers/TimersPalette.h"
#include "Panel/PanelFocusSpot.h"
#include "Panel/PanelLabel.h"
#include "Support/AccessibleControls.h"
#include "Support/UserDefaults.h"
#include "Support/ZandStyle.h"

namespace kyrozand {
namespace {

constexpr int kPadding = 14;
constexpr int kRowSpacing = 12;

// Follows the font's height. The 4 is the inset of 2 above and below that modeButtonRect takes off
// again; the 8 is room around the text within a button.
double pickerHeight() {
    return QFontMetricsF(panelFont(11.5, QFont::Medium)).height() + 8 + 4;
}

} // namespace

TimersWidgetView::TimersWidgetView(TimerManager& manager, UserDefaults& defaults, QWidget* parent)
    : QWidget(parent), manager_(manager), defaults_(defaults) {
    setMinimumWidth(260);
    setMaximumWidth(360);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto* layout = new QVBoxLayout(this);
    // The layout knows nothing of the painted switch, so the top margin reserves its height plus
    // one row gap. Margins are whole numbers, and rounding up keeps the rows from touching it.
    layout->setContentsMargins(kPadding, kPadding + static_cast<int>(std::ceil(pickerHeight())) + kRowSpacing,
                               kPadding, kPadding);
    layout->setSpacing(kRowSpacing);
    // Follows a mode stored from elsewhere. Comparing with shown_ avoids rebuilding when the
    // widgets already match.
    connect(&defaults_, &UserDefaults::changed, this, [this](const QString& key) {
        if (key == TimerManager::Keys::selectedMode && mode() != shown_)
            build();
    });
    // The switch is painted here; its buttons take the keyboard through a spot each.
    for (TimersMode m : timersMode::all) {
        auto* spot = new PanelFocusSpot(this);
        spot->setText(timersMode::label(m));
        AccessibleControls::setRole(spot, QAccessible::RadioButton);
        connect(spot, &QAbstractButton::clicked, this, [this, m] { choose(m); });
        // The spots have to exist before build runs below, as it marks the selected one.
        modeSpots_[int(m)] = spot;
    }
    build();
}

// A missing or unknown stored text falls back to the timer mode.
TimersMode TimersWidgetView::mode() const {
    return timersMode::fromRaw(defaults_.text(TimerManager::Keys::selectedMode).value_or(QString()))
        .value_or(TimersMode::timer);
}

// Replaces the three mode widgets. The old ones are deleted first, which also takes them out of
// the layout, so each case below must set all three pointers again or one would be left dangling.
void TimersWidgetView::build() {
    shown_ = mode();
    auto* layout = static_cast<QVBoxLayout*>(this->layout());
    for (QWidget* old : {display_, controls_, lastRow_})
        delete old;
    switch (shown_) {
    case TimersMode::timer:
        display_ = new TimerDisplay(manager_, this);
        controls_ = TimerControlRow::countdown(manager_, this);
        // An empty widget stands in where a mode has no last row. It takes up the spare height, so
        // the rows above keep their places.
        lastRow_ = new QWidget(this);
        break;
    case TimersMode::stopwatch:
        display_ = new StopwatchDisplay(manager_, this);
        controls_ = TimerControlRow::stopwatch(manager_, this);
        lastRow_ = new StopwatchLaps(manager_, this);
        break;
    case TimersMode::pomodoro:
        display_ = new PomodoroDisplay(manager_, this);
        controls_ = TimerControlRow::pomodoro(manager_, this);
        lastRow_ = new QWidget(this);
        break;
    }
    // The same fixed heights in every mode keep the controls from jumping on a switch.
    display_->setFixedHeight(132);
    controls_->setFixedHeight(56);
    lastRow_->setMinimumHeight(0);
    lastRow_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    layout->addWidget(display_);
    layout->addWidget(controls_);
    layout->addWidget(lastRow_, 1);
    for (TimersMode m : timersMode::all)
        if (modeSpots_[int(m)] != nullptr)
            AccessibleControls::setSelected(modeSpots_[int(m)], m == shown_);
    // The highlight is painted from shown_, so the card itself needs a repaint.
    update();
}

void TimersWidgetView::choose(TimersMode m) {
    // Stored on every choice, also for the mode already shown.
    defaults_.setText(TimerManager::Keys::selectedMode, timersMode::rawValue(m));
    // If storing the text has already led to a rebuild through the defaults' changed signal,
    // shown_ equals m here and no second build follows.
    if (m != shown_)
        build();
}

// Lays each keyboard spot exactly over its painted button. Half the height as focus radius matches
// the rounded ends of the highlight.
void TimersWidgetView::placeModeSpots() {
    for (TimersMode m : timersMode::all) {
        if (modeSpots_[int(m)] == nullptr)
            continue;
        const QRect button = modeButtonRect(m);
        modeSpots_[int(m)]->setGeometry(button);
        modeSpots_[int(m)]->setProperty(ZandStyle::focusRadiusProperty, button.height() / 2.0);
    }
}

void TimersWidgetView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeModeSpots();
}

QRectF TimersWidgetView::pickerRect() const {
    return QRectF(kPadding, kPadding, width() - 2 * kPadding, pickerHeight());
}

// The enum's value is the position from the left. At a width of 360 the switch is 332 wide and 328
// inside its inset; without two gaps of 2 that leaves 108 per button, starting at 16, 126 and 236.
QRect TimersWidgetView::modeButtonRect(TimersMode mode) const {
    const QRectF picker = pickerRect().adjusted(2, 2, -2, -2);
    const double each = (picker.width() - 2 * 2) / 3;
    const int index = static_cast<int>(mode);
    return QRectF(picker.left() + index * (each + 2), picker.top(), each, picker.height()).toRect();
}

void TimersWidgetView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath card;
    card.addRoundedRect(QRectF(rect()), 14, 14);
    painter.fillPath(card, TimersPalette::white(0.05));

    const QRectF picker = pickerRect();
    QPainterPath capsule;
    capsule.addRoundedRect(picker, picker.height() / 2, picker.height() / 2);
    painter.fillPath(capsule, TimersPalette::white(0.06));
    painter.setFont(panelFont(11.5, QFont::Medium));
    for (TimersMode m : timersMode::all) {
        const QRectF button = modeButtonRect(m);
        // Uses the mode the widgets were built for, so the highlight agrees with the content below
        // it.
        const bool chosen = m == shown_;
        if (chosen) {
            QPainterPath highlight;
            highlight.addRoundedRect(button, button.height() / 2, button.height() / 2);
            painter.fillPath(highlight, TimersPalette::white(0.16));
        }
        painter.setPen(chosen ? QColor(Qt::white) : TimersPalette::white(0.55));
        painter.drawText(button, Qt::AlignCenter, timersMode::label(m));
    }
}

// Picks the button under the pointer at release, wherever the press began. A release in a gap or
// elsewhere on the card chooses nothing.
void TimersWidgetView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return QWidget::mouseReleaseEvent(event);
    for (TimersMode m : timersMode::all) {
        if (modeButtonRect(m).contains(event->position().toPoint())) {
            choose(m);
            return;
        }
    }
}

} // namespace kyrozand
