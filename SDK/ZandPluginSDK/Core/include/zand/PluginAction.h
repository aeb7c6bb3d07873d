#pragma once

// The action model of the action bus: where an action or channel lives, what an
// action and a channel declare, everything one participant offers, and one row of
// the catalog. The router binds grants to the sorted-key JSON of a catalog entry and
// compares definitions field by field before a reviewed run, so keys, the omission of
// absent fields and exact equality are part of the contract.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zand/Json.h"
#include "zand/PluginValue.h"

namespace zand {

struct PluginActionAddress {
    std::string plugin; // the providing participant's id
    std::string name;   // the action's or channel's id within it

    PluginActionAddress() = default;
    PluginActionAddress(std::string plugin, std::string name)
        : plugin(std::move(plugin)), name(std::move(name)) {}

    // "plugin/name": one text that names the address.
    [[nodiscard]] std::string key() const { return plugin + "/" + name; }

    // "Invalid action address."
    void validate() const;

    friend bool operator==(const PluginActionAddress&, const PluginActionAddress&) = default;

    static PluginActionAddress fromJson(const json::Value& v);
    [[nodiscard]] json::Value toJson() const;
};

// JSON: {id, title, input, output, effect, cancellable, timeoutSeconds,
// completionTimeoutSeconds?}; `id` is a key (`identifiers::isKey`, letters, digits and
// "_"), `effect` is spelled "readOnly", "localChange" or "externalChange".
struct PluginRegisteredAction {
    // What running the action changes; anything but readOnly waits for review.
    enum class Effect { readOnly, localChange, externalChange };

    static constexpr double minimumTimeoutSeconds = 1;
    static constexpr double maximumTimeoutSeconds = 300;
    static constexpr double maximumCompletionTimeoutSeconds = 86400;
    static constexpr std::size_t maximumTitleCharacters = 80;

    std::string id;
    std::string title;
    PluginValueSchema input;
    PluginValueSchema output;
    Effect effect = Effect::readOnly;
    bool cancellable = false;
    double timeoutSeconds = 0;
    std::optional<double> completionTimeoutSeconds;

    PluginRegisteredAction() = default;
    PluginRegisteredAction(std::string id, std::string title, PluginValueSchema input,
                           PluginValueSchema output, Effect effect, bool cancellable, double timeoutSeconds,
                           std::optional<double> completionTimeoutSeconds = std::nullopt)
        : id(std::move(id)), title(std::move(title)), input(std::move(input)), output(std::move(output)),
          effect(effect), cancellable(cancellable), timeoutSeconds(timeoutSeconds),
          completionTimeoutSeconds(completionTimeoutSeconds) {}

    // "Invalid registered action.", "Invalid completion limit.", then the schemas'.
    void validate() const;

    [[nodiscard]] static std::optional<Effect> effectFromRawValue(std::string_view text);

    friend bool operator==(const PluginRegisteredAction&, const PluginRegisteredAction&) = default;

    static PluginRegisteredAction fromJson(const json::Value& v);
    [[nodiscard]] json::Value toJson() const;
};

[[nodiscard]] const char* rawValue(PluginRegisteredAction::Effect effect);

struct PluginChannel {
    // event: one-off values; state: values describe a current state (and are retained).
    enum class Kind { event, state };

    static constexpr std::size_t maximumTitleCharacters = 80;

    std::string id;
    std::string title;
    Kind kind = Kind::event;
    PluginValueSchema schema;

    PluginChannel() = default;
    PluginChannel(std::string id, std::string title, Kind kind, PluginValueSchema schema)
        : id(std::move(id)), title(std::move(title)), kind(kind), schema(std::move(schema)) {}

    // "Invalid channel.", then the schema's.
    void validate() const;

    [[nodiscard]] static std::optional<Kind> kindFromRawValue(std::string_view text);

    friend bool operator==(const PluginChannel&, const PluginChannel&) = default;

    static PluginChannel fromJson(const json::Value& v);
    [[nodiscard]] json::Value toJson() const;
};

[[nodiscard]] const char* rawValue(PluginChannel::Kind kind);

struct PluginRegistration {
    static constexpr std::size_t maximumActions = 32;
    static constexpr std::size_t maximumChannels = 32;

    std::vector<PluginRegisteredAction> actions;
    std::vector<PluginChannel> channels;

    PluginRegistration() = default;
    PluginRegistration(std::vector<PluginRegisteredAction> actions, std::vector<PluginChannel> channels)
        : actions(std::move(actions)), channels(std::move(channels)) {}

    // "Duplicate or excessive registration." before any single action or channel is
    // looked at, then each action's and each channel's own sentence.
    void validate() const;

    friend bool operator==(const PluginRegistration&, const PluginRegistration&) = default;

    static PluginRegistration fromJson(const json::Value& v);
    [[nodiscard]] json::Value toJson() const;
};

// One row of the catalog. The record accepts any combination of action and channel;
// the catalog accumulator is the one that insists on exactly one.
struct PluginCatalogEntry {
    PluginActionAddress address;
    std::optional<PluginRegisteredAction> action;
    std::optional<PluginChannel> channel;

    PluginCatalogEntry() = default;
    PluginCatalogEntry(PluginActionAddress address,
                       std::optional<PluginRegisteredAction> action = std::nullopt,
                       std::optional<PluginChannel> channel = std::nullopt)
        : address(std::move(address)), action(std::move(action)), channel(std::move(channel)) {}

    friend bool operator==(const PluginCatalogEntry&, const PluginCatalogEntry&) = default;

    static PluginCatalogEntry fromJson(const json::Value& v);
    [[nodiscard]] json::Value toJson() const;
};

namespace json {

template <> struct Codec<PluginRegisteredAction::Effect> {
    static PluginRegisteredAction::Effect decode(const Value& v);
    static Value encode(PluginRegisteredAction::Effect e) { return rawValue(e); }
};

template <> struct Codec<PluginChannel::Kind> {
    static PluginChannel::Kind decode(const Value& v);
    static Value encode(PluginChannel::Kind k) { return rawValue(k); }
};

} // namespace json
} // namespace zand

template <> struct std::hash<zand::PluginActionAddress> {
    std::size_t operator()(const zand::PluginActionAddress& a) const noexcept {
        const std::size_t h = std::hash<std::string>{}(a.plugin);
        return h ^ (std::hash<std::string>{}(a.name) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2));
    }
};
