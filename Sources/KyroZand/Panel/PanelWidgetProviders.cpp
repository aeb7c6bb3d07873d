/*
 * Holds the shared registry of view factories and maps each panel tool to its entry.
 */
#include "Panel/PanelWidgetProviders.h"

#include <QCoreApplication>

namespace kyrozand {

PanelWidgetProviders& PanelWidgetProviders::shared() {
    // Lives as long as the application object, like the other shared services.
    static PanelWidgetProviders* providers = new PanelWidgetProviders(QCoreApplication::instance());
    return *providers;
}

// Returns the member itself, which may be an empty function: test it before calling.
const PanelWidgetProviders::View& PanelWidgetProviders::tool(PanelTool tool) const {
    switch (tool) {
    case PanelTool::workflows:
        return automations;
    case PanelTool::notes:
        return notes;
    case PanelTool::todos:
        return todos;
    case PanelTool::shortcuts:
        return shortcuts;
    case PanelTool::mirror:
        return mirror;
    case PanelTool::timers:
        // Leaves the switch for the return below, which also ends the function for unlisted
        // values.
        break;
    }
    return timers;
}

} // namespace kyrozand
