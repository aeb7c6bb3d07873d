/*
 * Ties the shared automation store to the views that show it. Installing only fills slots and
 * provider callbacks, which run later when a view asks for a card, the workspace data or the run
 * summary. Starting gives the store its router and passes its change signal on to the workspace
 * and the wing, so that they ask again. Code that only reports or winds down uses `sharedIfMade`
 * and so does not make a store, while the cards, the editor window and the start use `shared`,
 * which does.
 */
#include "Features/Automations/AutomationsFeature.h"

#include <QPointer>

#include "Features/Automations/AutomationEditorView.h"
#include "Features/Automations/AutomationStore.h"
#include "Features/Automations/AutomationWebView.h"
#include "Features/Automations/AutomationSymbols.h"
#include "Features/Automations/AutomationsWidgetView.h"
#include "Features/Automations/UnsavedEditPrompt.h"
#include "Panel/PanelWidgetProviders.h"
#include "Panel/WingProviders.h"
#include "Plugins/NativePluginStore.h"
#include "Settings/SettingsRequest.h"
#include "ShelfController.h"
#include "Workspace/WorkspaceSources.h"

namespace kyrozand::AutomationsFeature {

namespace {

// Without a `workflowID` the card covers all workflows; with one it is pinned to that workflow.
// The card listens to the automation store by itself, so only the plugin store's signal is added
// here, and the connection ends with the card.
AutomationsWidgetView* makeCard(std::optional<zand::Uuid> workflowID, QWidget* parent) {
    auto* card = new AutomationsWidgetView(AutomationStore::shared(), workflowID, parent);
    // A review answered on the router moves the card's decision area.
    QObject::connect(&NativePluginStore::shared(), &NativePluginStore::changed, card,
                     &AutomationsWidgetView::refresh);
    return card;
}

// Gives none both without a store and without an active run. The two last-step fields are filled
// only under `hasSteps`, which also keeps `back()` off an empty list for a run that has no step
// yet.
std::optional<AutomationRunSummary> activeRunSummary() {
    const AutomationStore* store = AutomationStore::sharedIfMade();
    if (store == nullptr)
        return std::nullopt;
    const auto run = store->activeRun();
    if (!run)
        return std::nullopt;
    AutomationRunSummary summary;
    summary.workflowID = QString::fromStdString(run->workflowID.text());
    summary.title = QString::fromStdString(run->title);
    summary.hasSteps = !run->steps.empty();
    if (summary.hasSteps) {
        summary.lastStepTitle = QString::fromStdString(run->steps.back().title);
        summary.lastStepWaitsForReview = run->steps.back().phase == zand::workflow_phase::waitingReview;
    }
    return summary;
}

} // namespace

void install(std::function<void(const QString& identifier)> openWindow) {
    AutomationSymbols::install();
    // The names are looked up at each call and not captured, so a name that `start` registers
    // afterwards is found without setting this again.
    AutomationsWidgetView::setParticipantNames([](const std::string& id) {
        const NativePluginStore& plugins = NativePluginStore::shared();
        return PluginActionReviewView::participantName(id, plugins.localNames, plugins.plugins());
    });
    AutomationsWidgetView::setOpenEditor([openWindow = std::move(openWindow)] {
        if (openWindow)
            openWindow(QStringLiteral("automations"));
    });
    PanelWidgetProviders::shared().automations = [](QWidget* parent) -> QWidget* {
        return makeCard(std::nullopt, parent);
    };
    WorkspaceNeighbours::shared().workflowCard = [](const zand::Uuid& workflowID,
                                                    QWidget* parent) -> QWidget* {
        return makeCard(workflowID, parent);
    };
    // A snapshot taken at each call. Before the store is made the fields keep their defaults, and
    // the signal at the end of `start` makes the workspace ask again.
    WorkspaceNeighbours::shared().automations = [] {
        WorkspaceAutomations automations;
        if (const AutomationStore* store = AutomationStore::sharedIfMade()) {
            automations.documents = store->documents();
            automations.history = store->history();
            automations.armed = store->armed();
            automations.message = store->message();
        }
        return automations;
    };
    WingProviders::shared().activeRun = &activeRunSummary;
}

QWidget* editorWindowContent(std::function<void()> openModuleAccess) {
    AutomationStore& store = AutomationStore::shared();
    AutomationWebView* editor = nullptr;
    // The page factory writes to the local `editor` by reference, so it has to run inside this
    // constructor; a later call would write to a variable that no longer exists.
    auto* view = new AutomationEditorView(
        store,
        [&store, &editor](QWidget* parent) -> QWidget* {
            editor = new AutomationWebView(store, AutomationWebView::installedFolder(),
                                           AutomationWebView::installedModule(), parent);
            return editor;
        },
        [open = std::move(openModuleAccess)] {
            // Where the editor's refusals send the user: the grants between participants.
            SettingsRequest::shared().show(SettingsPane::modules, QStringLiteral("Actions and connections"));
            if (open)
                open();
        });
    // `editor` is still null when the view did not call the factory; there is then no page whose
    // edits could be asked about.
    if (editor != nullptr)
        new UnsavedEditPrompt(*editor, *view);
    // A review answered on the router moves the card.
    QObject::connect(&NativePluginStore::shared(), &NativePluginStore::changed, view,
                     &AutomationEditorView::refresh);
    return view;
}

void start(ShelfController& panels) {
    AutomationStore& store = AutomationStore::shared();
    // Must stay ahead of the connections: connecting a second time would pass each change on
    // twice.
    if (store.started())
        return;
    QObject::connect(&store, &AutomationStore::changed, &WorkspaceNeighbours::shared(),
                     &WorkspaceNeighbours::changed);
    QObject::connect(&store, &AutomationStore::changed, &WingProviders::shared(), &WingProviders::changed);
    // The callback is kept by the store, which may outlive the panels. The `QPointer` turns null
    // when the controller goes, and a run then opens nothing, as with a disabled controller.
    store.presentRun = [controller = QPointer<ShelfController>(&panels)] {
        if (controller && controller->isEnabled())
            controller->openAtPointer(QStringLiteral("Automations"), true);
    };
    NativePluginStore& plugins = NativePluginStore::shared();
    // Name and consumer go in under the same id, and registering an id again replaces both. The
    // names also reach the editor page and the review cards, which read `localNames`.
    store.start(plugins.actionRouter(), [&plugins](const std::string& id, const QString& name,
                                                   AutomationStore::Consumer consumer) {
        plugins.localNames[id] = name;
        plugins.localConsumers[id] = std::move(consumer);
    });
    Q_EMIT WorkspaceNeighbours::shared().changed();
}

void cancel() {
    // With no store there is no run to stop, and quitting should not create one.
    if (AutomationStore* store = AutomationStore::sharedIfMade())
        store->cancel();
}

void finish() {
    if (AutomationStore* store = AutomationStore::sharedIfMade())
        store->flushHistory();
}

} // namespace kyrozand::AutomationsFeature
