#pragma once

// A short floating caption that a plugin asks the host to show for a moment: while it
// works on something (active), when it is done (result), or to take it down (dismiss).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "zand/Json.h"

namespace zand {

// JSON `phase` is spelled "active", "result" or "dismiss".
struct PluginTransientCaption {
    enum class Phase { active, result, dismiss };

    static constexpr std::size_t maximumTitleCharacters = 80;
    static constexpr std::size_t maximumTextBytes = 1200;
    static constexpr std::size_t maximumDetailCharacters = 160;
    static constexpr std::size_t maximumSymbolCharacters = 50;

    Phase phase = Phase::active;
    std::string title; // not empty unless dismissing
    std::string text;
    std::string detail;
    std::string symbol; // a system symbol name drawn beside the title; may be empty
    // The display number that keys the notch panels; never 0. Absent lets the host choose.
    std::optional<std::uint32_t> displayNumber;

    PluginTransientCaption() = default;
    PluginTransientCaption(Phase phase, std::string title, std::string text, std::string detail,
                           std::string symbol, std::optional<std::uint32_t> displayNumber)
        : phase(phase), title(std::move(title)), text(std::move(text)), detail(std::move(detail)),
          symbol(std::move(symbol)), displayNumber(displayNumber) {}

    // "Invalid transient caption."
    void validate() const;

    [[nodiscard]] static std::optional<Phase> phaseFromRawValue(std::string_view text);

    // Texts compare under canonical equivalence.
    friend bool operator==(const PluginTransientCaption& a, const PluginTransientCaption& b);

    static PluginTransientCaption fromJson(const json::Value& v);
    [[nodiscard]] json::Value toJson() const;
};

[[nodiscard]] const char* rawValue(PluginTransientCaption::Phase phase);

namespace json {

template <> struct Codec<PluginTransientCaption::Phase> {
    static PluginTransientCaption::Phase decode(const Value& v);
    static Value encode(PluginTransientCaption::Phase p) { return rawValue(p); }
};

} // namespace json
} // namespace zand
