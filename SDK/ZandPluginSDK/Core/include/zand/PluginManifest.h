#pragma once

// The manifest every native plugin bundle carries ("Contents/Resources/ZandPlugin.json"):
// who the plugin is, which interface version it speaks, what it declares it can do
// and how the host starts it. The host validates it before installing or launching a
// plugin and again whenever it loads it back from its index.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "zand/Json.h"
#include "zand/PluginIcon.h"

namespace zand {

struct PluginManifest {
    static constexpr std::size_t maximumBytes = 8192; // the bundle file
    static constexpr std::size_t maximumNameCharacters = 80;
    static constexpr std::size_t maximumSummaryCharacters = 500;
    static constexpr std::size_t maximumCapabilities = 12;
    static constexpr std::size_t maximumCapabilityCharacters = 160;
    // Without a launch mode the host runs the executable as a child process speaking
    // over standard input and output; "application" opens the bundle as an
    // application that connects back over loopback TCP.
    static constexpr const char* applicationLaunchMode = "application";

    std::string id;
    std::string name;
    std::string version;
    std::int64_t apiVersion = 0;
    std::string summary;
    std::vector<std::string> capabilities;
    std::optional<std::string> launchMode;
    std::optional<PluginIcon> icon;

    // The icon's sentence, "Unsupported plugin launch mode.", "This plugin requires a
    // different plugin interface version." or "Invalid plugin manifest.", in that order.
    void validate() const;

    // Texts compare under canonical equivalence.
    friend bool operator==(const PluginManifest& a, const PluginManifest& b);

    static PluginManifest fromJson(const json::Value& v);
    [[nodiscard]] json::Value toJson() const;
};

} // namespace zand
