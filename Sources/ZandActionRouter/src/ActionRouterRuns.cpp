// A run's life: invocation, the provider's updates, review, cancellation, expiry,
// trimming, and the one path that stores and announces every change.

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "RouterProblems.h"
#include "zand/ActionRouter.h"
#include "zand/ModuleProblem.h"

namespace zand {

namespace {

using Operation = PluginBusMessage::Operation;

constexpr const char* kUnknownExecution = "Unknown or completed execution.";
constexpr const char* kInvalidTransition = "Invalid execution transition.";
constexpr const char* kExecutionLimit = "Execution limit reached.";
constexpr const char* kActionUnavailable = "Action unavailable or access not granted.";
constexpr const char* kReviewExpired = "Review expired.";
constexpr const char* kReviewNoLongerValid = "The reviewed request is no longer valid.";
constexpr const char* kAlreadyEnded = "Execution already ended.";
constexpr const char* kNotCancellable = "This action does not support cancellation.";
constexpr const char* kTimedOut = "Timed out. Outcome may be unknown; nothing was retried.";

// Run ids are compared in every pass over the runs and the history, several times
// per message: as two words rather than through a call to memcmp.
bool sameID(const Uuid& a, const Uuid& b) {
    std::uint64_t x[2];
    std::uint64_t y[2];
    std::memcpy(x, a.bytes.data(), sizeof x);
    std::memcpy(y, b.bytes.data(), sizeof y);
    return ((x[0] ^ y[0]) | (x[1] ^ y[1])) == 0;
}

} // namespace

// From the newest: live runs sit after the ended ones.
ActionRun* ActionRouter::findRun(const Uuid& id) {
    for (auto it = runs_.rbegin(); it != runs_.rend(); ++it)
        if (sameID(it->id, id))
            return &*it;
    return nullptr;
}

std::size_t ActionRouter::liveRunCount() const {
    return static_cast<std::size_t>(std::count_if(
        runs_.begin(), runs_.end(), [](const ActionRun& r) { return !terminal(r.update.phase); }));
}

// --- invocation ------------------------------------------------------------------------

ActionRouter::Refusal ActionRouter::handleInvoke(const PluginBusMessage& message, const std::string& from,
                                                 const RouterTime& now) {
    if (!message.address)
        return kActionUnavailable;
    const PluginActionAddress& address = *message.address;
    const auto row = actionRow(address);
    if (!row || !allowedRow(from, *row))
        return kActionUnavailable;
    if (auto problem = problemOf([&] { address.validate(); }))
        return problem;
    const PluginRegisteredAction& action = *row->entry.action;
    PluginValues arguments = message.values.value_or(PluginValues{});
    if (auto problem = problemOf([&] { action.input.validate(arguments); }))
        return problem;
    auto& accepted = requestIDs_[from];
    if (accepted.contains(message.requestID))
        return "This request was already handled; it will not run again.";
    if (accepted.size() >= maximumRequestIDs)
        return kExecutionLimit;
    if (liveRunCount() >= maximumLiveRuns)
        return kExecutionLimit;
    const bool inUse = std::any_of(runs_.begin(), runs_.end(),
                                   [&](const ActionRun& r) { return sameID(r.id, message.requestID); }) ||
                       std::any_of(history_.begin(), history_.end(),
                                   [&](const ActionRunSummary& s) { return sameID(s.id, message.requestID); });
    if (inUse)
        return "Run identity is already in use.";
    accepted.insert(message.requestID);

    const bool readOnly = action.effect == PluginRegisteredAction::Effect::readOnly;
    ActionRun run;
    run.id = message.requestID;
    run.caller = from;
    run.callerSession = peers_.at(from).peer.session;
    run.providerSession = peers_.at(address.plugin).peer.session;
    run.address = address;
    run.definition = action;
    run.arguments = std::move(arguments);
    run.created = now.wall;
    run.deadline = monotonicAfter(now.monotonic, readOnly ? action.timeoutSeconds : reviewSeconds);
    if (readOnly && action.completionTimeoutSeconds)
        run.completionDeadline = monotonicAfter(now.monotonic, *action.completionTimeoutSeconds);
    run.update = PluginRunUpdate(readOnly ? PluginRunPhase::running : PluginRunPhase::waitingReview,
                                 std::nullopt, "", {});

    // Stored before anyone hears of it: a built-in provider answers inside the
    // delivery of `execute` and must find the run.
    const Uuid id = run.id;
    runs_.push_back(std::move(run));
    notify(runs_.back());
    // The caller may have cancelled, or left, while it was told; a run that no longer
    // runs is not handed to the provider.
    if (readOnly)
        if (const ActionRun* stored = findRun(id); stored && stored->update.phase == PluginRunPhase::running)
            execute(id);
    trim();
    announceChange();
    return std::nullopt;
}

ActionRouter::Refusal ActionRouter::handleCallerCancel(const PluginBusMessage& message,
                                                       const std::string& from, const RouterTime& now) {
    const Uuid session = peers_.at(from).peer.session;
    const bool owned = std::any_of(runs_.begin(), runs_.end(), [&](const ActionRun& r) {
        return r.id == message.requestID && r.caller == from && r.callerSession == session;
    });
    // Run ids are unique, so the first run with the id is the one the caller owns.
    if (!owned)
        return "Execution does not belong to this caller.";
    return cancelRun(message.requestID, now);
}

ActionRouter::Refusal ActionRouter::handleUpdate(const PluginBusMessage& message, const std::string& from,
                                                 const RouterTime& now) {
    ActionRun* run = nullptr;
    for (auto& candidate : runs_)
        if (sameID(candidate.id, message.requestID) && candidate.address.plugin == from) {
            run = &candidate;
            break;
        }
    if (run == nullptr || run->providerSession != peers_.at(from).peer.session)
        return kUnknownExecution;
    const PluginRunPhase current = run->update.phase;
    if (current != PluginRunPhase::running && current != PluginRunPhase::cancelling)
        return kUnknownExecution;
    if (!message.update)
        return kUnknownExecution;
    if (now.monotonic >= run->deadline) {
        expire(run->id);
        return "Execution deadline passed; inspect the original action.";
    }
    const PluginRunUpdate& update = *message.update;
    if (auto problem = problemOf([&] { update.validate(); }))
        return problem;
    if (update.phase == PluginRunPhase::waitingReview)
        return kInvalidTransition;
    if (update.phase == PluginRunPhase::cancelling && !run->definition.cancellable)
        return kInvalidTransition;
    if (update.phase == PluginRunPhase::succeeded) {
        if (auto problem = problemOf([&] { run->definition.output.validate(update.values); }))
            return problem;
    } else if (!update.values.empty()) {
        return "Only completed actions may return values.";
    }

    PluginRunUpdate applied = update;
    // A run that is being cancelled cannot go back to running.
    if (current == PluginRunPhase::cancelling && !terminal(applied.phase))
        applied.phase = PluginRunPhase::cancelling;
    if (!terminal(applied.phase)) {
        if (current == PluginRunPhase::running && applied.phase == PluginRunPhase::cancelling) {
            const MonotonicTime end = run->completionDeadline.value_or(run->deadline);
            run->deadline = std::min(monotonicAfter(now.monotonic, cancellingSeconds), end);
        } else if (applied.phase == PluginRunPhase::running && run->definition.completionTimeoutSeconds) {
            // Each progress report renews the time limit, up to the completion limit.
            MonotonicTime renewed = monotonicAfter(now.monotonic, run->definition.timeoutSeconds);
            if (run->completionDeadline)
                renewed = std::min(renewed, *run->completionDeadline);
            run->deadline = renewed;
        }
    }
    const Uuid id = run->id;
    finish(id, applied);
    return std::nullopt;
}

// --- review and cancellation ---------------------------------------------------------------

void ActionRouter::approve(const Uuid& id, const RouterTime& now) {
    if (auto problem = approveRun(id, now))
        throw ModuleProblem(*problem);
}

void ActionRouter::cancel(const Uuid& id, const RouterTime& now) {
    if (auto problem = cancelRun(id, now))
        throw ModuleProblem(*problem);
}

ActionRouter::Refusal ActionRouter::approveRun(Uuid id, const RouterTime& now) {
    ActionRun* run = findRun(id);
    if (run == nullptr || run->update.phase != PluginRunPhase::waitingReview)
        return kReviewExpired;

    const auto sameSession = [&](const std::string& participant, const Uuid& session) {
        auto it = peers_.find(participant);
        return it != peers_.end() && it->second.peer.session == session;
    };
    bool valid = now.monotonic < run->deadline && sameSession(run->caller, run->callerSession) &&
                 sameSession(run->address.plugin, run->providerSession);
    if (valid) {
        const auto row = actionRow(run->address);
        valid = row && *row->entry.action == run->definition && allowedRow(run->caller, *row);
    }
    if (!valid) {
        finish(id, routerUpdate(PluginRunPhase::interrupted, kReviewNoLongerValid));
        return kReviewNoLongerValid;
    }

    run->deadline = monotonicAfter(now.monotonic, run->definition.timeoutSeconds);
    if (run->definition.completionTimeoutSeconds)
        run->completionDeadline = monotonicAfter(now.monotonic, *run->definition.completionTimeoutSeconds);
    else
        run->completionDeadline.reset();
    finish(id, routerUpdate(PluginRunPhase::running, ""));
    // The caller hears first and may cancel or leave while it does; only a run that
    // still runs reaches its provider.
    if (const ActionRun* stored = findRun(id); stored && stored->update.phase == PluginRunPhase::running)
        execute(id);
    return std::nullopt;
}

ActionRouter::Refusal ActionRouter::cancelRun(Uuid id, const RouterTime& now) {
    ActionRun* run = findRun(id);
    if (run == nullptr || terminal(run->update.phase))
        return kAlreadyEnded;
    if (run->update.phase == PluginRunPhase::waitingReview) {
        finish(id, routerUpdate(PluginRunPhase::cancelled, "Request declined before execution."));
        return std::nullopt;
    }
    if (!run->definition.cancellable)
        return kNotCancellable;
    if (run->update.phase == PluginRunPhase::cancelling)
        return std::nullopt;

    const MonotonicTime end = run->completionDeadline.value_or(run->deadline);
    run->deadline = std::min(end, monotonicAfter(now.monotonic, cancellingSeconds));
    const std::string provider = run->address.plugin;
    finish(id, routerUpdate(PluginRunPhase::cancelling, "Cancellation requested; awaiting the provider."));
    send(provider, PluginBusMessage(Operation::cancel, id));
    return std::nullopt;
}

void ActionRouter::execute(Uuid id) {
    const ActionRun* run = findRun(id);
    if (run == nullptr || !delivering())
        return;
    const std::string provider = run->address.plugin;
    send(provider,
         PluginBusMessage(Operation::execute, id, run->address, std::nullopt, std::nullopt, run->arguments));
}

void ActionRouter::trim() {
    if (runs_.size() <= trimAbove)
        return;
    std::vector<ActionRun> ended;
    std::vector<ActionRun> live;
    for (auto& run : runs_)
        (terminal(run.update.phase) ? ended : live).push_back(std::move(run));
    if (ended.size() > keptEndedRuns)
        ended.erase(ended.begin(), ended.end() - static_cast<std::ptrdiff_t>(keptEndedRuns));
    runs_ = std::move(ended);
    for (auto& run : live)
        runs_.push_back(std::move(run));
}

void ActionRouter::tick(const RouterTime& now) {
    std::vector<Uuid> overdue;
    for (const auto& run : runs_)
        if (!terminal(run.update.phase) && run.deadline <= now.monotonic)
            overdue.push_back(run.id);
    for (const auto& id : overdue) {
        // An earlier expiry's callbacks may have ended or renewed this one.
        const ActionRun* run = findRun(id);
        if (run != nullptr && !terminal(run->update.phase) && run->deadline <= now.monotonic)
            expire(id);
    }
    std::erase_if(retained_, [&](const auto& item) { return item.second.expires <= now.monotonic; });
}

void ActionRouter::expire(Uuid id) {
    const ActionRun* run = findRun(id);
    if (run == nullptr || terminal(run->update.phase))
        return;
    const PluginRunPhase phase = run->update.phase;
    const std::string provider = run->address.plugin;
    finish(id, routerUpdate(PluginRunPhase::interrupted, phase == PluginRunPhase::waitingReview
                                                             ? "Review expired without execution."
                                                             : kTimedOut));
    // Only a provider that was running the action is asked to stop; one waiting for
    // review never got it, one cancelling was already asked.
    if (phase == PluginRunPhase::running)
        send(provider, PluginBusMessage(Operation::cancel, id));
}

// --- announcing -------------------------------------------------------------------------

void ActionRouter::finish(Uuid id, PluginRunUpdate update) {
    ActionRun* run = findRun(id);
    if (run == nullptr || terminal(run->update.phase))
        return;
    run->update = std::move(update);
    // `notify` reads the run only before it tells anyone.
    notify(*run);
    announceChange();
}

void ActionRouter::interruptRuns(const std::function<bool(const ActionRun&)>& matches, const char* sentence,
                                 const std::string& leaving) {
    std::vector<Uuid> ending;
    for (const auto& run : runs_)
        if (!terminal(run.update.phase) && matches(run))
            ending.push_back(run.id);
    for (const auto& runID : ending) {
        // Looked up afresh: a delivery before this one may have ended or moved it.
        const ActionRun* run = findRun(runID);
        if (run == nullptr || terminal(run->update.phase))
            continue;
        // One waiting for review never reached its provider.
        const std::string provider = run->address.plugin;
        if (provider != leaving && run->update.phase != PluginRunPhase::waitingReview)
            send(provider, PluginBusMessage(PluginBusMessage::Operation::cancel, runID));
        finish(runID, routerUpdate(PluginRunPhase::interrupted, sentence));
    }
}

void ActionRouter::notify(const ActionRun& run) {
    // Recorded before the caller is told: a caller that cancels or leaves while it is
    // told moves the run on, and that newer phase must be the one the history keeps.
    // The encoded forms move with their summaries; only the new row is encoded again.
    historyEncoded_.resize(history_.size());
    for (std::size_t i = history_.size(); i-- > 0;)
        if (sameID(history_[i].id, run.id)) {
            history_.erase(history_.begin() + static_cast<std::ptrdiff_t>(i));
            historyEncoded_.erase(historyEncoded_.begin() + static_cast<std::ptrdiff_t>(i));
        }
    history_.push_back(ActionRunSummary{run.id, run.caller, run.address, run.definition.title,
                                        run.update.phase, run.created});
    historyEncoded_.emplace_back();
    if (history_.size() > maximumHistory) {
        const auto excess = static_cast<std::ptrdiff_t>(history_.size() - maximumHistory);
        history_.erase(history_.begin(), history_.begin() + excess);
        historyEncoded_.erase(historyEncoded_.begin(), historyEncoded_.begin() + excess);
    }
    saveHistory();
    if (auto it = peers_.find(run.caller); it != peers_.end() && it->second.peer.session == run.callerSession) {
        // Taken out first: `run` may live in `runs_`, which the delivery can change.
        const std::string caller = run.caller;
        const PluginBusMessage message(Operation::update, run.id, run.address, std::nullopt, std::nullopt,
                                       std::nullopt, run.update);
        send(caller, message);
    }
}

} // namespace zand
