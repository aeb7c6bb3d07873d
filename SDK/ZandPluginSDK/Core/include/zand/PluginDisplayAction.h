#pragma once

// One button a plugin offers on its dashboard: at the top of its card, on a control
// card, on a collection, one of its rows or one of its calendar days.

#include <optional>
#include <string>

#include "zand/Json.h"

namespace zand {

// JSON: {id, label, enabled, symbol?, confirmation?}. `id` is a key,
// ^[A-Za-z][A-Za-z0-9_]{0,63}$ (so "open_m1", never "open-m1"), `label` 1 to 80
// characters, `symbol` at most 80, `confirmation` at most 400. Every action of one
// snapshot shares one name space: actions with one id must be equal. See SDK/README.md.
struct PluginAction {
    std::string id;
    std::string label;
    bool enabled = false;
    std::optional<std::string> symbol;
    // When present the views ask the user with this sentence before the action is sent.
    std::optional<std::string> confirmation;

    PluginAction() = default;
    PluginAction(std::string id, std::string label, bool enabled,
                 std::optional<std::string> symbol = std::nullopt,
                 std::optional<std::string> confirmation = std::nullopt)
        : id(std::move(id)), label(std::move(label)), enabled(enabled), symbol(std::move(symbol)),
          confirmation(std::move(confirmation)) {}

    // Every field, texts under canonical equivalence.
    friend bool operator==(const PluginAction& a, const PluginAction& b);

    static PluginAction fromJson(const json::Value& v);
    [[nodiscard]] json::Value toJson() const;
};

} // namespace zand
