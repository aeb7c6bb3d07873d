/*
 * Assembles a catalog that arrives as pages sharing one requestID, and replaces the published
 * entries only when the page marked complete has passed the checks. Until then the previous
 * catalog stays in place, and a page that throws leaves it untouched too. receive returns true
 * only when the catalog was replaced.
 */
#include "zand/PluginCatalogAccumulator.h"

#include "zand/ModuleProblem.h"

namespace zand {

bool PluginCatalogAccumulator::receive(const PluginBusMessage& message) {
    if (message.operation != PluginBusMessage::Operation::catalog)
        return false;

    if (!generation_ || *generation_ != message.requestID) {
        // A new series abandons the one in progress; the last complete catalog stays.
        generation_ = message.requestID;
        pending_.clear();
        pendingIdentities_.clear();
    }

    // A page may come without entries, even the completing one.
    if (message.catalog) {
        for (const auto& entry : *message.catalog) {
            entry.address.validate();
            // Exactly one of action and channel must be set; both or neither is refused.
            if (entry.action.has_value() == entry.channel.has_value())
                throw ModuleProblem("Invalid catalog entry.");
            if (entry.action)
                entry.action->validate();
            else
                entry.channel->validate();
            const std::string& id = entry.action ? entry.action->id : entry.channel->id;
            if (entry.address.name != id)
                throw ModuleProblem("Catalog identity mismatch.");
            // The flag keeps an action and a channel at the same address from counting as
            // duplicates.
            Identity identity{entry.address, entry.channel.has_value()};
            if (pendingIdentities_.contains(identity))
                throw ModuleProblem("Duplicate catalog entry.");
            pending_.push_back(entry);
            pendingIdentities_.insert(std::move(identity));
        }
    }

    // Tested once per page, after its entries were added.
    if (pending_.size() > maximumEntries)
        throw ModuleProblem("Catalog exceeds its limit.");

    if (message.complete.value_or(false)) {
        entries_ = std::move(pending_);
        pending_.clear();
        pendingIdentities_.clear();
        generation_.reset();
        return true;
    }
    return false;
}

void PluginCatalogAccumulator::reset() {
    entries_.clear();
    pending_.clear();
    pendingIdentities_.clear();
    generation_.reset();
}

} // namespace zand
