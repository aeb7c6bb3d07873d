/*
 * Keeps a table of panels in step with the connected screens, the settings and the on/off switch.
 * Screen and settings signals go through scheduleReconcile(), which merges them into one later
 * reconcile(); wake and setEnabled() call reconcile() directly. The opening methods for users
 * switch panels on first, so that the table is filled before they look for a target. Panels report
 * expanding and collapsing back, which drives a timer that frees memory after all have stayed
 * closed.
 */
#include "ShelfController.h"

#include "DisplayShelfController.h"
#include "Modules/ModuleStageStore.h"
#include "Plugins/NativePluginStore.h"
#include "Plugins/TransientCaptionPresenter.h"
#include "ShelfPanel.h"
#include "Support/DisplayIdentity.h"
#include "Support/GlobalHotKey.h"
#include "Support/MainScheduler.h"
#include "Support/SettingsStore.h"
#include "Support/WakeWatcher.h"
#include "Support/X11.h"

#include <QGuiApplication>
#include <QPixmapCache>
#include <QTimer>
#include <QPointer>
#include <QScreen>
#include <QSet>

#include <algorithm>

#include <malloc.h>

namespace kyrozand {

ShelfController::ShelfController(QObject* parent) : ShelfController(MainScheduler::system(), parent) {}

ShelfController::ShelfController(MainScheduler& scheduler, QObject* parent)
    : QObject(parent), scheduler_(scheduler), transientCaption_(std::make_unique<TransientCaptionPresenter>()) {}

// Runs while the members are still alive, so the panels and the caption presenter are stopped
// before they are destroyed.
ShelfController::~ShelfController() {
    stop();
}

QString ShelfController::id(const QScreen* screen) {
    return DisplayIdentity::panelKey(screen);
}

QString ShelfController::appearanceID(const QScreen* screen) {
    return DisplayIdentity::appearanceKey(screen);
}

// The pointer is borrowed from the table: it holds until a reconcile() drops that display or
// stop() clears the table. An unknown key gives null.
DisplayShelfController* ShelfController::panel(const QString& displayID) const {
    for (const auto& [key, panel] : panels_)
        if (key == displayID)
            return panel.get();
    return nullptr;
}

void ShelfController::start() {
    // A second start would connect every observer again and replace the hot key.
    if (running_)
        return;
    running_ = true;
    // The plugin store is shared and can outlive this object. The guarded pointer turns null when
    // the controller is destroyed, and a late callback then does nothing.
    QPointer<ShelfController> self(this);
    hotKey_ = std::make_unique<GlobalHotKey>([self] {
        if (self)
            self->hotKeyPressed();
    });
    shortcutAvailable_ = hotKey_->registered();
    Q_EMIT shortcutAvailableChanged(shortcutAvailable_);
    NativePluginStore::shared().presentPlugin = [self](const std::string& id) {
        if (self)
            self->presentPlugin(QString::fromStdString(id));
    };

    auto& plugins = NativePluginStore::shared();
    plugins.presentCaption = [self](const std::string& pluginID, const zand::PluginTransientCaption& caption) {
        if (self)
            self->transientCaption_->receive(caption, pluginID);
    };
    plugins.hideCaption = [self](const std::string& pluginID) {
        if (self)
            self->transientCaption_->hide(pluginID);
    };

    auto* app = qGuiApp;
    observers_.append(connect(app, &QGuiApplication::screenAdded, this, [this](QScreen* screen) {
        // A screen connected later must be watched as well, or changes of its geometry would go
        // unnoticed; the loop below covers those already present.
        watchScreen(screen);
        scheduleReconcile();
    }));
    observers_.append(connect(app, &QGuiApplication::screenRemoved, this, [this] { scheduleReconcile(); }));
    observers_.append(
        connect(app, &QGuiApplication::primaryScreenChanged, this, [this] { scheduleReconcile(); }));
    for (QScreen* screen : QGuiApplication::screens())
        watchScreen(screen);
    observers_.append(
        connect(&WakeWatcher::shared(), &WakeWatcher::didWake, this, [this] { screenChanged(); }));
    observers_.append(connect(&SettingsStore::shared(), &SettingsStore::objectWillChange, this,
                              [this] { scheduleReconcile(); }));
    // Called directly and not queued, so the panels are there when start() returns.
    reconcile();
}

// The connections of a removed screen stay listed until stop(); disconnecting one that Qt has
// already dropped has no effect.
void ShelfController::watchScreen(QScreen* screen) {
    const auto changed = [this] { scheduleReconcile(); };
    observers_.append(connect(screen, &QScreen::geometryChanged, this, changed));
    observers_.append(connect(screen, &QScreen::availableGeometryChanged, this, changed));
}

void ShelfController::scheduleReconcile() {
    // Screen and settings changes arrive in bursts (a setting announces itself before
    // it is written); one rebuild on the next turn sees the final state.
    if (reconcilePending_)
        return;
    reconcilePending_ = true;
    // Having this object as context makes Qt discard the queued call if the controller is
    // destroyed first.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before the rebuild, so a change announced while it runs can queue another
            // one. The check of running_ covers a stop() that came between queueing and delivery.
            reconcilePending_ = false;
            if (running_)
                reconcile();
        },
        Qt::QueuedConnection);
}

