/*
 * Fills two factory slots of the shared WorkspaceNeighbours, so the workspace makes plugin widgets
 * through stored functions; install must run before a slot is used.
 */
#include "Plugins/Views/PluginViews.h"

#include "Modules/ModuleStageStore.h"
#include "Plugins/NativePluginStore.h"
#include "Plugins/Views/NativePluginActivity.h"
#include "Plugins/Views/NativePluginCards.h"
#include "Workspace/WorkspaceSources.h"

namespace kyrozand::PluginViews {

void install() {
    WorkspaceNeighbours& neighbours = WorkspaceNeighbours::shared();
    neighbours.pluginStage = [](const QString& displayID, const QString& pluginID, QSizeF stageSize,
                                QWidget* parent) -> QWidget* {
        // An invalid or empty stage size, such as 800 by 0, is passed as no size, so the cards get
        // no size without area.
        std::optional<QSizeF> size;
        if (stageSize.isValid() && !stageSize.isEmpty())
            size = stageSize;
        return new NativePluginCards(displayID, pluginID.toStdString(), size, NativePluginStore::shared(),
                                     parent);
    };
    neighbours.pluginActivity = [](const QString& displayID, QWidget* parent) -> QWidget* {
        return new NativePluginActivity(displayID, ModuleStageStore::shared(), NativePluginStore::shared(),
                                        parent);
    };
}

} // namespace kyrozand::PluginViews
