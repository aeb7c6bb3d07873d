/*
 * Creates the workspace read service once and connects it to the shared stores, the controller's
 * displays and the plugin host's router. The static pointer both keeps the service and marks that
 * it has been started.
 */
#include "Workspace/WorkspaceReadLaunch.h"

#include <QPointer>

#include "Modules/ModuleStageStore.h"
#include "Modules/ModuleStore.h"
#include "Plugins/NativePluginStore.h"
#include "ShelfController.h"
#include "Workspace/WorkspaceReadService.h"

namespace kyrozand {

void startWorkspaceReadService(ShelfController& panels) {
    static WorkspaceContextService* service = nullptr;
    if (service != nullptr)
        return;
    // The service keeps this function after the call returns, so it holds a guarded pointer: once
    // the controller is gone, the list of screens is empty. Displays are asked for on each call,
    // so changes to them are picked up.
    auto screens = [controller = QPointer<ShelfController>(&panels)] {
        std::vector<WorkspaceContextService::Screen> screens;
        if (!controller)
            return screens;
        for (const DisplayChoice& display : controller->displays())
            screens.push_back({display.name, display.appearanceID});
        return screens;
    };
    NativePluginStore& plugins = NativePluginStore::shared();
    // Lives for the whole run, beside the stores it reads.
    service = new WorkspaceContextService(ModuleStore::shared(), ModuleStageStore::shared(),
                                          WorkspaceNeighbours::shared(), std::move(screens),
                                          zand::RouterClock::system(), &plugins);
    service->start(plugins.actionRouter(), [&plugins](const std::string& id, const QString& name,
                                                      WorkspaceContextService::Consumer consumer) {
        plugins.localNames[id] = name;
        plugins.localConsumers[id] = std::move(consumer);
    });
}

} // namespace kyrozand