// May be called repeatedly, or without start(). The panels are handled outside the running_ check
// because reconcile() and setEnabled() can create them without start(). The hot key goes first, so
// no key press can open a panel during the teardown.
void ShelfController::stop() {
    if (hotKey_) {
        hotKey_->unregister();
        hotKey_.reset();
    }
    if (running_) {
        auto& plugins = NativePluginStore::shared();
        plugins.presentCaption = nullptr;
        plugins.hideCaption = nullptr;
    }
    transientCaption_->stop();
    for (const auto& [key, panel] : panels_)
        panel->stop();
    const bool hadPanels = !panels_.empty();
    panels_.clear();
    for (const QMetaObject::Connection& connection : observers_)
        disconnect(connection);
    observers_.clear();
    running_ = false;
    // Sent last, so listeners find the table already empty.
    if (hadPanels)
        Q_EMIT panelsChanged();
}

// Works in three passes: identify the screens, remove the panels no longer wanted, then update or
// create the wanted ones. screens and identities share their indexes, so both must keep the same
// order throughout.
void ShelfController::reconcile() {
    const QList<QScreen*> screens = QGuiApplication::screens();

    // Each screen is identified once per rebuild: it takes a few X round trips.
    std::vector<DisplayIdentity::Keys> identities;
    identities.reserve(screens.size());
    QList<DisplayChoice> displays;
    displays.reserve(screens.size());
    for (QScreen* screen : screens) {
        identities.push_back(DisplayIdentity::identify(screen));
        const DisplayIdentity::Keys& keys = identities.back();
        displays.append({keys.panelKey, keys.name, keys.appearanceKey});
    }
    if (displays != displays_) {
        displays_ = displays;
        Q_EMIT displaysChanged();
    }

    // Linux screens have no camera housing, so the "notch screen" is the first one.
    qsizetype targetCount = 0;
    // With three screens the target is 3 when all displays are chosen and 1 otherwise; switched
    // off, or without screens, it stays 0 and the passes below remove every panel.
    if (enabled_ && !screens.isEmpty())
        targetCount = SettingsStore::shared().showOnAllDisplays() ? screens.size() : 1;
    QSet<QString> wanted;
    for (qsizetype i = 0; i < targetCount; ++i)
        wanted.insert(identities[i].panelKey);

    bool changed = false;
    for (auto it = panels_.begin(); it != panels_.end();) {
        if (wanted.contains(it->first)) {
            ++it;
            continue;
        }
        // Taken out of the table before it is stopped, so a lookup made during stop() cannot find
        // a panel that is going away. The object is destroyed at the end of this round.
        std::unique_ptr<DisplayShelfController> removed = std::move(it->second);
        it = panels_.erase(it);
        removed->stop();
        changed = true;
    }
    for (qsizetype i = 0; i < targetCount; ++i) {
        const DisplayIdentity::Keys& keys = identities[i];
        if (DisplayShelfController* existing = panel(keys.panelKey)) {
            // The same key can come back with a different QScreen object, so a panel that is kept
            // is given the current one before it is repositioned.
            existing->setScreen(screens[i], keys);
            existing->reposition(false);
            continue;
        }
        panels_.emplace_back(keys.panelKey,
                             std::make_unique<DisplayShelfController>(screens[i], keys, scheduler_));
        // Not added to observers_: this connection ends when the panel that sends the signal is
        // destroyed.
        connect(panels_.back().second.get(), &DisplayShelfController::expandedChanged, this,
                &ShelfController::panelExpandedChanged);
        changed = true;
    }
    // One signal covers the whole rebuild; merely repositioning panels sends none.
    if (changed)
        Q_EMIT panelsChanged();
}

bool ShelfController::releasePending() const {
    return releaseTimer_ != nullptr && releaseTimer_->isActive();
}

// One open panel is enough to cancel the release. Once none is open, the countdown starts.
void ShelfController::panelExpandedChanged() {
    const bool anyOpen = std::any_of(panels_.begin(), panels_.end(),
                                     [](const auto& entry) { return entry.second->isExpanded(); });
    if (anyOpen) {
        if (releaseTimer_ != nullptr)
            releaseTimer_->stop();
        return;
    }
    if (releaseTimer_ == nullptr) {
        releaseTimer_ = new QTimer(this);
        releaseTimer_->setSingleShot(true);
        releaseTimer_->setTimerType(Qt::VeryCoarseTimer);
        connect(releaseTimer_, &QTimer::timeout, this, &ShelfController::releaseOpenPanelMemory);
    }
    // Starting a running timer restarts it, so the delay counts from the latest report.
    releaseTimer_->start(releaseDelay);
}

