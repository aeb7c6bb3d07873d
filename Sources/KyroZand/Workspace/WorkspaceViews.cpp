#include "Workspace/WorkspaceViews.h"

#include "Modules/ModuleStageStore.h"
#include "Modules/ModuleStore.h"
#include "Panel/PanelWidgetProviders.h"
#include "Panel/WingProviders.h"
#include "Support/SettingsStore.h"
#include "Workspace/ModuleActivityView.h"
#include "Workspace/ModulesDashboardView.h"
#include "Workspace/ModulesSettingsView.h"
#include "Workspace/WorkspaceSources.h"

namespace kyrozand::WorkspaceViews {

void install(OpenWindow openWindow) {
    PanelWidgetProviders::shared().workspace = [openWindow](const QString& displayID,
                                                            QWidget* parent) -> QWidget* {
        auto* view =
            new ModulesDashboardView(displayID, false, ModulesDashboardView::Services::shared(), parent);
        view->openWindow = openWindow;
        return view;
    };
    WingProviders::shared().moduleActivity = [](const QString& displayKey, QWidget* parent) -> QWidget* {
        ModuleActivityView::PluginActivity plugins;
        if (WorkspaceNeighbours::shared().pluginActivity)
            plugins = WorkspaceNeighbours::shared().pluginActivity;
        return new ModuleActivityView(displayKey, ModuleStageStore::shared(), ModuleStore::shared(), plugins,
                                      parent);
    };
}

QWidget* customizeWindow(const QString& displayKey, OpenWindow openWindow) {
    auto* view = new ModulesDashboardView(displayKey, true, ModulesDashboardView::Services::shared());
    view->openWindow = std::move(openWindow);
    return view;
}

QWidget* modulesPane(ShelfController& shelf) {
    return new ModulesSettingsView(shelf, SettingsStore::shared(), ModuleStore::shared());
}

} // namespace kyrozand::WorkspaceViews
