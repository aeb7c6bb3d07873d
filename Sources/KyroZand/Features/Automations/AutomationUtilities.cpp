// The utilities participant of the action bus: "notice" and "shortcut".

#include "Features/Automations/AutomationStore.h"

#include "Features/Shortcuts/ShortcutsProcess.h"
#include "zand/ActionRouter.h"

namespace kyrozand {

namespace {
using Operation = zand::PluginBusMessage::Operation;

// Returns null when the message has no values or lacks this one. The pointer refers into the
// message, so it must not outlive it.
const std::string* textArgument(const zand::PluginBusMessage& message, const char* name) {
    if (!message.values)
        return nullptr;
    const auto it = message.values->find(name);
    return it == message.values->end() ? nullptr : it->second.stringValue();
}
} // namespace

// Execute requests begin work here: a notice is answered at once, a shortcut only when its process
// ends. Cancel applies to shortcuts alone, and other operations are ignored.
void AutomationStore::utility(const zand::PluginBusMessage& message) {
    if (message.operation == Operation::execute) {
        if (!message.address)
            return;
        if (message.address->name == "notice") {
            if (const std::string* text = textArgument(message, "message")) {
                notice_ = QString::fromStdString(*text);
                Q_EMIT changed();
                answerUtility(message.requestID, zand::PluginRunPhase::succeeded, {});
            }
        } else if (message.address->name == "shortcut") {
            if (const std::string* name = textArgument(message, "name"); name != nullptr && !name->empty())
                startShortcut(message.requestID, QString::fromStdString(*name));
        }
        return;
    }
    if (message.operation == Operation::cancel) {
        // A cancel for a request that is unknown or already over finds no entry and does nothing.
        // Otherwise the entry stays, so the end of the process is still answered by shortcutEnded.
        const auto it = shortcutProcesses_.find(message.requestID);
        if (it == shortcutProcesses_.end() || !it->second)
            return;
        it->second->terminate();
        // The process may be deleted during the two seconds of grace; the QPointer then turns null
        // and the kill is skipped.
        QPointer<ShortcutsProcess> process = it->second;
        shortcutKills_.push_back(scheduler_.after(shortcutGrace, [process] {
            // Through the process's pidfd: a reused process id is never hit.
            if (process && process->isRunning())
                process->kill();
        }));
    }
}

void AutomationStore::startShortcut(const zand::Uuid& request, const QString& name) {
    // The tool gets the name as one argument of its own; no shell ever sees it. The
    // user's programs need the session, so the process keeps the program's environment.
    auto* process = new ShortcutsProcess(ShortcutsProcess::Output::discarded, this);
    // Entry and connection are in place before the start, because shortcutEnded answers only for a
    // process it finds in the map.
    shortcutProcesses_[request] = process;
    connect(
        process, &ShortcutsProcess::finished, this,
        [this, request, process](const ShortcutsProcessRun& run) { shortcutEnded(request, process, run); });
    process->start(shortcutTool ? shortcutTool() : QString(), {QStringLiteral("run"), name});
    shortcutTimers_[request] = scheduler_.after(shortcutTime, [this, request] { shortcutOverdue(request); });
}

// Ends a tool that runs too long in two stages: a request to terminate after 125 s, then a kill at
// about 127 s if it is still running. A tool that ends in between is answered through
// shortcutEnded as usual.
void AutomationStore::shortcutOverdue(const zand::Uuid& request) {
    const auto it = shortcutProcesses_.find(request);
    if (it == shortcutProcesses_.end() || !it->second || !it->second->isRunning())
        return;
    it->second->terminate();
    QPointer<ShortcutsProcess> process = it->second;
    shortcutTimers_[request] = scheduler_.after(shortcutGrace, [this, request, process] {
        if (process && process->isRunning())
            process->kill();
        // A tool that had to be killed is forgotten: its caller hears nothing more.
        shortcutProcesses_.erase(request);
        shortcutTimers_.erase(request);
    });
}

void AutomationStore::shortcutEnded(const zand::Uuid& request, ShortcutsProcess* process,
                                    const ShortcutsProcessRun& run) {
    // This runs inside the process's own signal, so deletion must wait for the event loop. It
    // comes before the check below so that a forgotten process is freed too.
    process->deleteLater();
    const auto it = shortcutProcesses_.find(request);
    if (it == shortcutProcesses_.end() || it->second != process)
        return;
    // Removed before the answer goes out, so whatever reacts to the answer finds the request
    // already gone.
    shortcutProcesses_.erase(it);
    // The overdue timer may be the one running this (a kill inside it); it goes later.
    if (auto timer = shortcutTimers_.find(request); timer != shortcutTimers_.end()) {
        // The empty lambda exists only to hold the work until the event loop has run it. The
        // shared_ptr makes the lambda copyable, which a unique_ptr would not.
        QMetaObject::invokeMethod(
            this, [work = std::shared_ptr<ScheduledWork>(std::move(timer->second))] {}, Qt::QueuedConnection);
        shortcutTimers_.erase(timer);
    }
    // A failed launch has its own text, since the general failure text warns of effects that may
    // remain.
    if (run.ending == ShortcutsProcessRun::Ending::launchFailed)
        answerUtility(request, zand::PluginRunPhase::failed, shortcutNotStarted);
    else if (run.succeeded())
        answerUtility(request, zand::PluginRunPhase::succeeded, shortcutFinished);
    else
        answerUtility(request, zand::PluginRunPhase::failed, shortcutFailed);
}

// Sends the outcome under the utilities participant's id, with the caller's request id to tie it
// to the run. Only the update is filled in; the other optional fields stay empty.
void AutomationStore::answerUtility(const zand::Uuid& request, zand::PluginRunPhase phase,
                                    const std::string& message) {
    send(utilitiesID,
         zand::PluginBusMessage(Operation::update, request, std::nullopt, std::nullopt, std::nullopt,
                                std::nullopt, zand::PluginRunUpdate(phase, std::nullopt, message, {})));
}

} // namespace kyrozand