// The open panel's views are gone once it collapses, but what they drew through stays:
// the pixmap cache, and the heap pages they used, which the allocator keeps for the
// next allocation. A panel that stays closed needs neither; a next open rebuilds them
// in a moment. Waiting first keeps a quick open after a collapse as fast as before.
void ShelfController::releaseOpenPanelMemory() {
    // The cache is emptied before the trim, so that memory freed by its pixmaps can go back to the
    // system too.
    QPixmapCache::clear();
    ::malloc_trim(0);
}

void ShelfController::setEnabled(bool enabled) {
    const bool was = enabled_;
    enabled_ = enabled;
    // Listeners hear of the switch before the panels are added or removed, so they still see the
    // previous table.
    if (was != enabled)
        Q_EMIT enabledChanged(enabled);
    reconcile();
}

// Switching on comes first because it creates the panel looked up next. An unknown display opens
// nothing, yet panels stay switched on.
void ShelfController::open(const QString& displayID) {
    setEnabled(true);
    if (DisplayShelfController* target = panel(displayID))
        target->expand(true);
}

DisplayShelfController* ShelfController::panelUnderPointer() const {
    for (const auto& [key, panel] : panels_) {
        QScreen* screen = panel->screen();
        if (screen == nullptr)
            continue;
        // Containment that includes the minimum edges and excludes the maximum ones.
        const std::optional<QPoint> pointer = x11::pointerOnScreenOf(panel->panel());
        // With two screens 1920 wide side by side, x 1919 belongs to the first and 1920 to the
        // second.
        if (pointer && screen->geometry().contains(*pointer))
            return panel.get();
    }
    // Reached when the pointer is unknown or on a display without a panel; the oldest panel in the
    // table then serves, or null if there is none.
    return panels_.empty() ? nullptr : panels_.front().second.get();
}

void ShelfController::openAtPointer(const std::optional<QString>& tab, bool focus) {
    setEnabled(true);
    DisplayShelfController* target = panelUnderPointer();
    if (target == nullptr)
        return;
    // Set before expanding, so the panel opens on the requested tab; without one it keeps the tab
    // it has.
    if (tab)
        target->setTab(*tab);
    target->expand(focus);
}

void ShelfController::openAll() {
    setEnabled(true);
    for (const auto& [key, panel] : panels_)
        panel->expand(false);
}

void ShelfController::collapse() {
    for (const auto& [key, panel] : panels_)
        panel->collapse();
}

void ShelfController::presentPlugin(const QString& id) {
    // A plugin never switches panels back on.
    if (!enabled_)
        return;
    const NativePluginRecord* record = NativePluginStore::shared().plugin(id.toStdString());
    if (record == nullptr || !record->enabled)
        return;
    // The visibility check and the selection below must use this same prefixed key, or a different
    // item would be selected than the one checked.
    const QString item = QStringLiteral("native:") + id;
    std::vector<std::pair<QString, DisplayShelfController*>> candidates;
    for (const auto& [key, panel] : panels_) {
        const QString appearance = panel->screen() ? appearanceID(panel->screen()) : QString();
        if (record->hiddenDisplayIDs.contains(appearance.toStdString()) ||
            !ModuleStageStore::shared().isVisible(item, appearance))
            continue;
        // Only panels that pass both the plugin's own list of hidden displays and the stage's
        // visibility remain; if none does, nothing opens.
        candidates.emplace_back(key, panel.get());
    }
    if (candidates.empty())
        return;
    DisplayShelfController* chosen = nullptr;
    for (const auto& [key, panel] : candidates) {
        const std::optional<QPoint> pointer = x11::pointerOnScreenOf(panel->panel());
        if (pointer && panel->screen()->geometry().contains(*pointer)) {
            chosen = panel;
            break;
        }
    }
    if (chosen == nullptr) {
        // Sorting by key makes the fallback independent of the order in which panels were created:
        // with "b" made before "a", "a" is chosen.
        std::stable_sort(candidates.begin(), candidates.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        chosen = candidates.front().second;
    }
    // The item and the tab are set before expanding, so the panel opens with the plugin already
    // selected.
    ModuleStageStore::shared().select(item, appearanceID(chosen->screen()));
    chosen->setTab(QStringLiteral("Zand"));
    chosen->expand(true);
}

void ShelfController::screenChanged() {
    reconcile();
}

// Works as a toggle over all displays: one open panel anywhere makes the key collapse every panel,
// not open another under the pointer.
void ShelfController::hotKeyPressed() {
    const bool anyOpen = std::any_of(panels_.begin(), panels_.end(),
                                     [](const auto& entry) { return entry.second->isExpanded(); });
    if (anyOpen)
        collapse();
    else
        openAtPointer(std::nullopt, true);
}

} // namespace kyrozand
