/*
 * Connects the workspace's views to the places that show them. install() puts factories into two
 * shared provider objects, which build a view whenever they are called, while the other two
 * functions build theirs at once. The views get the shared stores here.
 */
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
    // The factory keeps its own copy of openWindow and gives one to every view it makes.
    PanelWidgetProviders::shared().workspace = [openWindow](const QString& displayID,
                                                            QWidget* parent) -> QWidget* {
        auto* view =
            new ModulesDashboardView(displayID, false, ModulesDashboardView::Services::shared(), parent);
        view->openWindow = openWindow;
        return view;
    };
    WingProviders::shared().moduleActivity = [](const QString& displayKey, QWidget* parent) -> QWidget* {
        // Looked up when a view is made, not when install() runs; with no neighbour set by then,
        // the view gets a default-made value.
        ModuleActivityView::PluginActivity plugins;
        if (WorkspaceNeighbours::shared().pluginActivity)
            plugins = WorkspaceNeighbours::shared().pluginActivity;
        return new ModuleActivityView(displayKey, ModuleStageStore::shared(), ModuleStore::shared(), plugins,
                                      parent);
    };
    // The automation wing's button pins the running workflow on the display's
    // workspace and selects it there.
    WingProviders::shared().showWorkspaceItem = [](const QString& item, const QString& displayKey) {
        ModuleStageStore& stage = ModuleStageStore::shared();
        // Shown first, so the selection names an item already visible there.
        stage.setVisible(item, displayKey, true);
        stage.select(item, displayKey);
    };
}

QWidget* customizeWindow(const QString& displayKey, OpenWindow openWindow) {
    // Made without a parent, so the caller owns it.
    auto* view = new ModulesDashboardView(displayKey, true, ModulesDashboardView::Services::shared());
    view->openWindow = std::move(openWindow);
    return view;
}

QWidget* modulesPane(ShelfController& shelf) {
    return new ModulesSettingsView(shelf, SettingsStore::shared(), ModuleStore::shared());
}

} // namespace kyrozand::WorkspaceViews
