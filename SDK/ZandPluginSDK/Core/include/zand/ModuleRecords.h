#pragma once

// What carries a script module between the parts of the system: the module store's
// entry for one installed package, and the request and answer of one run of the
// runner program (with the feed event a request may carry).

#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "zand/Json.h"
#include "zand/ModulePackage.h"

namespace zand {

struct InstalledModule {
    ModulePackage package;
    ModuleTextMap state;
    ModuleTextMap configuration;
    bool enabled = true;
    std::set<std::string> hiddenDisplayIDs; // written as a list; repeats collapse when read
    bool compactActivity = false;

    InstalledModule() = default;
    // A new entry for a package that passed validation: its initial state, its
    // default settings, enabled, hidden nowhere, no compact activity.
    explicit InstalledModule(ModulePackage package);
    InstalledModule(ModulePackage package, ModuleTextMap state, ModuleTextMap configuration, bool enabled,
                    std::set<std::string> hiddenDisplayIDs, bool compactActivity);

    // An installed module is known by its package's id.
    [[nodiscard]] const std::string& id() const { return package.id; }

    // A disabled module is visible nowhere.
    [[nodiscard]] bool isVisible(std::string_view displayID) const;

    friend bool operator==(const InstalledModule&, const InstalledModule&) = default;

    static InstalledModule fromJson(const json::Value& v);
    [[nodiscard]] json::Value toJson() const;
};

struct ModuleFeedEvent {
    std::string feedID;
    std::string json; // the payload as raw JSON text, handed to the script unchanged

    friend bool operator==(const ModuleFeedEvent&, const ModuleFeedEvent&) = default;

    static ModuleFeedEvent fromJson(const json::Value& v);
    [[nodiscard]] json::Value toJson() const;
};

struct ModuleRequest {
    ModulePackage package;
    ModuleTextMap state;
    ModuleTextMap configuration;
    std::optional<std::string> action; // absent for a run that no action started
    std::optional<ModuleFeedEvent> event;

    ModuleRequest() = default;
    ModuleRequest(ModulePackage package, ModuleTextMap state, ModuleTextMap configuration,
                  std::optional<std::string> action = std::nullopt,
                  std::optional<ModuleFeedEvent> event = std::nullopt)
        : package(std::move(package)), state(std::move(state)), configuration(std::move(configuration)),
          action(std::move(action)), event(std::move(event)) {}

    friend bool operator==(const ModuleRequest&, const ModuleRequest&) = default;

    static ModuleRequest fromJson(const json::Value& v);
    [[nodiscard]] json::Value toJson() const;
};

// The runner sets exactly one of the two; what an answer means is the reader's
// decision (an error wins, neither is a failure, a state is checked first).
struct ModuleResponse {
    std::optional<ModuleTextMap> state;
    std::optional<std::string> error;

    explicit ModuleResponse(std::optional<ModuleTextMap> state = std::nullopt,
                            std::optional<std::string> error = std::nullopt)
        : state(std::move(state)), error(std::move(error)) {}

    friend bool operator==(const ModuleResponse&, const ModuleResponse&) = default;

    static ModuleResponse fromJson(const json::Value& v);
    [[nodiscard]] json::Value toJson() const;
};

} // namespace zand
