/*
 * Connects the camera mirror to the panel's tools and the settings window through builder
 * callbacks, so the shared manager is asked for when a widget is built and not during
 * installation, and ends the session at quit.
 */
#include "Features/Mirror/MirrorFeature.h"

#include "Features/Mirror/MirrorManager.h"
#include "Features/Mirror/MirrorSettingsView.h"
#include "Features/Mirror/MirrorSymbols.h"
#include "Features/Mirror/MirrorView.h"
#include "Panel/PanelWidgetProviders.h"
#include "Settings/SettingsPanes.h"

namespace kyrozand {

void installMirror() {
    addMirrorSymbols();
    PanelWidgetProviders::shared().mirror = [](QWidget* parent) -> QWidget* {
        return new MirrorView(MirrorManager::shared(), parent);
    };
    SettingsPanes::shared().setBuilder(SettingsPane::mirror, [](ShelfController&, QWidget* parent) -> QWidget* {
        return new MirrorSettingsView(MirrorManager::shared(), parent);
    });
}

void stopMirror() {
    // Null means there is no session to end.
    if (MirrorManager* manager = MirrorManager::sharedIfMade()) {
        manager->setVisibleViewCount(0);
        manager->stopSession();
    }
}

} // namespace kyrozand
