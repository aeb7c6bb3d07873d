#include "zand/ModuleRecords.h"

namespace zand {

InstalledModule::InstalledModule(ModulePackage package)
    : package(std::move(package)), state(this->package.initialState),
      configuration(this->package.defaultSettings()) {}

InstalledModule::InstalledModule(ModulePackage package, ModuleTextMap state, ModuleTextMap configuration,
                                 bool enabled, std::set<std::string> hiddenDisplayIDs, bool compactActivity)
    : package(std::move(package)), state(std::move(state)), configuration(std::move(configuration)),
      enabled(enabled), hiddenDisplayIDs(std::move(hiddenDisplayIDs)), compactActivity(compactActivity) {}

bool InstalledModule::isVisible(std::string_view displayID) const {
    return enabled && hiddenDisplayIDs.find(std::string(displayID)) == hiddenDisplayIDs.end();
}

InstalledModule InstalledModule::fromJson(const json::Value& v) {
    json::ObjectReader r(v);
    return InstalledModule(r.required<ModulePackage>("package"), r.required<ModuleTextMap>("state"),
                           r.required<ModuleTextMap>("configuration"), r.required<bool>("enabled"),
                           r.required<std::set<std::string>>("hiddenDisplayIDs"),
                           r.required<bool>("compactActivity"));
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
    return ModuleFeedEvent{r.required<std::string>("feedID"), r.required<std::string>("json")};
}

json::Value ModuleFeedEvent::toJson() const {
    json::Value o = json::object();
    o["feedID"] = feedID;
    o["json"] = json;
    return o;
}

ModuleRequest ModuleRequest::fromJson(const json::Value& v) {
    json::ObjectReader r(v);
    return ModuleRequest{r.required<ModulePackage>("package"), r.required<ModuleTextMap>("state"),
                         r.required<ModuleTextMap>("configuration"), r.optional<std::string>("action"),
                         r.optional<ModuleFeedEvent>("event")};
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
    return ModuleResponse{r.optional<ModuleTextMap>("state"), r.optional<std::string>("error")};
}

json::Value ModuleResponse::toJson() const {
    json::Value o = json::object();
    json::setOptional(o, "state", state);
    json::setOptional(o, "error", error);
    return o;
}

} // namespace zand
