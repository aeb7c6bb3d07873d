// The automations participant of the action bus: the shared manual workflows as
// actions, their runs for other participants, and the progress those callers see.

#include "Features/Automations/AutomationStore.h"

#include <QCryptographicHash>

#include <algorithm>

#include "zand/ActionRouter.h"
#include "zand/Text.h"

namespace kyrozand {

namespace {

using Operation = zand::PluginBusMessage::Operation;

// Longer texts are cut, not refused: a title of 95 characters goes out as its first 80.
constexpr std::size_t kTitleCharacters = 80;
constexpr std::size_t kDetailCharacters = 300;

// Both actions take a single string. The notice is declared as a local change, the Shortcut as an
// external one, since a Shortcut can act outside the program.
zand::PluginRegistration utilityRegistration() {
    using zand::PluginParameter;
    using zand::PluginRegisteredAction;
    using zand::PluginValueSchema;
    return zand::PluginRegistration(
        {PluginRegisteredAction(
             "notice", "Show a notice in the Zand",
             PluginValueSchema({PluginParameter("message", PluginParameter::Kind::string, true)}),
             PluginValueSchema(), PluginRegisteredAction::Effect::localChange, false, 30),
         PluginRegisteredAction(
             "shortcut", "Run a Shortcut",
             PluginValueSchema({PluginParameter("name", PluginParameter::Kind::string, true)}),
             PluginValueSchema(), PluginRegisteredAction::Effect::externalChange, true, 120)},
        {});
}

std::string cut(std::string_view text, std::size_t characters) {
    return zand::text::prefixCharacters(text, characters);
}

} // namespace

// Only the first call has an effect, so the two participants join once. router_ has to be set
// before anything is sent, because send() drops messages while it is null.
void AutomationStore::start(zand::ActionRouter& router, const Join& join) {
    if (router_ != nullptr)
        return;
    router_ = &router;
    // The handlers may be called after the store is gone; the QPointer is null by then and the
    // message is dropped.
    QPointer<AutomationStore> self(this);
    join(automationsID, automationsName, [self](const zand::PluginBusMessage& message) {
        if (self)
            self->receive(message);
    });
    join(utilitiesID, utilitiesName, [self](const zand::PluginBusMessage& message) {
        if (self)
            self->utility(message);
    });
    // Both participants are joined and connected before the first registration names them as its
    // sender.
    router.connect(automationsID, automationsFingerprint, zand::Uuid::random());
    router.connect(utilitiesID, utilitiesFingerprint, zand::Uuid::random());
    send(utilitiesID, zand::PluginBusMessage(Operation::register_, zand::Uuid::random(), std::nullopt,
                                             utilityRegistration()));
    registerWorkflows();
}

// Sends the full list of shared workflows as one registration, at start and after each save, so no
// single additions or removals have to be tracked.
void AutomationStore::registerWorkflows() {
    if (router_ == nullptr)
        return;
    std::vector<zand::PluginRegisteredAction> actions;
    // Ids of workflows that left the library are dropped, or the cache would keep a copy of each
    // one.
    std::erase_if(actionIDs_, [this](const auto& entry) {
        return std::none_of(documents_.begin(), documents_.end(),
                            [&entry](const zand::WorkflowDocument& d) { return d.id == entry.first; });
    });
    for (const auto& document : documents_) {
        // save() refuses to go beyond this limit, but the constructor does not count what it
        // loads, so the list is capped here too.
        if (actions.size() == maximumSharedWorkflows)
            break;
        // A workflow without a manual node is skipped and uses up no place within the limit.
        if (std::none_of(document.nodes.begin(), document.nodes.end(), [](const zand::WorkflowNode& node) {
                return node.data.kind == zand::WorkflowNode::Kind::manual;
            }))
            continue;
        // The registered name is the content-based id, which receive() compares with the address
        // of an execute request.
        actions.emplace_back(cachedActionID(document), cut("Run " + document.title, kTitleCharacters),
                             zand::PluginValueSchema(), zand::PluginValueSchema(),
                             zand::PluginRegisteredAction::Effect::localChange, true, 300, 86400);
    }
    send(automationsID, zand::PluginBusMessage(Operation::register_, zand::Uuid::random(), std::nullopt,
                                               zand::PluginRegistration(std::move(actions), {})));
}

// Builds "flow_", the 32 hex digits of the document id without dashes, "_" and 16 hex digits from
// the first 8 bytes of a SHA-256 over the document. An edit changes the last part, so an id stored
// for the earlier contents no longer matches any workflow.
std::string AutomationStore::actionID(const zand::WorkflowDocument& document) {
    // The library's objects keep their keys sorted at every depth, so the compact form
    // is the sorted one that callers' stored ids were made from.
    std::string bytes;
    try {
        bytes = zand::json::write(document.toJson());
    } catch (const std::exception&) {
        // A document that cannot be written still gets an id, told apart by its document id alone.
        bytes.clear();
    }
    const QByteArray digest = QCryptographicHash::hash(
        QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())), QCryptographicHash::Sha256);
    const std::string hash = digest.left(8).toHex().toStdString();
    std::string id = document.id.text();
    std::erase(id, '-');
    // The parameter is unsigned because std::tolower is undefined for the negative values a plain
    // char can hold.
    std::transform(id.begin(), id.end(), id.begin(), [](unsigned char c) { return std::tolower(c); });
    return "flow_" + id + "_" + hash;
}

