/*
 * Converts the plugin index's two records to JSON and back, each field under its own key. The keys
 * are the stored format: a key renamed in a `toJson` must be renamed in its `fromJson` too, and an
 * index saved before would still carry the old one.
 */
#include "Plugins/NativePluginRecord.h"

namespace kyrozand {

using zand::json::ObjectReader;
using zand::json::Value;

NativePluginVersion NativePluginVersion::fromJson(const Value& v) {
    ObjectReader r(v);
    NativePluginVersion version;
    version.manifest = r.required<zand::PluginManifest>("manifest");
    version.folder = r.required<std::string>("folder");
    version.fingerprint = r.required<std::string>("fingerprint");
    version.savedAt = r.required<zand::Date>("savedAt");
    return version;
}

Value NativePluginVersion::toJson() const {
    Value o = zand::json::object();
    o["manifest"] = manifest.toJson();
    o["folder"] = folder;
    o["fingerprint"] = fingerprint;
    o["savedAt"] = zand::json::encode(savedAt);
    return o;
}

// The struct's own defaults do not fill in here: `enabled` and `compactActivity` are asked for as
// required, like the manifest.
NativePluginRecord NativePluginRecord::fromJson(const Value& v) {
    ObjectReader r(v);
    NativePluginRecord record;
    record.manifest = r.required<zand::PluginManifest>("manifest");
    record.folder = r.required<std::string>("folder");
    record.fingerprint = r.required<std::string>("fingerprint");
    record.enabled = r.required<bool>("enabled");
    record.hiddenDisplayIDs = r.required<std::set<std::string>>("hiddenDisplayIDs");
    record.compactActivity = r.required<bool>("compactActivity");
    record.previousVersions = r.optional<std::vector<NativePluginVersion>>("previousVersions");
    return record;
}

Value NativePluginRecord::toJson() const {
    Value o = zand::json::object();
    o["manifest"] = manifest.toJson();
    o["folder"] = folder;
    o["fingerprint"] = fingerprint;
    o["enabled"] = enabled;
    o["hiddenDisplayIDs"] = zand::json::encode(hiddenDisplayIDs);
    o["compactActivity"] = compactActivity;
    // The history stays an optional on both ways: `versions()` treats an absent and an empty one
    // alike, but the defaulted comparison tells them apart.
    zand::json::setOptional(o, "previousVersions", previousVersions);
    return o;
}

} // namespace kyrozand
