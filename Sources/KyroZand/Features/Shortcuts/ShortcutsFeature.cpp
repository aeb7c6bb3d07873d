/*
 * Registers the builders through which the panel and the settings window make their shortcuts
 * views. Each view is created when asked for, under the parent passed in, and both kinds work on
 * the one shared ShortcutsManager, which must outlive them.
 */
#include "Features/Shortcuts/ShortcutsFeature.h"

#include "Features/Shortcuts/ShortcutsManager.h"
#include "Features/Shortcuts/ShortcutsSettingsView.h"
#include "Features/Shortcuts/ShortcutsSymbols.h"
#include "Features/Shortcuts/ShortcutsWidgetView.h"
#include "Panel/PanelWidgetProviders.h"
#include "Settings/SettingsPanes.h"

namespace kyrozand::ShortcutsFeature {

void install() {
    ShortcutsSymbols::install();
    PanelWidgetProviders::shared().shortcuts = [](QWidget* parent) -> QWidget* {
        return new ShortcutsWidgetView(ShortcutsManager::shared(), parent);
    };
    SettingsPanes::shared().setBuilder(
        SettingsPane::shortcuts, [](ShelfController&, QWidget* parent) -> QWidget* {
            return new ShortcutsSettingsView(ShortcutsManager::shared(), parent);
        });
}

} // namespace kyrozand::ShortcutsFeature
