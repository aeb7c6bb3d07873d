#pragma once

// A script module as the user installs it from a ".kyrozandmodule" file: identity,
// settings, actions, the card and page components, an optional activity template,
// at most one data feed, the initial state and the script. Both programs decode and
// validate packages with this code, so a package the store accepts is one the
// runner accepts too.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zand/Json.h"

namespace zand {

// State and configuration: plain text values under key-rule keys.
using ModuleTextMap = std::map<std::string, std::string>;

struct ModuleSetting {
    std::string id;
    std::string label;
    std::string defaultValue;

    friend bool operator==(const ModuleSetting&, const ModuleSetting&) = default;

    static ModuleSetting fromJson(const json::Value& v);
    [[nodiscard]] json::Value toJson() const;
};

struct ModuleAction {
    std::string id;
    std::string label;

    friend bool operator==(const ModuleAction&, const ModuleAction&) = default;

    static ModuleAction fromJson(const json::Value& v);
    [[nodiscard]] json::Value toJson() const;
};

struct ModuleFeed {
    std::string id;
    std::string label;

    friend bool operator==(const ModuleFeed&, const ModuleFeed&) = default;

    static ModuleFeed fromJson(const json::Value& v);
    [[nodiscard]] json::Value toJson() const;
};

struct ModuleComponent {
    enum class Kind { text, heading, badge, progress, button };

    std::string id;
    Kind kind = Kind::text;
    std::string text;
    std::optional<std::string> valueKey; // the state entry a progress bar reads
    std::optional<std::string> action;   // the action a button runs

    friend bool operator==(const ModuleComponent&, const ModuleComponent&) = default;

    static ModuleComponent fromJson(const json::Value& v);
    [[nodiscard]] json::Value toJson() const;
};

[[nodiscard]] const char* kindName(ModuleComponent::Kind kind);

struct ModulePackage {
    static constexpr std::size_t maximumBytes = 262'144;
    static constexpr std::size_t maximumScriptBytes = 131'072;
    static constexpr std::size_t maximumStateEntries = 64;
    static constexpr std::size_t maximumStateValueBytes = 2'048;
    static constexpr std::size_t maximumStateJsonBytes = 32'768;
    static constexpr std::size_t maximumFilledTextCharacters = 2'048;
    static constexpr const char* mqttReadPermission = "local.mqtt.read";

    std::int64_t schemaVersion = 1;
    std::int64_t hostAPIVersion = 1;
    std::string id;
    std::string name;
    std::string version;
    std::string author;
    std::string summary;
    std::vector<std::string> permissions;
    ModuleTextMap initialState;
    std::vector<ModuleSetting> settings;
    std::vector<ModuleAction> actions;
    std::vector<ModuleComponent> card;
    std::vector<ModuleComponent> page;
    std::optional<std::string> activity;
    std::optional<std::vector<ModuleFeed>> feeds; // absent and empty mean the same
    std::string script;

    friend bool operator==(const ModulePackage&, const ModulePackage&) = default;

    // Size check first (the contents of oversized data are never parsed), then the
    // JSON form, then `validate()`. Throws `ModuleProblem`.
    [[nodiscard]] static ModulePackage decode(std::string_view data);

    // Every rule in a fixed order; the first that fails throws its sentence.
    void validate() const;

    // The rules shared by the initial state, every returned state and the
    // configuration: one sentence for all of them.
    static void validateState(const ModuleTextMap& state);

    // Fills "{name}" placeholders from the state, then the configuration, else "—",
    // and keeps the first 2,048 characters. Never fails.
    [[nodiscard]] static std::string text(std::string_view templ, const ModuleTextMap& state,
                                          const ModuleTextMap& configuration);

    // Each setting's id with its default value. Meaningful for validated packages only.
    [[nodiscard]] ModuleTextMap defaultSettings() const;

    [[nodiscard]] static bool validKey(std::string_view key);

    static ModulePackage fromJson(const json::Value& v);
    [[nodiscard]] json::Value toJson() const;
};

} // namespace zand
