/*
 * Takes a plugin form from submission to approval or decline, with the router holding the runs
 * themselves. Both `submit` and `approve` ask `lookup_` anew for the plugin's state and compare
 * the form with the current snapshot, so a stale copy held by a view is refused. `submit` records
 * the form in `pending_` under its run id, and `snapshotAccepted` walks that map to decline runs
 * whose form has gone. The phase of a run is read from the router each time and is not stored
 * here.
 */
#include "Plugins/PluginFormRuns.h"

#include <algorithm>

#include "zand/ModuleProblem.h"

namespace kyrozand {

using zand::ModuleProblem;
using zand::PluginRunPhase;

PluginFormRuns::PluginFormRuns(zand::ActionRouter& router, Lookup lookup, zand::RouterClock clock)
    : router_(router), lookup_(std::move(lookup)), clock_(std::move(clock)) {}

// The match is by `==` on the form, so one that differs under that comparison counts as gone even
// if its action is the same. A null snapshot or one without panels carries no form.
bool PluginFormRuns::carries(const zand::PluginSnapshot* snapshot, const zand::PluginForm& form) {
    if (snapshot == nullptr || !snapshot->panels)
        return false;
    return std::any_of(snapshot->panels->begin(), snapshot->panels->end(),
                       [&](const zand::PluginPanel& panel) {
                           return panel.forms && std::find(panel.forms->begin(), panel.forms->end(), form) !=
                                                     panel.forms->end();
                       });
}

std::optional<zand::ActionRun> PluginFormRuns::run(const zand::Uuid& id) const {
    // The result is a copy of the router's run, so callers can go on reading it after a later call
    // into the router.
    for (auto& r : router_.runs())
        if (r.id == id)
            return r;
    return std::nullopt;
}

void PluginFormRuns::cancelRun(const zand::Uuid& runID) {
    try {
        // A `ModuleProblem` from the router ends here, so the caller is not told that the cancel
        // was refused; other exceptions pass through.
        router_.cancel(runID, clock_.now());
    } catch (const ModuleProblem&) {
    }
}

void PluginFormRuns::declineWaiting(const zand::Uuid& id) {
    const auto found = run(id);
    // The phase is checked first because `cancel` is meant here for runs still in review; one that
    // has moved on is left alone.
    if (!found || found->update.phase != PluginRunPhase::waitingReview)
        return;
    try {
        router_.cancel(id, clock_.now());
    } catch (const ModuleProblem&) {
    }
}

zand::Uuid PluginFormRuns::submit(const std::string& pluginID, const zand::PluginForm& form,
                                  const zand::PluginValues& values) {
    const Plugin plugin = lookup_(pluginID);
    if (!plugin.ready || !plugin.running || !plugin.forms || !form.enabled || !carries(plugin.snapshot, form))
        throw ModuleProblem(unavailable);
    // Matching the id is not enough: the exported action must equal the one inside the form, or
    // the form describes an older definition.
    const auto catalog = router_.exported();
    const bool offered =
        std::any_of(catalog.begin(), catalog.end(), [&](const zand::PluginCatalogEntry& entry) {
            return entry.address.plugin == pluginID && entry.address.name == form.action.id && entry.action &&
                   *entry.action == form.action;
        });
    if (!offered)
        throw ModuleProblem(unavailable);
    // Values are judged after availability, so a form that is gone is reported as such and not as
    // bad input.
    form.validate();
    form.validateValues(values);

    const zand::Uuid id = zand::Uuid::random();
    router_.receive(zand::PluginBusMessage(zand::PluginBusMessage::Operation::invoke, id,
                                           zand::PluginActionAddress(pluginID, form.action.id), std::nullopt,
                                           std::nullopt, values),
                    pluginID, clock_.now());
    // The run is looked up under the id chosen above; finding none is how a message that started
    // nothing is noticed.
    if (!run(id))
        throw ModuleProblem(notStarted);
    // Entries whose run has ended or left review are dropped here, at the next submission, and not
    // when they are declined. The new entry is added afterwards whatever its phase.
    std::erase_if(pending_, [&](const auto& entry) {
        const auto r = run(entry.first);
        return !r || r->update.phase != PluginRunPhase::waitingReview;
    });
    pending_[id] = {pluginID, form};
    return id;
}

void PluginFormRuns::approve(const std::string& pluginID, const zand::PluginForm& form,
                             const zand::Uuid& runID) {
    const Plugin plugin = lookup_(pluginID);
    const auto found = run(runID);
    const bool ok = plugin.ready && plugin.running && form.enabled && carries(plugin.snapshot, form) &&
                    found && found->caller == pluginID && found->address.plugin == pluginID &&
                    found->address.name == form.action.id && found->definition == form.action;
    if (!ok) {
        // Only this plugin's own waiting run is declined: a stale or foreign id must
        // not end another caller's review.
        if (found && found->caller == pluginID)
            declineWaiting(runID);
        throw ModuleProblem(changed);
    }
    // The values checked are the router's own arguments for the run, since the view passes none.
    form.validateValues(found->arguments);
    router_.approve(runID, clock_.now());
}

void PluginFormRuns::snapshotAccepted(const std::string& pluginID, const zand::PluginSnapshot& snapshot) {
    // Ids are gathered first, so the walk over `pending_` is finished before the router is called.
    std::vector<zand::Uuid> stale;
    for (const auto& [id, entry] : pending_)
        if (entry.first == pluginID && !carries(&snapshot, entry.second))
            stale.push_back(id);
    for (const auto& id : stale)
        declineWaiting(id);
}

} // namespace kyrozand
