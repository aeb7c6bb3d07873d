// Who is connected, what could be granted, who may use what, and the user's grants.

#include <algorithm>

#include "zand/ActionRouter.h"
#include "zand/FileStore.h"
#include "zand/ModuleProblem.h"

namespace zand {

namespace {

constexpr const char* kNoLongerAvailable = "The action is no longer available.";

} // namespace

// These are the bytes a grant is tied to. A change to anything the entry writes into its JSON
// changes them, and access ends until it is given again.
std::string ActionRouter::definitionData(const PluginCatalogEntry& entry) {
    // The library's objects keep their keys in ascending order at every depth, so the
    // compact form is already the sorted one.
    return json::write(entry.toJson());
}

std::vector<std::string> ActionRouter::participants() const {
    std::vector<std::string> ids;
    ids.reserve(peers_.size());
    for (const auto& [id, state] : peers_)
        ids.push_back(id);
    return ids;
}

std::vector<PluginCatalogEntry> ActionRouter::exported() const {
    std::vector<PluginCatalogEntry> entries;
    const auto rows = catalog();
    entries.reserve(rows->rows.size());
    for (const auto& row : rows->rows)
        entries.push_back(row.entry);
    return entries;
}

bool ActionRouter::allowed(const std::string& caller, const PluginCatalogEntry& entry) const {
    // The given entry is judged as it is, not looked up: its own bytes are compared.
    if (!peers_.contains(caller) || !peers_.contains(entry.address.plugin) || persistenceError_)
        return false;
    // A participant needs no grant for its own entries, but the check above comes first, so a
    // persistence error denies even these.
    if (caller == entry.address.plugin)
        return true;
    std::optional<std::string> definition;
    try {
        definition = definitionData(entry);
    } catch (const json::EncodeError&) {
        // An entry without bytes cannot match what a grant stores, so it counts as not allowed.
        return false;
    }
    return allowedWithDefinition(caller, entry, definition);
}

bool ActionRouter::allowedRow(const std::string& caller, const CatalogRow& row) const {
    // Uses the bytes kept since registration, which spares encoding the entry for every check.
    return allowedWithDefinition(caller, row.entry, row.definition);
}

bool ActionRouter::allowedWithDefinition(const std::string& caller, const PluginCatalogEntry& entry,
                                         const std::optional<std::string>& definition) const {
    auto callerPeer = peers_.find(caller);
    auto providerPeer = peers_.find(entry.address.plugin);
    if (callerPeer == peers_.end() || providerPeer == peers_.end() || persistenceError_)
        return false;
    if (caller == entry.address.plugin)
        return true;
    if (!definition)
        return false;
    const bool channel = entry.channel.has_value();
    // The id is made from the caller, the address and the kind, so there is at most one grant to
    // examine.
    auto found = grantIndex_.find(ActionGrant::idFor(caller, entry.address, channel));
    if (found == grantIndex_.end())
        return false;
    const ActionGrant& grant = grants_[found->second];
    // The id leaves out both fingerprints and the definition, so they are compared here. If access
    // was given while the caller's fingerprint was F1 and it now connects with F2, the grant is
    // found but the answer is no; the same goes for a changed provider or definition.
    return grant.caller == caller && grant.address == entry.address && grant.channel == channel &&
           grant.callerFingerprint == callerPeer->second.peer.fingerprint &&
           grant.providerFingerprint == providerPeer->second.peer.fingerprint &&
           grant.definition.data == *definition;
}

// Gives or withdraws access in the order check, build a new list, write the file, take the list
// over. Each failure throws before grants_ changes, so memory and file keep the former state
// together.
void ActionRouter::setAllowed(const std::string& caller, const PluginCatalogEntry& entry, bool allowed) {
    auto callerPeer = peers_.find(caller);
    auto providerPeer = peers_.find(entry.address.plugin);
    if (persistenceError_ || callerPeer == peers_.end() || providerPeer == peers_.end())
        throw ModuleProblem(kNoLongerAvailable);
    const bool channel = entry.channel.has_value();
    const auto current = channel ? channelRow(entry.address) : actionRow(entry.address);
    // The entry passed in must equal the one offered now. If the provider has changed it since the
    // caller obtained it, the request fails instead of granting something different.
    if (!current || current->entry != entry)
        throw ModuleProblem(kNoLongerAvailable);

    const std::string id = ActionGrant::idFor(caller, entry.address, channel);
    std::vector<ActionGrant> updated;
    updated.reserve(grants_.size() + 1);
    // Leaving out any grant with this id is the whole of a withdrawal and the first half of a
    // renewal. With grants A and B, allowing B again gives A and a new B, not three grants.
    for (const auto& grant : grants_)
        if (grant.id() != id)
            updated.push_back(grant);
    if (allowed) {
        std::string definition;
        try {
            definition = definitionData(entry);
        } catch (const json::EncodeError& e) {
            throw ModuleProblem(e.what());
        }
        updated.push_back(ActionGrant{caller, callerPeer->second.peer.fingerprint, entry.address,
                                      providerPeer->second.peer.fingerprint, channel,
                                      Bytes{std::move(definition)}});
    }
    // Counted after the old grant was left out, so renewing one works even when the list is full.
    if (updated.size() > maximumGrants)
        throw ModuleProblem("Too many action permissions.");

    if (directory_) {
        std::string bytes;
        try {
            bytes = json::encodeDocument(updated);
        } catch (const json::EncodeError& e) {
            throw ModuleProblem(e.what());
        }
        // A file past the reading limit would deny all access at the next start.
        if (bytes.size() > maximumGrantsFileBytes)
            throw ModuleProblem("Too many action permissions.");
        if (auto failure = files::writeAtomically(*directory_ / grantsFileName, bytes))
            throw ModuleProblem("Action permissions could not be saved (" + failure->describe() +
                                "). Nothing was changed.");
    }
    // Done before anything is sent, so whatever participants do in response to the messages below
    // is already judged by the new grants.
    grants_ = std::move(updated);
    rebuildGrantIndex();

    // Withdrawal also ends what is in use: the subscription to a channel, and the caller's runs at
    // this address.
    if (!allowed) {
        if (channel)
            if (auto it = subscriptions_.find(caller); it != subscriptions_.end())
                it->second.erase(entry.address);
        interruptRuns(
            [&](const ActionRun& run) { return run.caller == caller && run.address == entry.address; },
            "Access revoked. An already-started action may have taken effect.");
    }
    // Others are told as well, each with a catalog filtered by its own access.
    broadcastCatalogs();
    announceChange();
}

} // namespace zand
