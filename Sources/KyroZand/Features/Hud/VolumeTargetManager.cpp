/*
 * Sends volume changes either to the system output or to the plugin control saved for that output,
 * and publishes one state for both. sync() is the centre: it finds the route for the current
 * output and copies the matching side into the published fields. Signals from the hardware and the
 * registry reach it through scheduleSync(), while select() and perform() call it directly. Until
 * start() is called neither those signals nor the periodic refresh are active.
 */
#include "Features/Hud/VolumeTargetManager.h"

#include <QDateTime>
#include <QDebug>
#include <QPointer>

#include <exception>

#include "Features/Hud/HUDVolumeManager.h"
#include "Features/Hud/SneakPeekCoordinator.h"
#include "Plugins/NativePluginStore.h"
#include "Support/MainScheduler.h"
#include "Support/UserDefaults.h"

namespace kyrozand {
namespace {

const QString unavailableStatus = QStringLiteral("Selected control is unavailable. No change will be sent.");

QString fromStd(const std::string& text) {
    return QString::fromStdString(text);
}

} // namespace

VolumeTargetManager& VolumeTargetManager::shared() {
    static auto* manager = new VolumeTargetManager(
        HUDVolumeManager::shared(), NativePluginStore::shared().volumeRegistry(),
        SneakPeekCoordinator::shared(), UserDefaults::shared(), MainScheduler::coarse());
    return *manager;
}

VolumeTargetManager::VolumeTargetManager(HUDVolumeManager& hardware, PluginVolumeRegistry& registry,
                                         SneakPeekCoordinator& peek, UserDefaults& defaults,
                                         MainScheduler& scheduler, QObject* parent)
    : QObject(parent), now([] { return static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0; }),
      hardware_(hardware), registry_(registry), peek_(peek), defaults_(defaults), scheduler_(scheduler) {
    loadRoutes();
    // Installed before start(), so the hardware side can ask about routes at once. It captures
    // `this`, hence the reset in the destructor, and `hardware_` must outlive this object.
    hardware_.isRouted = [this](const QString& uid) { return isRouted(uid); };
}

VolumeTargetManager::~VolumeTargetManager() {
    hardware_.isRouted = nullptr;
}

// A missing key simply means no routes. Only a value that is there but does not decode sets the
// flag, which makes saveRoutes() put it aside before overwriting it.
void VolumeTargetManager::loadRoutes() {
    const QString key = QString::fromLatin1(routesKey);
    if (!defaults_.contains(key))
        return;
    if (const auto data = defaults_.bytes(key))
        if (auto routes = VolumeRoutes::decode(*data)) {
            routes_ = std::move(*routes);
            return;
        }
    routesUnreadable_ = true;
}

bool VolumeTargetManager::isRouted(const QString& uid) const {
    return routes_.target(uid.toStdString()).has_value();
}

bool VolumeTargetManager::outputCanBeMapped() const {
    return !hardware_.outputUID().isEmpty();
}

void VolumeTargetManager::start() {
    if (started_)
        return;
    started_ = true;
    connect(&hardware_, &HUDVolumeManager::changed, this, &VolumeTargetManager::scheduleSync);
    connect(&registry_, &PluginVolumeRegistry::changed, this, &VolumeTargetManager::scheduleSync);
    sync();
}

// Several signals before the scheduler runs lead to one sync().
void VolumeTargetManager::scheduleSync() {
    if (pendingSync_)
        return;
    pendingSync_ = scheduler_.after(std::chrono::milliseconds(0), [this] {
        // Moved out first, so a signal sent during sync() can schedule another run instead of
        // being taken for part of this one.
        auto running = std::move(pendingSync_);
        sync();
    });
}

// An endpoint's state can go stale merely by time passing, with no signal to tell. A routed output
// is therefore synced again after each `refreshPeriod`; a system output needs no timer.
void VolumeTargetManager::updateTick(bool routed) {
    if (!routed || !started_) {
        tick_.reset();
        return;
    }
    if (tick_)
        return;
    tick_ = scheduler_.after(refreshPeriod, [this] {
        // `tick_` has to be empty before sync() runs, because updateTick() at its end sets no
        // timer while one is held, and the refresh would stop.
        auto running = std::move(tick_);
        sync();
    });
}

void VolumeTargetManager::sync() {
    const QString output = hardware_.outputUID();
    const std::optional<PluginVolumeTarget> target = routes_.target(output.toStdString());
    // A new output or route makes old and new values belong to different controls. The old status
    // and peek are dropped, and the difference in level is not reported as a change below.
    const bool switched = previousOutput_ != output || previousTarget_ != target;
    if (switched) {
        status_.clear();
        peek_.hide();
    }
    previousOutput_ = output;
    previousTarget_ = target;
    outputName_ = hardware_.outputName();
    const float oldVolume = volume_;
    const bool oldMuted = muted_;
    const bool oldAvailable = available_;

    if (target) {
        const RegisteredVolumeEndpoint* registered = registry_.endpoint(*target);
        selectionID_ = fromStd(target->selectionID());
        targetName_ = registered ? fromStd(registered->state.name) : QStringLiteral("Saved volume control");
        const bool fresh = registered != nullptr && registered->state.isFresh(now());
        available_ = fresh && registered->state.canSetVolume;
        canMute_ = fresh && registered->state.canMute;
        busy_ = registry_.busyPlugins().contains(target->pluginID);
        volume_ =
            registered && registered->state.volume ? static_cast<float>(*registered->state.volume) : 0.0F;
        muted_ = registered && registered->state.muted.value_or(false);
        // Only the unavailable sentence is cleared on recovery, so a confirmation or an error
        // survives later syncs.
        if (!available_ && !canMute_)
            status_ = unavailableStatus;
        else if (status_ == unavailableStatus)
            status_.clear();
        // Shows a peek only for a change on the same control, available before and after, with no
        // command waiting. A move from 0.5 to 0.6 shows as volume; if the mute state changed too,
        // it shows as mute.
        if (!switched && !busy_ && oldAvailable && available_ &&
            (volume_ != oldVolume || muted_ != oldMuted) && peek_.showsExternalChanges())
            peek_.show(muted_ != oldMuted ? SneakPeekType::mute : SneakPeekType::volume, volume_,
                       HUDEventSource::external);
    } else {
        selectionID_ = QString::fromLatin1(systemSelection);
        targetName_ = hardware_.outputName();
        busy_ = false;
        available_ = hardware_.canSetVolume();
        canMute_ = hardware_.canMute();
        volume_ = hardware_.volume();
        muted_ = hardware_.isMuted();
        // Our own writes land after the peek was shown: it follows them, except while
        // the user drags, when the bar follows the pointer.
        if (peek_.visible() && !peek_.isInteracting() && peek_.type() != SneakPeekType::brightness &&
            peek_.lastEventSource() == HUDEventSource::internalControl)
            peek_.setValue(volume_);
    }
    updateTick(target.has_value());
    Q_EMIT changed();
}

// Must run before an unreadable value is lost: the final write uses the same key.
void VolumeTargetManager::saveRoutes() {
    const QString key = QString::fromLatin1(routesKey);
    if (routesUnreadable_) {
        // The user's earlier choices are kept aside rather than lost without a word.
        routesUnreadable_ = false;
        const QString aside = QString::fromLatin1(unreadableRoutesKey);
        // A value put aside earlier is not overwritten. The stored value is tried as bytes, then
        // text, then a dictionary, and the first that fits is kept.
        if (!defaults_.contains(aside)) {
            std::optional<QByteArray> raw = defaults_.bytes(key);
            if (!raw)
                if (auto text = defaults_.text(key))
                    raw = text->toUtf8();
            if (!raw)
                if (auto dictionary = defaults_.dictionary(key))
                    raw = QByteArray::fromStdString(dictionary->dump());
            if (raw)
                defaults_.setBytes(aside, *raw);
        }
        qWarning().noquote() << QStringLiteral("KyroZand HUD: saved volume routes could not be read; the "
                                               "unreadable value was kept under ") +
                                    aside;
    }
    defaults_.setBytes(key, routes_.encode());
}

// The system selection leaves `target` empty, which removes the route. An ID that no listed
// endpoint has is ignored and the present route stays. Whole IDs are compared, so a colon inside a
// plugin ID does no harm.
void VolumeTargetManager::select(const QString& id) {
    std::optional<PluginVolumeTarget> target;
    if (id != QLatin1String(systemSelection)) {
        const std::string wanted = id.toStdString();
        for (const auto& endpoint : registry_.endpoints())
            if (endpoint.id() == wanted) {
                target = endpoint.target;
                break;
            }
        if (!target)
            return;
    }
    routes_.set(target, hardware_.outputUID().toStdString());
    saveRoutes();
    status_.clear();
    sync();
}

void VolumeTargetManager::showPeek(const zand::PluginVolumeOperation& operation) {
    peek_.show(operation.isMute() ? SneakPeekType::mute : SneakPeekType::volume, volume_,
               HUDEventSource::internalControl);
}

// True means that the output has a route, not that the command succeeded: a refused or failed
// request returns true as well and never falls back to the system volume.
bool VolumeTargetManager::perform(const zand::PluginVolumeOperation& operation) {
    const QString output = hardware_.outputUID();
    if (const auto target = routes_.target(output.toStdString())) {
        // The answer may come up to 40 s later, when this object may be gone.
        const QPointer<VolumeTargetManager> self(this);
        // An outcome counts only while the same output still has the same route; after a switch
        // from one output to another it is dropped without touching the new one's status.
        auto completion = [self, output, target = *target, operation](const VolumeCommandOutcome& outcome) {
            if (!self || self->hardware_.outputUID() != output ||
                self->routes_.target(output.toStdString()) != target)
                return;
            // sync() may change the status and may show an external peek, so the outcome's
            // sentence and our own peek come after it.
            self->sync();
            self->status_ = outcome.confirmed() ? QStringLiteral("Confirmed by ") + self->targetName_
                                                : fromStd(outcome.error);
            self->showPeek(operation);
            Q_EMIT self->changed();
        };
        // If the plugin is already busy, request() returns false and the status stays as the
        // waiting command left it.
        try {
            if (registry_.request(operation, *target, completion))
                status_ = QStringLiteral("Waiting for confirmation\u2026");
        } catch (const std::exception& error) {
            status_ = QString::fromUtf8(error.what());
        }
        // Picks up the busy mark. The registry keeps the old state until a confirmation, so the
        // peek shows the last known level and not the requested one.
        sync();
        showPeek(operation);
        return true;
    }
    const HUDEventSource own = HUDEventSource::internalControl;
    switch (operation.kind()) {
    case zand::PluginVolumeOperation::Case::setVolume: {
        const double level = operation.number().value_or(0);
        // A level above 0 lifts the mute first, so 0.3 becomes audible; setting 0 leaves a muted
        // output muted.
        if (hardware_.isMuted() && level > 0)
            hardware_.setMuted(false, own);
        hardware_.setVolume(static_cast<float>(level), own);
        break;
    }
    case zand::PluginVolumeOperation::Case::adjustVolume:
        (void)hardware_.stepVolume(static_cast<float>(operation.number().value_or(0)), own);
        break;
    case zand::PluginVolumeOperation::Case::setMuted:
        hardware_.setMuted(operation.mutedValue().value_or(false), own);
        break;
    case zand::PluginVolumeOperation::Case::toggleMute:
        hardware_.setMuted(!hardware_.isMuted(), own);
        break;
    }
    sync();
    showPeek(operation);
    return false;
}

// The order matters: a missing control hides everything else, and busy comes before the status
// check, so the waiting sentence is not shown as a problem. The "Confirmed" prefix has to match
// the sentence set in perform(), or a success would read as "Check volume".
QString VolumeTargetManager::hudLabel() const {
    const bool routed = isRouted(hardware_.outputUID());
    if (routed && !available_ && !canMute_)
        return QStringLiteral("Unavailable");
    if (busy_)
        return QStringLiteral("Setting\u2026");
    if (routed && !status_.isEmpty() && !status_.startsWith(QLatin1String("Confirmed")))
        return QStringLiteral("Check volume");
    return muted_ ? QStringLiteral("Muted") : QStringLiteral("Volume");
}

} // namespace kyrozand
