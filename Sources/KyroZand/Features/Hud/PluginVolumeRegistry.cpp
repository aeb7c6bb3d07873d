/*
 * Keeps the volume endpoints that plugins report and carries each command from request to outcome.
 * The endpoint list comes in through update(); request() checks a target against it, records a
 * pending entry with a timer and hands the command to `deliver`. A result, a lost endpoint, a
 * disconnect, a failed delivery or the timer then ends the command, all through finish(). A
 * pending entry and its plugin's busy mark are set and cleared together. Listeners and completions
 * may call back in, so state is put in order before they run.
 */
#include "Features/Hud/PluginVolumeRegistry.h"

#include <QDateTime>

#include <algorithm>
#include <exception>

#include "Support/MainScheduler.h"
#include "zand/ModuleProblem.h"

namespace kyrozand {
namespace {

const char* const invalidEndpoints = "Invalid volume endpoints.";
const char* const targetChanged = "Volume target changed. Nothing was retried.";
const char* const disconnected = "Volume control disconnected. Nothing was retried.";
const char* const unavailable = "Selected volume control is unavailable. No change sent.";
const char* const noTransport = "Volume transport unavailable.";
const char* const timedOut = "Monitor confirmation timed out. It may have applied; nothing was retried.";
const char* const notConfirmed = "Volume change could not be confirmed.";
const char* const stale = "Volume confirmation was stale. Refresh before trying again.";

VolumeCommandOutcome failure(std::string sentence) {
    return VolumeCommandOutcome{std::nullopt, std::move(sentence)};
}

} // namespace

PluginVolumeTarget PluginVolumeTarget::fromJson(const zand::json::Value& v) {
    const zand::json::ObjectReader reader(v);
    return {reader.required<std::string>("pluginID"), reader.required<std::string>("endpointID")};
}

zand::json::Value PluginVolumeTarget::toJson() const {
    zand::json::Value out = zand::json::object();
    out["pluginID"] = pluginID;
    out["endpointID"] = endpointID;
    return out;
}

// The default clock turns milliseconds into seconds with a fraction, 1500 ms giving 1.5. It is a
// public member, so a caller can put in another clock; freshness checks and command times both
// read it.
PluginVolumeRegistry::PluginVolumeRegistry(MainScheduler& scheduler, QObject* parent)
    : QObject(parent), now([] { return static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0; }),
      scheduler_(scheduler) {}

PluginVolumeRegistry::~PluginVolumeRegistry() = default;

// The pointer leads into `endpoints_` and holds only until the next update() or disconnect(); copy
// what is needed before emitting or calling out.
const RegisteredVolumeEndpoint* PluginVolumeRegistry::endpoint(const PluginVolumeTarget& target) const {
    auto found = std::find_if(endpoints_.begin(), endpoints_.end(),
                              [&](const RegisteredVolumeEndpoint& e) { return e.target == target; });
    return found == endpoints_.end() ? nullptr : &*found;
}

void PluginVolumeRegistry::update(const std::vector<zand::PluginVolumeEndpoint>& list,
                                  const std::string& plugin, const zand::Uuid& session) {
    // Every check runs before the first change, so a throw leaves endpoints and commands as they
    // were. Eight endpoints pass, nine throw.
    if (list.size() > maximumEndpoints)
        throw zand::ModuleProblem(invalidEndpoints);
    // endpoint() returns the first match, so a second endpoint with the same ID could never be
    // reached; the whole list is refused instead.
    std::set<std::string> ids;
    for (const auto& endpoint : list)
        if (!ids.insert(endpoint.id).second)
            throw zand::ModuleProblem(invalidEndpoints);
    for (const auto& endpoint : list)
        endpoint.validate();

    // Commands that lost their endpoint or session end; a listed endpoint keeps its
    // command waiting whatever it now says of itself.
    std::vector<zand::Uuid> lost;
    // The IDs are gathered first because finish() erases from `pending_`, which would break this
    // loop's iterator. A new session ends all of the plugin's commands, even those whose endpoint
    // ID is listed again.
    for (const auto& [requestID, entry] : pending_)
        if (entry.target.pluginID == plugin &&
            (entry.session != session || !ids.contains(entry.target.endpointID)))
            lost.push_back(requestID);

    // Only entries of the same session are remembered; after a session change nothing of the old
    // state is carried over.
    std::vector<RegisteredVolumeEndpoint> previous;
    for (const auto& e : endpoints_)
        if (e.target.pluginID == plugin && e.session == session)
            previous.push_back(e);
    std::erase_if(endpoints_, [&](const RegisteredVolumeEndpoint& e) { return e.target.pluginID == plugin; });
    for (const auto& endpoint : list) {
        RegisteredVolumeEndpoint entry{{plugin, endpoint.id}, session, endpoint};
        // With a stored state observed at 105, an available snapshot from 100 keeps the stored
        // state, while one from 105 or later replaces it.
        auto earlier = std::find_if(previous.begin(), previous.end(), [&](const RegisteredVolumeEndpoint& e) {
            return e.target.endpointID == endpoint.id;
        });
        // A confirmed state outlives a snapshot that still carries an older observation,
        // unless that snapshot says the control went away.
        if (earlier != previous.end() && earlier->state.observedAt > endpoint.observedAt &&
            endpoint.available)
            entry.state = earlier->state;
        endpoints_.push_back(std::move(entry));
    }
    // Ended only now, so that a completion that looks up its endpoint finds the new list.
    for (const auto& requestID : lost)
        finish(requestID, failure(targetChanged));
    Q_EMIT changed();
}

// The checks have an order: an invalid operation, a stale or unknown target and a missing
// capability throw even while the plugin is busy. False therefore means that the request itself
// was acceptable.
bool PluginVolumeRegistry::request(const zand::PluginVolumeOperation& operation,
                                   const PluginVolumeTarget& target, Completion completion) {
    operation.validate();
    const RegisteredVolumeEndpoint* registered = endpoint(target);
    if (registered == nullptr || !registered->state.isFresh(now()))
        throw zand::ModuleProblem(unavailable);
    const bool capable = operation.isMute() ? registered->state.canMute : registered->state.canSetVolume;
    if (!capable)
        throw zand::ModuleProblem(unavailable);
    if (busyPlugins_.contains(target.pluginID))
        return false;
    if (!deliver)
        throw zand::ModuleProblem(noTransport);

    // Copied out because `registered` points into `endpoints_`, which a listener of changed() may
    // replace before the command is delivered.
    const zand::Uuid session = registered->session;
    // A command made at 1000 carries the time 1010, yet the entry waits 40 s for its answer, so a
    // late confirmation can still be matched.
    const zand::PluginVolumeCommand command(zand::Uuid::random(), target.endpointID, operation,
                                            now() + commandLifetimeSeconds);
    const zand::Uuid requestID = command.requestID;
    // The entry, the busy mark and the timer all exist before `deliver` runs, so an answer that
    // arrives during the delivery already finds its command.
    Pending& entry = pending_[requestID];
    entry.target = target;
    entry.session = session;
    entry.completion = std::move(completion);
    busyPlugins_.insert(target.pluginID);
    // The timer holds the ID and not the entry; if the command has ended by then, finish() finds
    // nothing and returns.
    entry.timeout =
        scheduler_.after(confirmationTimeout, [this, requestID] { finish(requestID, failure(timedOut)); });
    Q_EMIT changed();
    // When the delivery throws, the completion hears the sentence first and the caller then gets
    // the exception as well, so a caller must be ready for both.
    try {
        deliver(target.pluginID, session, command);
    } catch (const std::exception& error) {
        finish(requestID, failure(error.what()));
        throw;
    }
    return true;
}

void PluginVolumeRegistry::receive(const zand::PluginVolumeResult& result, const std::string& plugin,
                                   const zand::Uuid& session) {
    result.validate();
    auto found = pending_.find(result.requestID);
    // Answers for another plugin, session or control are dropped; the timer ends the
    // command they do not belong to.
    if (found == pending_.end() || found->second.target.pluginID != plugin ||
        found->second.session != session || found->second.target.endpointID != result.endpointID)
        return;
    // An answer without a state is a refusal; the plugin's own sentence is passed on if it gave
    // one.
    if (!result.state) {
        finish(result.requestID, failure(result.error ? *result.error : std::string(notConfirmed)));
        return;
    }
    if (!result.state->isFresh(now())) {
        finish(result.requestID, failure(stale));
        return;
    }
    const PluginVolumeTarget target = found->second.target;
    auto entry = std::find_if(endpoints_.begin(), endpoints_.end(), [&](const RegisteredVolumeEndpoint& e) {
        return e.target == target && e.session == session;
    });
    // An answer must not set the endpoint back in time: with 105 stored, a state observed at 104
    // ends as stale and one at 105 is taken.
    if (entry == endpoints_.end() || entry->state.observedAt > result.state->observedAt) {
        finish(result.requestID, failure(stale));
        return;
    }
    // Stored before finish(), so the completion reads the confirmed values from the registry too.
    // This signal goes out while the plugin is still marked busy; finish() sends another once the
    // mark is gone.
    entry->state = *result.state;
    Q_EMIT changed();
    finish(result.requestID, VolumeCommandOutcome{*result.state, {}});
}

// The endpoints go first, so the completions of the ended commands can no longer find them. Emits
// here only if an endpoint was removed, as finish() emits for each command.
void PluginVolumeRegistry::disconnect(const std::string& plugin) {
    const auto before = endpoints_.size();
    std::erase_if(endpoints_, [&](const RegisteredVolumeEndpoint& e) { return e.target.pluginID == plugin; });
    std::vector<zand::Uuid> ended;
    for (const auto& [requestID, entry] : pending_)
        if (entry.target.pluginID == plugin)
            ended.push_back(requestID);
    if (before != endpoints_.size())
        Q_EMIT changed();
    for (const auto& requestID : ended)
        finish(requestID, failure(disconnected));
}

// The single way out for a command. Whoever comes first removes the entry, and later calls with
// the same ID do nothing, which is what makes a completion run at most once.
void PluginVolumeRegistry::finish(const zand::Uuid& requestID, const VolumeCommandOutcome& outcome) {
    auto found = pending_.find(requestID);
    if (found == pending_.end())
        return;
    // Moved out and erased before anything is called, so a completion that starts a new command
    // changes the map without touching the entry in use here.
    Pending entry = std::move(found->second);
    pending_.erase(found);
    // The timer may be the one running this; it is dropped when `entry` goes.
    busyPlugins_.erase(entry.target.pluginID);
    Q_EMIT changed();
    // The busy mark is gone first, so the completion may send the next command at once.
    if (entry.completion)
        entry.completion(outcome);
}

} // namespace kyrozand
