#pragma once

// The items of one display's workspace as its views show them, and the rules that
// pick them: every item the display could show (in the default order), the items it
// does show (the layout store's order and visibility applied), the hidden rest, the
// item on the stage, and the status line under it. The stage, the rail, the customize
// window and the read service all work from these lists.

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

#include "Workspace/WorkspaceSources.h"
#include "zand/Json.h"
#include "zand/ModuleRecords.h"

namespace kyrozand {

class ModuleStageStore;

// One workspace item. Exactly one of `nativeID`, `localID`, `builtin` and `workflow`
// is set.
struct WorkspaceChoice {
    QString id;     // the workspace item identifier
    QString name;   // shown as plain text
    QString symbol; // drawn when the item has no artwork
    std::optional<QString> nativeID;
    std::optional<QString> localID;
    std::optional<QString> builtin; // "home", "media", "calendar" or "automations"
    std::optional<zand::Uuid> workflow;
    // A plugin's manifest icon, drawn as its tile.
    std::optional<zand::PluginIcon> icon;
    // Without one, the picture of the plugin's latest snapshot.
    std::optional<QByteArray> iconPNG;

    friend bool operator==(const WorkspaceChoice&, const WorkspaceChoice&) = default;
};

namespace WorkspaceChoices {

using List = std::vector<WorkspaceChoice>;

[[nodiscard]] WorkspaceChoice plugin(const WorkspacePlugin& plugin);
[[nodiscard]] WorkspaceChoice module(const zand::InstalledModule& module);
[[nodiscard]] WorkspaceChoice workflow(const zand::WorkflowDocument& document);
// The four built-ins, in the order overview, media, calendar, automations.
[[nodiscard]] const List& builtins();

// Every item the display could show, in the default order: enabled plugins not hidden
// there, the modules visible there (`ModuleStore::visible`), the built-ins, then every
// saved workflow, pinned or not.
[[nodiscard]] List all(const WorkspaceSources& sources,
                       const std::vector<const zand::InstalledModule*>& visibleModules,
                       const QString& display);

[[nodiscard]] QStringList ids(const List& choices);
// The first choice with that id.
[[nodiscard]] const WorkspaceChoice* find(const List& choices, const QString& id);

// What the display shows, in workspace order: `all` through the layout store's order
// and visibility (a workflow only while pinned there).
[[nodiscard]] List shown(const List& all, const ModuleStageStore& stage, const QString& display);
// The rest of `all`, in its order: workflows not pinned, other items hidden there.
[[nodiscard]] List hidden(const List& all, const ModuleStageStore& stage, const QString& display);
// The item on the stage: the stored selection when it is shown, else the first shown
// item. A stored selection that is not shown stays stored.
[[nodiscard]] std::optional<WorkspaceChoice> active(const List& shown, const ModuleStageStore& stage,
                                                    const QString& display);

// The line under the stage. `installed` is every installed module, in the store's order.
[[nodiscard]] QString statusLine(const std::optional<WorkspaceChoice>& active,
                                 const WorkspaceSources& sources,
                                 const std::vector<zand::InstalledModule>& installed);

} // namespace WorkspaceChoices

} // namespace kyrozand
