/*
 * Compares display actions field by field and converts them to and from JSON.
 */
#include "zand/PluginDisplayAction.h"

#include "RecordEquality.h"

namespace zand {

bool operator==(const PluginAction& a, const PluginAction& b) {
    return detail::sameText(a.id, b.id) && detail::sameText(a.label, b.label) && a.enabled == b.enabled &&
           detail::sameText(a.symbol, b.symbol) && detail::sameText(a.confirmation, b.confirmation);
}

// A missing id, label or enabled flag is an error for the reader, while symbol and confirmation
// may be absent. No limits on the texts are checked here.
PluginAction PluginAction::fromJson(const json::Value& v) {
    json::ObjectReader r(v);
    return PluginAction(r.required<std::string>("id"), r.required<std::string>("label"),
                        r.required<bool>("enabled"), r.optional<std::string>("symbol"),
                        r.optional<std::string>("confirmation"));
}

json::Value PluginAction::toJson() const {
    json::Value out = json::object();
    out["id"] = id;
    out["label"] = label;
    out["enabled"] = enabled;
    json::setOptional(out, "symbol", symbol);
    json::setOptional(out, "confirmation", confirmation);
    return out;
}

} // namespace zand
