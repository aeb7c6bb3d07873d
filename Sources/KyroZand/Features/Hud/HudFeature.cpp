/*
 * Connects the HUD to the rest of the program. install() hands out factories and callbacks that
 * look up the shared objects when they are called, and start() sets the managers going, with the
 * media keys last.
 */
#include "Features/Hud/HudFeature.h"

#include "Features/Hud/HUDBrightnessManager.h"
#include "Features/Hud/HUDSettingsView.h"
#include "Features/Hud/HUDVolumeManager.h"
#include "Features/Hud/HUDWingLeftView.h"
#include "Features/Hud/HUDWingRightView.h"
#include "Features/Hud/HudSymbols.h"
#include "Features/Hud/MediaKeyInterceptor.h"
#include "Features/Hud/SneakPeekCoordinator.h"
#include "Features/Hud/VolumeTargetManager.h"
#include "Panel/WingProviders.h"
#include "Settings/SettingsPanes.h"

namespace kyrozand::HudFeature {

void install() {
    HudSymbols::install();
    WingProviders& wings = WingProviders::shared();
    wings.peekVisible = [] { return SneakPeekCoordinator::shared().visible(); };
    wings.hudLeft = [](QWidget* parent) -> QWidget* {
        return new HUDWingLeftView(SneakPeekCoordinator::shared(), VolumeTargetManager::shared(), parent);
    };
    wings.hudRight = [](QWidget* parent) -> QWidget* {
        return new HUDWingRightView(SneakPeekCoordinator::shared(), VolumeTargetManager::shared(),
                                    HUDVolumeManager::shared(), parent);
    };
    // peekVisible is a plain callback and announces nothing itself; this connection tells
    // listeners of the providers when its answer may have changed.
    QObject::connect(&SneakPeekCoordinator::shared(), &SneakPeekCoordinator::visibilityChanged, &wings,
                     &WingProviders::changed);
    HUDWingRightView::setBrightness() = [](float level) {
        HUDBrightnessManager::shared().setBrightness(level);
    };
    SettingsPanes::shared().setBuilder(SettingsPane::hud, [](ShelfController&, QWidget* parent) -> QWidget* {
        return HUDSettingsView::make(parent);
    });
}

// The interceptor syncs its key grabs as soon as it starts and asks the three managers what they
// can control, so they start before it.
void start() {
    HUDVolumeManager::shared().start();
    VolumeTargetManager::shared().start();
    HUDBrightnessManager::shared().start();
    MediaKeyInterceptor::shared().start();
}

} // namespace kyrozand::HudFeature
