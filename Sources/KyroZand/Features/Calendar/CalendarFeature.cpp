/*
 * Plugs the calendar into the program by storing factories and callbacks in shared registries. The
 * widgets those factories build for the wing, the home panel and the settings take the same
 * `CalendarManager::shared()`, so they show one state. `startBusReads` is a separate step that
 * hands the read service the plugin host's router and a way to register consumers.
 */
#include "Features/Calendar/CalendarFeature.h"

#include "Features/Calendar/CalendarManager.h"
#include "Features/Calendar/CalendarNextEventWing.h"
#include "Features/Calendar/CalendarSDKService.h"
#include "Features/Calendar/CalendarSettingsView.h"
#include "Features/Calendar/CalendarSymbols.h"
#include "Features/Calendar/CalendarWidgetView.h"
#include "Panel/PanelWidgetProviders.h"
#include "Plugins/NativePluginStore.h"
#include "Panel/WingProviders.h"
#include "Settings/SettingsPanes.h"

namespace kyrozand::CalendarFeature {

void install() {
    CalendarSymbols::install();
    WingProviders::shared().calendarNextEvent = [](double titleMaxWidth, QWidget* parent) -> QWidget* {
        return new CalendarNextEventWing(CalendarManager::shared(), titleMaxWidth, parent);
    };
    PanelWidgetProviders::shared().calendar = [](QWidget* parent) -> QWidget* {
        return new CalendarWidgetView(CalendarManager::shared(), parent);
    };
    SettingsPanes::shared().setBuilder(SettingsPane::calendar,
                                       [](ShelfController&, QWidget* parent) -> QWidget* {
                                           return new CalendarSettingsView(CalendarManager::shared(), parent);
                                       });
}

void startBusReads() {
    NativePluginStore& plugins = NativePluginStore::shared();
    // `plugins` is captured by reference, so the store has to outlive the service's use of this
    // callback. A name and its consumer go in under the same id.
    CalendarSDKService::shared().start(plugins.actionRouter(), [&plugins](const std::string& id, const QString& name,
                                                                          CalendarSDKService::Consumer consumer) {
        plugins.localNames[id] = name;
        plugins.localConsumers[id] = std::move(consumer);
    });
}

} // namespace kyrozand::CalendarFeature
