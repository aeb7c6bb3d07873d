/*
 * Turns grants and run summaries into JSON and back. Reading goes through an ObjectReader that
 * asks for each field as required, and writing emits the same keys, so a new field has to be added
 * to both directions. ActionRouter decodes whole lists of these records when it loads its two
 * files.
 */
#include "zand/ActionRecords.h"

namespace zand {

ActionGrant ActionGrant::fromJson(const json::Value& v) {
    json::ObjectReader r(v);
    ActionGrant g;
    g.caller = r.required<std::string>("caller");
    g.callerFingerprint = r.required<std::string>("callerFingerprint");
    g.address = r.required<PluginActionAddress>("address");
    g.providerFingerprint = r.required<std::string>("providerFingerprint");
    g.channel = r.required<bool>("channel");
    // Holds the compact JSON of the catalog entry as it stood when access was given. ActionRouter
    // compares it byte for byte with the provider's present entry.
    g.definition = r.required<Bytes>("definition");
    return g;
}

json::Value ActionGrant::toJson() const {
    json::Value o = json::object();
    o["caller"] = caller;
    o["callerFingerprint"] = callerFingerprint;
    o["address"] = address.toJson();
    o["providerFingerprint"] = providerFingerprint;
    o["channel"] = channel;
    o["definition"] = json::encode(definition);
    return o;
}

ActionRunSummary ActionRunSummary::fromJson(const json::Value& v) {
    json::ObjectReader r(v);
    ActionRunSummary s;
    s.id = r.required<Uuid>("id");
    s.caller = r.required<std::string>("caller");
    s.address = r.required<PluginActionAddress>("address");
    s.title = r.required<std::string>("title");
    // Taken as stored, even when it is not terminal; ActionRouter::load turns such a phase into
    // interrupted.
    s.phase = r.required<PluginRunPhase>("phase");
    s.date = r.required<Date>("date");
    return s;
}

json::Value ActionRunSummary::toJson() const {
    json::Value o = json::object();
    o["id"] = json::encode(id);
    o["caller"] = caller;
    o["address"] = address.toJson();
    o["title"] = title;
    o["phase"] = json::encode(phase);
    o["date"] = json::encode(date);
    return o;
}

} // namespace zand
