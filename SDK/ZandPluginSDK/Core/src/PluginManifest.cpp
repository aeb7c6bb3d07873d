/*
 * Checks a plugin's manifest and converts it to and from JSON. validate gives the icon, launch
 * mode and interface version their own errors, then folds the other rules into one general error.
 * fromJson fills the fields without checking limits, so validate has to be called separately.
 */
#include "zand/PluginManifest.h"

#include "RecordEquality.h"
#include "zand/Identifiers.h"
#include "zand/ModuleProblem.h"
#include "zand/Text.h"

namespace zand {

void PluginManifest::validate() const {
    if (icon)
        icon->validate();
    // An absent launch mode is accepted; a present one must equal the single supported value.
    if (launchMode && *launchMode != applicationLaunchMode)
        throw ModuleProblem("Unsupported plugin launch mode.");
    // Tested before the general rules, so a manifest for another interface version gets this
    // specific message even if its other fields fail too.
    if (apiVersion != 1)
        throw ModuleProblem("This plugin requires a different plugin interface version.");

    // The name must not be empty, whereas the summary may be.
    bool ok = identifiers::isNamespacedIdentifier(id) && !name.empty() &&
              text::hasAtMostCharacters(name, maximumNameCharacters) &&
              text::hasAtMostCharacters(summary, maximumSummaryCharacters) &&
              identifiers::isThreePartVersion(version) && capabilities.size() <= maximumCapabilities;
    // Since ok is tested first, no capability text is examined after a failure, including a list
    // that is already too long. An empty list passes.
    for (const auto& capability : capabilities)
        ok = ok && !capability.empty() && text::hasAtMostCharacters(capability, maximumCapabilityCharacters);
    if (!ok)
        throw ModuleProblem("Invalid plugin manifest.");
}

bool operator==(const PluginManifest& a, const PluginManifest& b) {
    return text::canonicallyEqual(a.id, b.id) && text::canonicallyEqual(a.name, b.name) &&
           text::canonicallyEqual(a.version, b.version) && a.apiVersion == b.apiVersion &&
           text::canonicallyEqual(a.summary, b.summary) &&
           detail::sameTexts(a.capabilities, b.capabilities) &&
           detail::sameText(a.launchMode, b.launchMode) && a.icon == b.icon;
}

PluginManifest PluginManifest::fromJson(const json::Value& v) {
    json::ObjectReader r(v);
    PluginManifest m;
    m.id = r.required<std::string>("id");
    m.name = r.required<std::string>("name");
    m.version = r.required<std::string>("version");
    // Any version that fits 64 bits decodes here, so 2 gets as far as validate and its message
    // about the version.
    m.apiVersion = r.required<std::int64_t>("apiVersion");
    m.summary = r.required<std::string>("summary");
    m.capabilities = r.required<std::vector<std::string>>("capabilities");
    m.launchMode = r.optional<std::string>("launchMode");
    m.icon = r.optional<PluginIcon>("icon");
    return m;
}

json::Value PluginManifest::toJson() const {
    json::Value o = json::object();
    o["id"] = id;
    o["name"] = name;
    o["version"] = version;
    o["apiVersion"] = apiVersion;
    o["summary"] = summary;
    o["capabilities"] = json::encode(capabilities);
    json::setOptional(o, "launchMode", launchMode);
    json::setOptional(o, "icon", icon);
    return o;
}

} // namespace zand
