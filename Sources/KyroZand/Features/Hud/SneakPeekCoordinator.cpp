/*
 * Holds what the peek shows and decides when it goes. Both show() and the end of a drag restart
 * the single hide timer, and setVisible() announces a change of visibility before the general
 * changed() follows.
 */
#include "Features/Hud/SneakPeekCoordinator.h"

#include <algorithm>
#include <cmath>

#include "Support/MainScheduler.h"
#include "Support/UserDefaults.h"

namespace kyrozand {
namespace {

// 1.2 becomes 1 and -0.1 becomes 0. NaN is caught first because std::clamp would hand it back
// unchanged.
float clampedLevel(float value) {
    // A level that is not a number shows as silence rather than as nothing at all.
    return std::isnan(value) ? 0.0F : std::clamp(value, 0.0F, 1.0F);
}

} // namespace

SneakPeekCoordinator& SneakPeekCoordinator::shared() {
    static auto* peek = new SneakPeekCoordinator(MainScheduler::system(), UserDefaults::shared());
    return *peek;
}

SneakPeekCoordinator::SneakPeekCoordinator(MainScheduler& scheduler, UserDefaults& defaults, QObject* parent)
    : QObject(parent), scheduler_(scheduler), defaults_(defaults) {}

SneakPeekCoordinator::~SneakPeekCoordinator() = default;

bool SneakPeekCoordinator::showsExternalChanges() const {
    return defaults_.boolean(QString::fromLatin1(showOnExternalChangeKey)).value_or(true);
}

// Type, level and source are set before setVisible(), so listeners to its signal already read the
// new change.
void SneakPeekCoordinator::show(SneakPeekType type, float value, HUDEventSource source) {
    type_ = type;
    value_ = clampedLevel(value);
    lastEventSource_ = source;
    setVisible(true);
    scheduleAutoHide();
    Q_EMIT changed();
}

void SneakPeekCoordinator::hide() {
    hideTask_.reset();
    if (!visible_)
        return;
    setVisible(false);
    Q_EMIT changed();
}

// Repeating the current value returns early, so it cannot prolong the delay.
void SneakPeekCoordinator::setInteracting(bool interacting) {
    if (interacting == interacting_)
        return;
    interacting_ = interacting;
    if (interacting)
        hideTask_.reset();
    else
        scheduleAutoHide();
    Q_EMIT changed();
}

void SneakPeekCoordinator::setValue(float value) {
    const float level = clampedLevel(value);
    if (level == value_)
        return;
    value_ = level;
    Q_EMIT changed();
}

// While the user drags no timer is set at all, so a show() during the drag cannot hide the bar
// under the pointer.
void SneakPeekCoordinator::scheduleAutoHide() {
    hideTask_.reset();
    if (interacting_)
        return;
    hideTask_ = scheduler_.after(autoHideDelay, [this] {
        auto task = std::move(hideTask_); // ends with this run
        if (!visible_)
            return;
        setVisible(false);
        Q_EMIT changed();
    });
}

void SneakPeekCoordinator::setVisible(bool visible) {
    if (visible == visible_)
        return;
    visible_ = visible;
    Q_EMIT visibilityChanged(visible);
}

} // namespace kyrozand
