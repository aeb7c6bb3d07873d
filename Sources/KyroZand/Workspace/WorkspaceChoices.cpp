/*
 * Turns plugins, installed modules, built-ins and workflows into one uniform list, then filters it
 * per display. The result of all is the input to shown and hidden; shown in turn feeds active,
 * whose item statusLine describes. Order and visibility are asked of ModuleStageStore on each
 * call, and no layout state is kept here. Items are matched by their id string, while the optional
 * source field set on a choice tells statusLine where to look.
 */
#include "Workspace/WorkspaceChoices.h"
#include "Support/ShownText.h"

#include "Modules/ModuleStageStore.h"

namespace kyrozand::WorkspaceChoices {

namespace {

WorkspaceChoice makeChoice(const QString& id, const QString& name, const QString& symbol) {
    WorkspaceChoice c;
    c.id = id;
    c.name = name;
    c.symbol = symbol;
    return c;
}

WorkspaceChoice builtin(const QString& id, const QString& name, const QString& symbol, const QString& which) {
    WorkspaceChoice choice = makeChoice(id, name, symbol);
    choice.builtin = which;
    return choice;
}

// Gives a pointer into `installed`, so it holds only while that vector is unchanged; null when no
// module has the id.
const zand::InstalledModule* installedModule(const std::vector<zand::InstalledModule>& installed,
                                             const QString& id) {
    const std::string key = id.toStdString();
    for (const auto& module : installed)
        if (module.id() == key)
            return &module;
    return nullptr;
}

} // namespace

WorkspaceChoice plugin(const WorkspacePlugin& plugin) {
    WorkspaceChoice choice = makeChoice(WorkspaceItem::native(plugin.id), plugin.name,
                                        QStringLiteral("app.connected.to.app.below.fill"));
    choice.nativeID = plugin.id;
    choice.icon = plugin.icon;
    choice.iconPNG = plugin.iconPNG;
    return choice;
}

WorkspaceChoice module(const zand::InstalledModule& module) {
    const QString id = QString::fromStdString(module.id());
    WorkspaceChoice choice = makeChoice(WorkspaceItem::local(id), QString::fromStdString(module.package.name),
                                        QStringLiteral("puzzlepiece.extension.fill"));
    choice.localID = id;
    return choice;
}

WorkspaceChoice workflow(const zand::WorkflowDocument& document) {
    WorkspaceChoice choice =
        makeChoice(WorkspaceItem::workflowPrefix + QString::fromStdString(document.id.text()),
                   QString::fromStdString(document.title), QStringLiteral("play.rectangle"));
    choice.workflow = document.id;
    return choice;
}

const List& builtins() {
    // Built on the first call and shared afterwards, so the returned reference stays valid.
    static const List list{
        builtin(WorkspaceItem::home, QStringLiteral("Overview"), QStringLiteral("square.grid.2x2"),
                QStringLiteral("home")),
        builtin(WorkspaceItem::media, QStringLiteral("Now playing"), QStringLiteral("music.note"),
                QStringLiteral("media")),
        builtin(WorkspaceItem::calendar, QStringLiteral("Calendar"), QStringLiteral("calendar"),
                QStringLiteral("calendar")),
        builtin(WorkspaceItem::automations, QStringLiteral("Automations"),
                QStringLiteral("point.3.connected.trianglepath.dotted"), QStringLiteral("automations")),
    };
    return list;
}

List all(const WorkspaceSources& sources, const std::vector<const zand::InstalledModule*>& visibleModules,
         const QString& display) {
    List list;
    for (const auto& entry : sources.plugins)
        if (entry.enabled && !entry.hiddenDisplayIDs.contains(display))
            list.push_back(plugin(entry));
    for (const zand::InstalledModule* entry : visibleModules)
        list.push_back(module(*entry));
    list.insert(list.end(), builtins().begin(), builtins().end());
    for (const auto& document : sources.automations.documents)
        list.push_back(workflow(document));
    return list;
}

QStringList ids(const List& choices) {
    QStringList list;
    list.reserve(static_cast<qsizetype>(choices.size()));
    for (const auto& choice : choices)
        list.append(choice.id);
    return list;
}

// Null when nothing matches; otherwise the pointer leads into `choices` and must not be kept
// longer than that list.
const WorkspaceChoice* find(const List& choices, const QString& id) {
    for (const auto& choice : choices)
        if (choice.id == id)
            return &choice;
    return nullptr;
}

List shown(const List& all, const ModuleStageStore& stage, const QString& display) {
    List list;
    // The store decides the order and which ids remain; each is then looked up in `all`, and an id
    // with no choice there is dropped.
    for (const QString& id : stage.ordered(ids(all), display))
        if (const WorkspaceChoice* choice = find(all, id))
            list.push_back(*choice);
    return list;
}

List hidden(const List& all, const ModuleStageStore& stage, const QString& display) {
    // Read from the two published maps, as the customize window's grid shows them.
    const QStringList pinned = stage.pinnedWorkflows().value(display);
    const QStringList hiddenIDs = stage.hidden().value(display);
    List list;
    for (const auto& choice : all) {
        // The two maps read in opposite senses: a workflow is hidden unless listed as pinned,
        // another item is hidden only when listed as hidden. A display with no entry in either map
        // thus hides each workflow and nothing else.
        const bool isHidden = WorkspaceItem::isWorkflow(choice.id) ? !pinned.contains(choice.id)
                                                                   : hiddenIDs.contains(choice.id);
        if (isHidden)
            list.push_back(choice);
    }
    return list;
}

std::optional<WorkspaceChoice> active(const List& shown, const ModuleStageStore& stage,
                                      const QString& display) {
    // Empty when the store selects nothing. The choice is returned by value, so it outlives
    // `shown`.
    const auto id = stage.selected(display, ids(shown));
    if (!id)
        return std::nullopt;
    if (const WorkspaceChoice* choice = find(shown, *id))
        return *choice;
    return std::nullopt;
}

QString statusLine(const std::optional<WorkspaceChoice>& active, const WorkspaceSources& sources,
                   const std::vector<zand::InstalledModule>& installed) {
    if (!active)
        return QStringLiteral("Choose your workspace");
    if (active->nativeID) {
        // The activity wins over the status. A plugin that has gone from the sources, or has
        // neither text, ends at "Module unavailable".
        for (const auto& plugin : sources.plugins) {
            if (plugin.id != *active->nativeID)
                continue;
            if (plugin.activity)
                return *plugin.activity;
            if (plugin.status)
                return *plugin.status;
            break;
        }
        return QStringLiteral("Module unavailable");
    }
    if (active->localID) {
        // A module no longer installed matches nothing here and falls through to the choice's own
        // name at the end. One without an activity shows its package name; otherwise the line is
        // worked out from the activity, state and configuration.
        if (const auto* module = installedModule(installed, *active->localID)) {
            if (!module->package.activity)
                return ShownText::outside(module->package.name);
            return ShownText::outside(
                zand::ModulePackage::text(*module->package.activity, module->state, module->configuration));
        }
    }
    if (active->workflow) {
        const auto& history = sources.automations.history;
        // Walks from the back, so the entry nearest the end of the history is the one shown; a
        // workflow with no entry falls through to its title.
        for (auto it = history.rbegin(); it != history.rend(); ++it)
            if (it->workflowID == *active->workflow)
                return QString::fromStdString(it->statusText());
    }
    // Of the built-ins only this one has a message; the others show their name.
    if (active->builtin && *active->builtin == QStringLiteral("automations"))
        return sources.automations.message;
    return active->name;
}

} // namespace kyrozand::WorkspaceChoices
