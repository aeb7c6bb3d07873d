#include "Features/Calendar/CalendarFeature.h"

#include "Features/Calendar/CalendarManager.h"
#include "Features/Calendar/CalendarNextEventWing.h"
#include "Features/Calendar/CalendarSettingsView.h"
#include "Features/Calendar/CalendarSymbols.h"
#include "Features/Calendar/CalendarWidgetView.h"
#include "Panel/PanelWidgetProviders.h"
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

} // namespace kyrozand::CalendarFeature
