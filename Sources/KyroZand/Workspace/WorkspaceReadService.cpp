/*
 * Answers read-only questions about the workspace as a built-in participant on the plugin router.
 * After start() has joined the router, receive() takes each execute message, finds the action,
 * checks its input, collects rows of text from the stores, the neighbours or the router's runs,
 * makes a page of them and sends it back as an update. An exception on the way becomes a failed
 * update with a shortened message. The row builders are static and work only on the sources passed
 * to them.
 */
#include "Workspace/WorkspaceReadService.h"

#include <algorithm>
#include <cmath>

#include "Modules/ModuleStageStore.h"
#include "Modules/ModuleStore.h"
#include "Workspace/WorkspaceChoices.h"
#include "zand/ActionRouter.h"
#include "zand/ModuleProblem.h"
#include "zand/Text.h"

namespace kyrozand {

namespace {

constexpr std::size_t kMaximumRuntimeCharacters = 80;
constexpr std::size_t kMaximumFailureCharacters = 300;

// The reads differ only in id and title. Each takes an offset from 0 to 10000 and returns its
// items as text with `next`, `total` and the time observed; `next` may go down to -1.
zand::PluginRegisteredAction readAction(const char* id, const char* title) {
    using Parameter = zand::PluginParameter;
    const zand::PluginValueSchema input({Parameter("offset", Parameter::Kind::number, false, 0.0, 10000.0)});
    const zand::PluginValueSchema output({
        Parameter("items", Parameter::Kind::string, true),
        Parameter("next", Parameter::Kind::number, true, -1.0),
        Parameter("total", Parameter::Kind::number, true),
        Parameter("observed_at", Parameter::Kind::string, true),
    });
    return zand::PluginRegisteredAction(id, title, input, output,
                                        zand::PluginRegisteredAction::Effect::readOnly, false, 30);
}

std::string text(const QString& s) {
    return s.toStdString();
}

std::string decimal(std::size_t n) {
    return std::to_string(n);
}

// Works on the phase as text, because action runs and workflow records reach the sort as the same
// kind of row. A phase not named here ranks as not live.
bool isLivePhase(const std::string& phase) {
    return phase == "running" || phase == "waitingReview" || phase == "cancelling";
}

// A missing key reads as an empty text, and the row is left unchanged.
std::string valueOf(const WorkspaceContextService::Row& row, const char* key) {
    const auto it = row.find(key);
    return it == row.end() ? std::string() : it->second;
}

} // namespace

const zand::PluginRegistration& WorkspaceContextService::registration() {
    // Both the announcement in start() and the lookup in receive() use this list. An action added
    // here also needs its own branch in rows(), whose last line serves every id not named above
    // it.
    static const zand::PluginRegistration value(
        {
            readAction("read_workspace", "Read active Zand workspace"),
            readAction("read_modules", "List installed Zand modules"),
            readAction("read_runs", "Read automation and action progress"),
            readAction("read_workflows", "List saved workflows"),
        },
        {});
    return value;
}

WorkspaceContextService::WorkspaceContextService(ModuleStore& modules, ModuleStageStore& stage,
                                                 WorkspaceNeighbours& neighbours, Screens screens,
                                                 zand::RouterClock clock, QObject* parent)
    : QObject(parent), modules_(modules), stage_(stage), neighbours_(neighbours),
      screens_(std::move(screens)), clock_(std::move(clock)) {}

void WorkspaceContextService::start(zand::ActionRouter& router, const Join& join) {
    // Only the first call joins. The router is kept as a plain pointer and used for every answer,
    // so it must outlive the service's work.
    if (router_ != nullptr)
        return;
    // Set before joining, so a message that came in during enter() would already find a router to
    // answer through.
    router_ = &router;
    // The host keeps the handler for the rest of the run; it must not outlive us.
    QPointer<WorkspaceContextService> self(this);
    builtInParticipant::enter(
        router, join, participantID, participantName, fingerprint,
        [self](const zand::PluginBusMessage& message) {
            if (self)
                self->receive(message);
        },
        registration(), clock_.now());
}

void WorkspaceContextService::receive(const zand::PluginBusMessage& message) {
    // Other operations, and messages addressed to another participant, are dropped without an
    // answer. Past these two checks a problem is reported back as a failed update.
    if (message.operation != zand::PluginBusMessage::Operation::execute || router_ == nullptr)
        return;
    if (!message.address || message.address->plugin != participantID)
        return;
    try {
        const auto& actions = registration().actions;
        const auto action = std::find_if(actions.begin(), actions.end(),
                                         [&](const auto& a) { return a.id == message.address->name; });
        if (action == actions.end())
            throw zand::ModuleProblem("Unknown workspace read.");
        // A request without values is checked as an empty set, so the schema decides whether that
        // is enough.
        const zand::PluginValues values = message.values.value_or(zand::PluginValues{});
        action->input.validate(values);
        const zand::RouterTime now = clock_.now();
        // The rows are built anew for each request; nothing is kept from one page to the next.
        zand::PluginValues page = WorkspaceContextPage::make(rows(action->id), values, now.wall);
        // The page must meet the registered output schema before it goes out. If the check throws,
        // the caller gets a failed update instead.
        action->output.validate(page);
        answer(message.requestID, zand::PluginRunUpdate(zand::PluginRunPhase::succeeded, std::nullopt,
                                                        "Current workspace information", std::move(page)));
    } catch (const std::exception& e) {
        answer(message.requestID,
               zand::PluginRunUpdate(zand::PluginRunPhase::failed, std::nullopt,
                                     zand::text::prefixCharacters(e.what(), kMaximumFailureCharacters), {}));
    }
}

// The update goes in through the router's own receive(), sent under this participant's id and
// carrying the id of the request it answers.
void WorkspaceContextService::answer(const zand::Uuid& requestID, zand::PluginRunUpdate update) {
    zand::PluginBusMessage message(zand::PluginBusMessage::Operation::update, requestID);
    message.update = std::move(update);
    router_->receive(message, participantID, clock_.now());
}

// Relies on receive() having turned away unknown ids and a null router: the last return takes
// whatever is left, and the runs are read through router_ without a check.
WorkspaceContextService::Rows WorkspaceContextService::rows(const std::string& action) const {
    const WorkspaceSources sources = neighbours_.read();
    // If no screen function was given, the result is an empty list of rows.
    if (action == "read_workspace")
        return workspaceRows(screens_ ? screens_() : std::vector<Screen>{}, sources, modules_.modules(),
                             stage_);
    if (action == "read_modules")
        return moduleRows(sources, modules_.modules());
    if (action == "read_runs")
        return runRows(router_->runs(), sources);
    return workflowRows(sources);
}

// Each step feeds the next: the modules visible on a screen become choices, the stage puts their
// ids in order, and the active item is asked for with that ordered list. The count is therefore
// the number of ordered ids, not of installed modules.
WorkspaceContextService::Rows
WorkspaceContextService::workspaceRows(const std::vector<Screen>& screens, const WorkspaceSources& sources,
                                       const std::vector<zand::InstalledModule>& installed,
                                       const ModuleStageStore& stage) {
    Rows rows;
    for (const Screen& screen : screens) {
        // These point into `installed`, which must not change while the choices are built.
        std::vector<const zand::InstalledModule*> visibleModules;
        for (const auto& module : installed)
            if (module.isVisible(screen.displayKey.toStdString()))
                visibleModules.push_back(&module);
        const auto choices = WorkspaceChoices::all(sources, visibleModules, screen.displayKey);
        const QStringList visible = stage.ordered(WorkspaceChoices::ids(choices), screen.displayKey);
        const auto active = stage.selected(screen.displayKey, visible);
        const WorkspaceChoice* choice = active ? WorkspaceChoices::find(choices, *active) : nullptr;
        // With nothing selected the row says "none" and "Empty workspace", so every screen's row
        // has the same keys.
        rows.push_back(Row{
            {"display", text(screen.name)},
            {"active_id", active ? text(*active) : "none"},
            {"active_name", choice != nullptr ? text(choice->name) : "Empty workspace"},
            {"visible_count", decimal(static_cast<std::size_t>(visible.size()))},
        });
    }
    return rows;
}

WorkspaceContextService::Rows
WorkspaceContextService::moduleRows(const WorkspaceSources& sources,
                                    const std::vector<zand::InstalledModule>& installed) {
    Rows rows;
    for (const auto& plugin : sources.plugins) {
        rows.push_back(Row{
            {"id", text(plugin.id)},
            {"name", text(plugin.name)},
            {"version", text(plugin.version)},
            {"enabled", plugin.enabled ? "true" : "false"},
            {"runtime", plugin.status
                            ? zand::text::prefixCharacters(text(*plugin.status), kMaximumRuntimeCharacters)
                            : "Unavailable"},
        });
    }
    // Local modules come after the plugins and carry a "kind" in place of the version, enabled
    // flag and runtime.
    for (const auto& module : installed)
        rows.push_back(Row{{"id", module.id()}, {"name", module.package.name}, {"kind", "local module"}});
    return rows;
}

WorkspaceContextService::Rows WorkspaceContextService::runRows(const std::vector<zand::ActionRun>& runs,
                                                               const WorkspaceSources& sources) {
    Rows rows;
    // Both lists are walked from the back. The stable sort below keeps that order for rows of
    // equal rank and time, so the one stored last comes first, and actions come before workflows.
    for (auto run = runs.rbegin(); run != runs.rend(); ++run) {
        // Our own runs, the one being answered among them, are no news to anyone.
        if (run->address.plugin == participantID)
            continue;
        std::string progress = "unknown";
        // The fraction is cut, not rounded: 0.567 gives "56%" and 0.999 gives "99%", so "100%"
        // needs a full 1. A run that reports no progress stays "unknown".
        if (run->update.progress)
            progress = std::to_string(static_cast<long long>(std::trunc(*run->update.progress * 100))) + "%";
        rows.push_back(Row{
            {"id", run->id.text()},
            {"kind", "action"},
            {"title", run->definition.title},
            {"phase", zand::rawValue(run->update.phase)},
            {"progress", progress},
            {"observed", run->created.iso8601()},
        });
    }
    const auto& history = sources.automations.history;
    for (auto record = history.rbegin(); record != history.rend(); ++record) {
        // A workflow row names the last step in its record, or "none" before there is one, and
        // counts completed steps where an action row has a percentage.
        rows.push_back(Row{
            {"id", record->id.text()},
            {"kind", "workflow"},
            {"title", record->title},
            {"phase", record->phase},
            {"step", record->steps.empty() ? std::string("none") : record->steps.back().title},
            {"completed_steps", decimal(record->completedSteps())},
            {"observed", record->date.iso8601()},
        });
    }
    // Live runs first, then the newest first; ISO 8601 texts order by time as texts.
    std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
        const bool liveA = isLivePhase(valueOf(a, "phase"));
        const bool liveB = isLivePhase(valueOf(b, "phase"));
        // A running entry from 09:00 stands above a succeeded one from 10:00, while two succeeded
        // ones go 10:00, then 09:00.
        if (liveA != liveB)
            return liveA;
        return valueOf(a, "observed") > valueOf(b, "observed");
    });
    return rows;
}

WorkspaceContextService::Rows WorkspaceContextService::workflowRows(const WorkspaceSources& sources) {
    Rows rows;
    for (const auto& document : sources.automations.documents) {
        // "steps" counts the document's nodes. Whether a workflow is armed is kept apart from the
        // document, in a collection of ids, so it is looked up for each one.
        rows.push_back(Row{
            {"id", document.id.text()},
            {"title", document.title},
            {"steps", decimal(document.nodes.size())},
            {"armed", sources.automations.armed.contains(document.id) ? "true" : "false"},
        });
    }
    return rows;
}

} // namespace kyrozand
