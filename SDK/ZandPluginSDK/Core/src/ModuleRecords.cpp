/*
 * Builds the module records and converts them to and from JSON objects. Each fromJson fills a
 * default-constructed record through an ObjectReader, and the matching toJson writes the same
 * keys, so a key changed on one side has to change on the other. An installed module and a request
 * both carry a package together with its state and configuration, while a response brings back
 * only an optional state and an optional error.
 */
#include "zand/ModuleRecords.h"

namespace zand {

// The parameter has the same name as the member and has been moved from by the time state is set,
// hence this->package. Members are initialised in declaration order, so package must stay declared
// before state and configuration.
InstalledModule::InstalledModule(ModulePackage package)
    : package(std::move(package)), state(this->package.initialState),
      configuration(this->package.defaultSettings()) {}

InstalledModule::InstalledModule(ModulePackage package, ModuleTextMap state, ModuleTextMap configuration,
                                 bool enabled, std::set<std::string> hiddenDisplayIDs, bool compactActivity)
    : package(std::move(package)), state(std::move(state)), configuration(std::move(configuration)),
      enabled(enabled), hiddenDisplayIDs(std::move(hiddenDisplayIDs)), compactActivity(compactActivity) {}

// The set lists exceptions: a display it does not name shows the module, and an empty set shows it
// everywhere. A disabled module is hidden on every display, whatever the set holds.
bool InstalledModule::isVisible(std::string_view displayID) const {
    return enabled && hiddenDisplayIDs.find(std::string(displayID)) == hiddenDisplayIDs.end();
}

InstalledModule InstalledModule::fromJson(const json::Value& v) {
    // Field by field, so the first missing key in the record's order is the one named.
    json::ObjectReader r(v);
    // Starts from the default constructor, so nothing is filled in from the package: state and
    // configuration must be present in the JSON.
    InstalledModule m;
    m.package = r.required<ModulePackage>("package");
    m.state = r.required<ModuleTextMap>("state");
    m.configuration = r.required<ModuleTextMap>("configuration");
    m.enabled = r.required<bool>("enabled");
    m.hiddenDisplayIDs = r.required<std::set<std::string>>("hiddenDisplayIDs");
    m.compactActivity = r.required<bool>("compactActivity");
    return m;
}

json::Value InstalledModule::toJson() const {
    json::Value o = json::object();
    o["package"] = package.toJson();
    o["state"] = json::encode(state);
    o["configuration"] = json::encode(configuration);
    o["enabled"] = enabled;
    o["hiddenDisplayIDs"] = json::encode(hiddenDisplayIDs);
    o["compactActivity"] = compactActivity;
    return o;
}

ModuleFeedEvent ModuleFeedEvent::fromJson(const json::Value& v) {
    json::ObjectReader r(v);
    ModuleFeedEvent e;
    e.feedID = r.required<std::string>("feedID");
    // Taken as a plain string and not parsed here, so malformed content inside it goes unnoticed
    // at this step.
    e.json = r.required<std::string>("json");
    return e;
}

json::Value ModuleFeedEvent::toJson() const {
    json::Value o = json::object();
    o["feedID"] = feedID;
    o["json"] = json;
    return o;
}

ModuleRequest ModuleRequest::fromJson(const json::Value& v) {
    json::ObjectReader r(v);
    ModuleRequest request;
    request.package = r.required<ModulePackage>("package");
    request.state = r.required<ModuleTextMap>("state");
    request.configuration = r.required<ModuleTextMap>("configuration");
    request.action = r.optional<std::string>("action");
    request.event = r.optional<ModuleFeedEvent>("event");
    return request;
}

json::Value ModuleRequest::toJson() const {
    json::Value o = json::object();
    o["package"] = package.toJson();
    o["state"] = json::encode(state);
    o["configuration"] = json::encode(configuration);
    json::setOptional(o, "action", action);
    json::setOptional(o, "event", event);
    return o;
}

ModuleResponse ModuleResponse::fromJson(const json::Value& v) {
    json::ObjectReader r(v);
    ModuleResponse response;
    response.state = r.optional<ModuleTextMap>("state");
    response.error = r.optional<std::string>("error");
    return response;
}

json::Value ModuleResponse::toJson() const {
    json::Value o = json::object();
    json::setOptional(o, "state", state);
    json::setOptional(o, "error", error);
    return o;
}

} // namespace zand
