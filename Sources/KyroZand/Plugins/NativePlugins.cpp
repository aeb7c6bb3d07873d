/*
 * Gives the shared plugin store its launcher, then connects it to the workspace, the calendar and
 * the custom views. The workspace pulls its plugin list through a callback that builds it afresh
 * from the store on each call. The store's change signal runs the same callback and is passed on
 * only when the resulting list differs.
 */
#include "Plugins/NativePlugins.h"

#include <memory>

#include "Features/Calendar/CalendarManager.h"
#include "Plugins/NativePluginLauncher.h"
#include "Plugins/NativePluginStore.h"
#include "Plugins/PluginCalendarRows.h"
#include "Plugins/Views/PluginCustomViewHost.h"
#include "Workspace/WorkspaceSources.h"

namespace kyrozand::NativePlugins {

void install() {
    NativePluginStore& store = NativePluginStore::shared();
    store.setLauncher(std::make_unique<NativePluginLauncher>(store.directory()));
    WorkspaceNeighbours& neighbours = WorkspaceNeighbours::shared();
    neighbours.plugins = [] {
        const NativePluginStore& store = NativePluginStore::shared();
        std::vector<WorkspacePlugin> plugins;
        for (const auto& record : store.plugins()) {
            WorkspacePlugin plugin;
            plugin.id = QString::fromStdString(record.id());
            plugin.name = QString::fromStdString(record.manifest.name);
            plugin.version = QString::fromStdString(record.manifest.version);
            plugin.enabled = record.enabled;
            for (const auto& display : record.hiddenDisplayIDs)
                plugin.hiddenDisplayIDs.insert(QString::fromStdString(display));
            plugin.icon = record.manifest.icon;
            // A plugin without a snapshot is still listed; its activity and icon image just keep
            // their defaults.
            if (const auto snapshot = store.snapshots().find(record.id());
                snapshot != store.snapshots().end()) {
                plugin.activity = QString::fromStdString(snapshot->second.activity);
                if (snapshot->second.iconPNG)
                    plugin.iconPNG = QByteArray::fromStdString(snapshot->second.iconPNG->data);
            }
            plugin.status = store.status(record.id());
            plugins.push_back(std::move(plugin));
        }
        return plugins;
    };
    // The workspace reads little of the store (names, activity lines, icons, status):
    // it redraws when that changed, not for each dashboard or each run of the router.
    QObject::connect(&NativePluginStore::shared(), &NativePluginStore::changed, &neighbours,
                     [&neighbours, read = std::make_shared<std::vector<WorkspacePlugin>>()] {
                         // The list last announced lives in this lambda's shared pointer and
                         // starts empty, so a first signal with no plugins stays quiet. A field
                         // added to the list must also count in WorkspacePlugin's equality, or a
                         // change in it alone goes unannounced.
                         std::vector<WorkspacePlugin> now = neighbours.plugins();
                         if (now == *read)
                             return;
                         *read = std::move(now);
                         // Sent after the list is replaced, so a store change raised by a listener
                         // is compared with the new one.
                         Q_EMIT neighbours.changed();
                     });
    PluginCalendarRows::connect(store, CalendarManager::shared());
    PluginCustomViewHost::install();
}

} // namespace kyrozand::NativePlugins
