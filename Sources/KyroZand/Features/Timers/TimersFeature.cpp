#include "Features/Timers/TimersFeature.h"

#include "Features/Timers/TimerClosedWing.h"
#include "Features/Timers/TimerManager.h"
#include "Features/Timers/TimerSymbols.h"
#include "Features/Timers/TimersWidgetView.h"
#include "Panel/PanelWidgetProviders.h"
#include "Panel/WingProviders.h"
#include "Support/UserDefaults.h"

namespace kyrozand::TimersFeature {

void install() {
    TimerSymbols::install();
    // Building either view is the manager's first use, which restores what runs.
    PanelWidgetProviders::shared().timers = [](QWidget* parent) -> QWidget* {
        return new TimersWidgetView(TimerManager::shared(), UserDefaults::shared(), parent);
    };
    WingProviders::shared().timer = [](QWidget* parent) -> QWidget* {
        return new TimerClosedWing(TimerManager::shared(), parent);
    };
}

} // namespace kyrozand::TimersFeature
