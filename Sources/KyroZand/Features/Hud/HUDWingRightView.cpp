/*
 * Shows the peek's level as a horizontal bar and turns left-button drags on it into volume or
 * brightness changes. A press runs dragChanged(), each move during the drag runs it again, and the
 * release runs dragEnded(); new levels go out through apply(), or from dragEnded() for an output
 * routed to a plugin. Levels come back through the coordinator's changed signal to follow(), which
 * jumps or glides shown_, the level that paintEvent() draws.
 */
#include "Features/Hud/HUDWingRightView.h"

#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

#include "Features/Hud/HUDVolumeManager.h"
#include "Features/Hud/SneakPeekCoordinator.h"
#include "Features/Hud/VolumeTargetManager.h"
#include "Panel/PanelForeground.h"
#include "Support/AccessibleControls.h"
#include "Support/ReduceMotion.h"

namespace kyrozand {

// Holds one setter for the whole program, returned by reference so that it can be assigned. It
// starts empty, which is why apply() tests it before the call: calling an empty std::function
// throws.
std::function<void(float)>& HUDWingRightView::setBrightness() {
    static std::function<void(float)> setter;
    return setter;
}

HUDWingRightView::HUDWingRightView(SneakPeekCoordinator& peek, VolumeTargetManager& volume,
                                   HUDVolumeManager& hardware, QWidget* parent)
    : QWidget(parent), peek_(peek), volume_(volume), hardware_(hardware) {
    setAttribute(Qt::WA_NoSystemBackground);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    setCursor(Qt::PointingHandCursor);
    // Resting on the bar to drag it does not open the panel.
    setProperty("kyrozandDragControl", true);
    shown_ = peek_.value();
    glide_.setDuration(250);
    glide_.setEasingCurve(QEasingCurve::OutCubic);
    connect(&glide_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        shown_ = value.toDouble();
        update();
    });
    // The bar a click sets, read as a slider: what it sets and its level.
    AccessibleControls::setRole(this, QAccessible::Slider);
    connect(&peek_, &SneakPeekCoordinator::changed, this, &HUDWingRightView::follow);
    connect(&volume_, &VolumeTargetManager::changed, this, qOverload<>(&QWidget::update));
    describe();
}

void HUDWingRightView::describe() {
    setAccessibleName(peek_.type() == SneakPeekType::brightness ? QStringLiteral("Brightness")
                                                                : QStringLiteral("Volume"));
    // The value is rounded, not cut: 0.426 is read out as 43 with the locale's percent sign.
    const QLocale locale;
    AccessibleControls::setValueText(
        this, locale.toString(static_cast<int>(std::lround(peek_.value() * 100))) + locale.percent());
}

void HUDWingRightView::follow() {
    describe();
    const double target = peek_.value();
    const bool gliding = glide_.state() == QAbstractAnimation::Running;
    // During a drag, while hidden or with reduced motion the bar takes the new level at once;
    // stopping the glide first keeps a later tick from overwriting shown_.
    if (peek_.isInteracting() || !isVisible() || ReduceMotion::shared().isOn()) {
        glide_.stop();
        shown_ = target;
    } else if (target != shown_ && !(gliding && glide_.endValue().toDouble() == target)) {
        // A signal that repeats the end value of a running glide does not get here, so the easing
        // is not restarted by it. The new glide begins at the level drawn now, even halfway
        // through an older one.
        glide_.stop();
        glide_.setStartValue(shown_);
        glide_.setEndValue(target);
        glide_.start();
    }
    update();
}

QSize HUDWingRightView::sizeHint() const {
    return QSize(96, 24);
}

bool HUDWingRightView::isDimmed() const {
    return volume_.isMuted() && peek_.type() != SneakPeekType::brightness;
}

// At the hinted width of 96 this is 96 - 6 - 14 = 76. The lower limit keeps fraction() from
// dividing by zero.
double HUDWingRightView::usableWidth() const {
    return std::max(1.0, width() - leadingPadding - trailingPadding);
}

QRectF HUDWingRightView::barRect() const {
    const double height = peek_.isInteracting() ? 7 : 5;
    return {leadingPadding, (this->height() - height) / 2, usableWidth(), height};
}

void HUDWingRightView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF track = barRect();
    const double radius = track.height() / 2;
    painter.setPen(Qt::NoPen);
    painter.setBrush(PanelForeground::tint(*this, 0.2));
    painter.drawRoundedRect(track, radius, radius);
    const double level = std::clamp(shown_, 0.0, 1.0);
    if (level <= 0)
        return;
    QRectF fill = track;
    fill.setWidth(track.width() * level);
    painter.setBrush(PanelForeground::at(*this, isDimmed() ? 0.4 : 1.0));
    // Clipped to the track, so a short level keeps the capsule's rounded start.
    QPainterPath capsule;
    capsule.addRoundedRect(track, radius, radius);
    painter.setClipPath(capsule);
    painter.drawRoundedRect(fill, radius, radius);
}

// With a width of 96, a pointer at x = 44 gives (44 - 6) / 76 = 0.5; positions beyond either end
// clamp to 0 or 1.
float HUDWingRightView::fraction(double x) const {
    return static_cast<float>(std::clamp((x - leadingPadding) / usableWidth(), 0.0, 1.0));
}

QStringList HUDWingRightView::context() const {
    return {hardware_.outputUID(), volume_.selectionID()};
}

bool HUDWingRightView::routed() const {
    return volume_.isRouted(hardware_.outputUID());
}

void HUDWingRightView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    dragging_ = true;
    dragChanged(event->position().x());
}

void HUDWingRightView::mouseMoveEvent(QMouseEvent* event) {
    if (dragging_)
        dragChanged(event->position().x());
}

void HUDWingRightView::mouseReleaseEvent(QMouseEvent* event) {
    if (!dragging_ || event->button() != Qt::LeftButton)
        return;
    dragging_ = false;
    dragEnded(event->position().x());
}

void HUDWingRightView::dragChanged(double x) {
    // Taken on the first call of a drag and kept until dragEnded() clears it, so later moves are
    // compared with the output and selection at the press.
    if (!volumeContext_)
        volumeContext_ = context();
    peek_.setInteracting(true);
    if (peek_.type() == SneakPeekType::brightness) {
        apply(fraction(x));
        return;
    }
    // A plugin's control gets one command, at release.
    if (routed())
        return;
    if (volumeContext_ == context())
        apply(fraction(x));
}

// The comparison comes before the reset, which would leave nothing to compare with. The reset and
// setInteracting(false) run even when no command was sent, so the next press takes a fresh context
// and follow() may glide again.
void HUDWingRightView::dragEnded(double x) {
    if (peek_.type() != SneakPeekType::brightness && routed() && volumeContext_ == context())
        volume_.perform(zand::PluginVolumeOperation::setVolume(static_cast<double>(fraction(x))));
    volumeContext_.reset();
    peek_.setInteracting(false);
}

void HUDWingRightView::apply(float level) {
    const bool brightness = peek_.type() == SneakPeekType::brightness;
    if (brightness) {
        if (setBrightness())
            setBrightness()(level);
    } else {
        volume_.perform(zand::PluginVolumeOperation::setVolume(static_cast<double>(level)));
        if (routed())
            return;
    }
    // The bar follows the pointer before the device answers.
    peek_.setValue(level);
}

} // namespace kyrozand
