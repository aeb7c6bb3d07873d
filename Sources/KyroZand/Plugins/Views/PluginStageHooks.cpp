#include "Plugins/Views/PluginStageHooks.h"

#include <QObject>

#include <memory>

#include "Plugins/NativePluginStore.h"
#include "Plugins/PluginFormRuns.h"

namespace kyrozand {

namespace {

// Keeps a store's form runs exactly as long as the store.
class FormRunsHolder final : public QObject {
public:
    explicit FormRunsHolder(NativePluginStore& store)
        : QObject(&store), runs([&store] {
              zand::ActionRouter& router = store.actionRouter();
              return PluginFormRuns(router, [&store](const std::string& id) {
                  PluginFormRuns::Plugin plugin;
                  plugin.ready = store.isReady(id);
                  plugin.running = store.status(id) == QString::fromUtf8(NativePluginStore::running);
                  plugin.forms = store.pluginFeatures(id).contains("forms-v1");
                  if (const auto found = store.snapshots().find(id); found != store.snapshots().end())
                      plugin.snapshot = &found->second;
                  return plugin;
              });
          }()) {
        setObjectName(QStringLiteral("pluginStageFormRuns"));
        // A republished form no longer matches its waiting run: that run is declined.
        connect(&store, &NativePluginStore::snapshotsChanged, this, [this, &store] {
            if (runs.pending().empty())
                return;
            const auto snapshots = store.snapshots();
            for (const auto& [id, snapshot] : snapshots)
                runs.snapshotAccepted(id, snapshot);
        });
    }
    PluginFormRuns runs;
};

} // namespace

PluginStageHooks& PluginStageHooks::shared() {
    static PluginStageHooks hooks;
    return hooks;
}

PluginFormHost& PluginStageHooks::formsOf(NativePluginStore& store) const {
    if (formHost)
        return formHost(store);
    auto* holder = static_cast<FormRunsHolder*>(
        store.findChild<QObject*>(QStringLiteral("pluginStageFormRuns"), Qt::FindDirectChildrenOnly));
    if (holder == nullptr)
        holder = new FormRunsHolder(store);
    return holder->runs;
}

} // namespace kyrozand
