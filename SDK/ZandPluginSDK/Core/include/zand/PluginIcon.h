#pragma once

// The small declarative icon a plugin ships in its manifest: a symbol name, a tint
// and an optional badge symbol. It carries no image data; the host draws every such
// icon with one standard tile, so all of them share one look.

#include <cstddef>
#include <optional>
#include <string>

#include "zand/Json.h"

namespace zand {

struct PluginIcon {
    static constexpr std::size_t maximumNameCharacters = 80;

    std::string symbol; // lower-case symbol name with dots ("square.stack.3d.up.fill")
    std::string color;  // RRGGBB, six hexadecimal digits without "#"
    std::optional<std::string> badge;

    PluginIcon() = default;
    PluginIcon(std::string symbol, std::string color, std::optional<std::string> badge = std::nullopt)
        : symbol(std::move(symbol)), color(std::move(color)), badge(std::move(badge)) {}

    // "Invalid module icon. Use a symbol name of lower-case letters and digits joined by
    // dots (music.note) and a six-digit RGB color without #."
    void validate() const;

    // Texts compare under canonical equivalence.
    friend bool operator==(const PluginIcon& a, const PluginIcon& b);

    static PluginIcon fromJson(const json::Value& v);
    [[nodiscard]] json::Value toJson() const;
};

} // namespace zand