// Keeps a copy of the document that was last hashed and hashes again only when the current one
// differs from it. The lookup inserts an entry for a new document, which its empty id marks as not
// yet computed.
std::string AutomationStore::cachedActionID(const zand::WorkflowDocument& document) {
    auto& [known, id] = actionIDs_[document.id];
    if (id.empty() || !(known == document)) {
        known = document;
        id = actionID(document);
    }
    return id;
}

// The store's own shared workflows are left out, so validation never finds one as a step. Such a
// step would need a second run, which run() refuses while the first is busy.
std::vector<zand::PluginCatalogEntry> AutomationStore::catalog() const {
    if (router_ == nullptr)
        return {};
    auto entries = router_->exported();
    std::erase_if(
        entries, [](const zand::PluginCatalogEntry& entry) { return entry.address.plugin == automationsID; });
    return entries;
}

void AutomationStore::receive(const zand::PluginBusMessage& message) {
    switch (message.operation) {
    case Operation::execute: {
        if (message.address) {
            for (const auto& document : documents_) {
                if (cachedActionID(document) != message.address->name)
                    continue;
                // run() emits signals whose receivers may change the library, so it gets a copy
                // and not a reference into documents_.
                const zand::WorkflowDocument chosen = document;
                // Noted before run(), because a refusal inside it answers through
                // completeShared(), which reports only ids found here. The request id also becomes
                // the run id.
                sharedRuns_[message.requestID] = chosen.id;
                sharedStepCounts_[message.requestID] = static_cast<std::int64_t>(chosen.nodes.size());
                run(chosen, false, {}, false, {}, message.requestID);
                return;
            }
        }
        // Nothing matched: the caller learns why; the store's own line stays as it is.
        send(automationsID,
             zand::PluginBusMessage(
                 Operation::update, message.requestID, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                 zand::PluginRunUpdate(zand::PluginRunPhase::failed, std::nullopt, sharedWorkflowGone, {})));
        return;
    }
    case Operation::cancel:
        // Only the request that started the current run can stop it; a late cancel for a finished
        // run must not hit its successor.
        if (execution_ && execution_->timeline().id == message.requestID)
            cancel();
        return;
    case Operation::catalog:
        // A partial catalogue could lack a channel that still exists and would disarm its
        // workflow, so a missing flag counts as incomplete.
        if (message.complete.value_or(false))
            recheckArmed();
        return;
    case Operation::event:
        eventArrived(message);
        return;
    default:
        // Failures of subscription requests are left alone: `subscriptions` records what
        // was asked, so a refused channel is not asked for again on every change.
        return;
    }
}

// Turns a timeline into the progress other participants see. The phase is always running here;
// completeShared() takes just the display and sets the final phase itself.
zand::PluginRunUpdate AutomationStore::sharedUpdate(const zand::WorkflowTimeline& timeline) const {
    const zand::WorkflowTimeline::Step* last = timeline.steps.empty() ? nullptr : &timeline.steps.back();
    const std::string detail = last != nullptr && last->detail ? *last->detail : std::string();
    std::string text = timeline.statusText();
    // Status and detail are joined first and cut together, so a long status leaves less room for
    // the detail.
    if (!detail.empty())
        text += " · " + detail;
    zand::PluginRunDisplay display;
    display.title = cut(timeline.title, kTitleCharacters);
    display.step = last != nullptr ? cut(last->title, kTitleCharacters) : std::string();
    display.detail = cut(detail, kDetailCharacters);
    display.completedSteps = static_cast<std::int64_t>(timeline.completedSteps());
    const auto count = sharedStepCounts_.find(timeline.id);
    // The node count noted when the request came in is preferred, so the total stays the same
    // during the run; the timeline's own step count stands in when there is none.
    display.totalSteps =
        count != sharedStepCounts_.end() ? count->second : static_cast<std::int64_t>(timeline.steps.size());
    display.needsReview = last != nullptr && last->phase == zand::workflow_phase::waitingReview;
    return zand::PluginRunUpdate(zand::PluginRunPhase::running, std::nullopt, cut(text, kDetailCharacters),
                                 {}, display);
}

// Sends the one final update for a request. Callers set message_ first, since it becomes the text
// of that update.
void AutomationStore::completeShared(const zand::Uuid& id, zand::PluginRunPhase phase) {
    // Erasing doubles as the test: a run nobody else asked for, or one already reported, ends here
    // without a message.
    if (sharedRuns_.erase(id) == 0)
        return;
    std::optional<zand::PluginRunDisplay> display;
    // Searched from the newest record back. A request refused before it was recorded usually finds
    // nothing and is reported without a display.
    for (auto it = history_.rbegin(); it != history_.rend(); ++it)
        if (it->id == id) {
            display = sharedUpdate(*it).display;
            break;
        }
    // Dropped only now, because sharedUpdate() above still reads the count for the total.
    sharedStepCounts_.erase(id);
    send(automationsID,
         zand::PluginBusMessage(Operation::update, id, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                zand::PluginRunUpdate(phase, std::nullopt,
                                                      cut(message_.toStdString(), kDetailCharacters), {},
                                                      display)));
}

} // namespace kyrozand
