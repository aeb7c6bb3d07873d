#include "Features/Timers/TimersFeature.h"

#include "Features/Timers/TimerBannerService.h"
#include "Features/Timers/TimerClosedWing.h"
#include "Features/Timers/TimerManager.h"
#include "Features/Timers/TimerSymbols.h"
#include "Features/Timers/TimersSettingsView.h"
#include "Features/Timers/TimersWidgetView.h"
#include "Panel/PanelWidgetProviders.h"
#include "Panel/WingProviders.h"
#include "Settings/SettingsPanes.h"
#include "Support/UserDefaults.h"

#include <QHBoxLayout>

namespace kyrozand::TimersFeature {

void install() {
    TimerSymbols::install();
    // Building either view is the manager's first use, which restores what runs.
    PanelWidgetProviders::shared().timers = [](QWidget* parent) -> QWidget* {
        // The card keeps to its 260…360 pt and stands in the middle of the room it gets.
        auto* holder = new QWidget(parent);
        auto* row = new QHBoxLayout(holder);
        row->setContentsMargins(0, 0, 0, 0);
        row->addStretch(1);
        row->addWidget(new TimersWidgetView(TimerManager::shared(), UserDefaults::shared(), holder), 100);
        row->addStretch(1);
        return holder;
    };
    WingProviders::shared().timer = [](QWidget* parent) -> QWidget* {
        return new TimerClosedWing(TimerManager::shared(), parent);
    };
    SettingsPanes::shared().setBuilder(
        SettingsPane::timers, [](ShelfController&, QWidget* parent) -> QWidget* {
            return new TimersSettingsView(TimerManager::shared(), TimerBannerService::shared(), parent);
        });
}

} // namespace kyrozand::TimersFeature
