#pragma once

// Gathers the action catalog that arrives as a series of "catalog" bus messages
// sharing one requestID, checks every entry, and publishes the whole catalog when the
// last page arrives. Used by plugin applications; the host and the router never need it.

#include <cstddef>
#include <optional>
#include <unordered_set>
#include <vector>

#include "zand/Json.h"
#include "zand/PluginAction.h"
#include "zand/PluginBusMessage.h"

namespace zand {

class PluginCatalogAccumulator {
public:
    static constexpr std::size_t maximumEntries = 1280;

    PluginCatalogAccumulator() = default;

    // The last complete catalog, in arrival order.
    [[nodiscard]] const std::vector<PluginCatalogEntry>& entries() const { return entries_; }

    // True exactly when this message completed a catalog and `entries()` was replaced.
    // Messages of other operations are ignored. Throws ModuleProblem for an entry that
    // is invalid, inconsistent or repeated, or when the collection grows past its limit;
    // the collection in progress is kept, so a later page of the same series continues.
    bool receive(const PluginBusMessage& message);

    // Forgets both the collection in progress and the last complete catalog.
    void reset();

private:
    // An action and a channel may share an address, so the kind is part of identity.
    struct Identity {
        PluginActionAddress address;
        bool channel = false;
        friend bool operator==(const Identity&, const Identity&) = default;
    };
    struct IdentityHash {
        std::size_t operator()(const Identity& i) const noexcept {
            return std::hash<PluginActionAddress>{}(i.address) ^ static_cast<std::size_t>(i.channel);
        }
    };

    std::vector<PluginCatalogEntry> entries_;
    std::vector<PluginCatalogEntry> pending_;
    // Mirrors `pending_`: a full catalog of 1,280 entries arrives one page at a time.
    std::unordered_set<Identity, IdentityHash> pendingIdentities_;
    std::optional<Uuid> generation_;
};

} // namespace zand
