// The action step of a run: one invocation through the router as the automations
// participant, followed by looking at the router's run every 0.1 s until it ends.

#include "Features/Automations/AutomationStore.h"

#include <algorithm>

#include "zand/ActionRouter.h"
#include "zand/ModuleProblem.h"

namespace kyrozand {

namespace {

std::optional<zand::ActionRun> findRun(const zand::ActionRouter& router, const zand::Uuid& id) {
    for (const auto& run : router.runs())
        if (run.id == id)
            return run;
    return std::nullopt;
}

std::exception_ptr problem(const char* text) {
    return std::make_exception_ptr(zand::ModuleProblem(text));
}

} // namespace

void AutomationStore::executeAction(const zand::WorkflowNode& node, zand::PluginValues arguments,
                                    zand::WorkflowExecution::ActionReply reply) {
    // The whole definition must still be the provider's, not only the address.
    const auto entries = catalog();
    const bool current =
        node.data.address && node.data.action &&
        std::find(entries.begin(), entries.end(),
                  zand::PluginCatalogEntry(*node.data.address, *node.data.action)) != entries.end();
    if (!current || router_ == nullptr)
        return reply.fail(problem(actionChanged));

    const zand::Uuid request = zand::Uuid::random();
    currentAction_ = request;
    send(automationsID,
         zand::PluginBusMessage(zand::PluginBusMessage::Operation::invoke, request, *node.data.address,
                                std::nullopt, std::nullopt, std::move(arguments)));
    if (!findRun(*router_, request)) {
        currentAction_.reset();
        Q_EMIT changed();
        return reply.fail(problem(accessMissing));
    }
    actionWait_ = std::make_unique<ActionWait>(ActionWait{request, std::move(reply), std::nullopt, nullptr});
    lookAtAction();
}

void AutomationStore::lookAtAction() {
    if (!actionWait_ || router_ == nullptr)
        return;
    ActionWait& wait = *actionWait_;
    const auto run = findRun(*router_, wait.request);
    if (!run) {
        auto reply = std::move(wait.reply);
        actionWait_.reset();
        return reply.fail(problem(resultUnavailable));
    }
    const zand::PluginRunUpdate& update = run->update;
    if (!zand::terminal(update.phase)) {
        if (execution_) {
            execution_->report(zand::rawValue(update.phase),
                               update.message.empty() ? std::nullopt : std::optional(update.message),
                               update.progress);
            const auto now = clock_.monotonic();
            const zand::Uuid runID = execution_->timeline().id;
            if (sharedRuns_.contains(runID) &&
                (!wait.lastForwarded || now - *wait.lastForwarded >= progressForwarding)) {
                wait.lastForwarded = now;
                send(automationsID,
                     zand::PluginBusMessage(zand::PluginBusMessage::Operation::update, runID, std::nullopt,
                                            std::nullopt, std::nullopt, std::nullopt,
                                            sharedUpdate(execution_->timeline())));
            }
        }
        // The report may have ended the wait (a stop during it); look again only if not.
        // Only a changed step is announced (through the record): a look that finds the
        // action as it was wakes no view.
        if (actionWait_)
            actionWait_->nextLook = scheduler_.after(actionLook, [this] { lookAtAction(); });
        return;
    }
    currentAction_.reset();
    auto reply = std::move(wait.reply);
    actionWait_.reset();
    if (update.phase == zand::PluginRunPhase::succeeded) {
        if (execution_)
            execution_->report(zand::workflow_phase::running,
                               update.message.empty() ? std::string("Action finished") : update.message,
                               std::nullopt);
        Q_EMIT changed();
        return reply.succeed(update.values);
    }
    Q_EMIT changed();
    reply.fail(std::make_exception_ptr(zand::WorkflowActionFailure(
        update.phase, update.message.empty() ? std::string(actionIncomplete) : update.message)));
}

} // namespace kyrozand
