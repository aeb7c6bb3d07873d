#pragma once

// The router's three records: a stored permission, a run in memory, and the history
// row that outlives it.

#include <optional>
#include <string>

#include "zand/Json.h"
#include "zand/PluginAction.h"
#include "zand/PluginRun.h"
#include "zand/PluginValue.h"
#include "zand/RouterClock.h"

namespace zand {

// A user's permission for one caller to use one catalog entry. It names both sides'
// fingerprints and the exact definition bytes, so it stops matching, without being
// removed, when either side reconnects under another fingerprint or the provider
// changes the entry in any way.
struct ActionGrant {
    std::string caller;
    std::string callerFingerprint;
    PluginActionAddress address;
    std::string providerFingerprint;
    bool channel = false;
    Bytes definition;

    // "caller:plugin/name:channel" or "…:action", joined as they are. Unique in the
    // grants list and file.
    [[nodiscard]] std::string id() const { return idFor(caller, address, channel); }
    [[nodiscard]] static std::string idFor(const std::string& caller, const PluginActionAddress& address,
                                           bool channel) {
        return caller + ":" + address.plugin + "/" + address.name + (channel ? ":channel" : ":action");
    }

    friend bool operator==(const ActionGrant&, const ActionGrant&) = default;

    static ActionGrant fromJson(const json::Value& v);
    [[nodiscard]] json::Value toJson() const;
};

// One invocation, held in memory only. The first eight fields are fixed when the run
// is created. Deadlines are monotonic readings: they measure the run's windows and are
// never stored or compared with wall time.
struct ActionRun {
    Uuid id;
    std::string caller;
    Uuid callerSession;
    Uuid providerSession;
    PluginActionAddress address;
    PluginRegisteredAction definition;
    PluginValues arguments;
    Date created;
    // From this moment on the periodic tick ends the run as interrupted.
    MonotonicTime deadline;
    // Deadlines computed later for this run never pass it.
    std::optional<MonotonicTime> completionDeadline;
    PluginRunUpdate update;

    friend bool operator==(const ActionRun&, const ActionRun&) = default;
};

// One row of the run history.
struct ActionRunSummary {
    Uuid id;
    std::string caller;
    PluginActionAddress address;
    std::string title;
    PluginRunPhase phase = PluginRunPhase::running;
    Date date; // when the run was created, not when it was last updated

    friend bool operator==(const ActionRunSummary&, const ActionRunSummary&) = default;

    static ActionRunSummary fromJson(const json::Value& v);
    [[nodiscard]] json::Value toJson() const;
};

} // namespace zand
