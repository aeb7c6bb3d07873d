#pragma once

// The plugin index's two records: one installed plugin (identified by its manifest
// id) and one retained earlier copy of it (identified by its folder).

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "zand/Json.h"
#include "zand/PluginManifest.h"

namespace kyrozand {

struct NativePluginVersion {
    zand::PluginManifest manifest;
    std::string folder; // a UUID string naming the folder that holds the copy
    std::string fingerprint;
    zand::Date savedAt; // when the copy stopped being current

    friend bool operator==(const NativePluginVersion&, const NativePluginVersion&) = default;

    static NativePluginVersion fromJson(const zand::json::Value& v);
    [[nodiscard]] zand::json::Value toJson() const;
};

struct NativePluginRecord {
    zand::PluginManifest manifest;
    std::string folder;
    std::string fingerprint;
    bool enabled = true;
    std::set<std::string> hiddenDisplayIDs; // display UUID strings
    bool compactActivity = false;
    // Newest first; absent in a record never updated, and then the same as empty.
    std::optional<std::vector<NativePluginVersion>> previousVersions;

    [[nodiscard]] const std::string& id() const { return manifest.id; }
    [[nodiscard]] std::vector<NativePluginVersion> versions() const {
        return previousVersions.value_or(std::vector<NativePluginVersion>{});
    }

    friend bool operator==(const NativePluginRecord&, const NativePluginRecord&) = default;

    static NativePluginRecord fromJson(const zand::json::Value& v);
    [[nodiscard]] zand::json::Value toJson() const;
};

} // namespace kyrozand
