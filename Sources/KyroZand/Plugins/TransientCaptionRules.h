#pragma once

// The decisions of the floating caption apart from its window: how long a caption
// stays, where its card sits, and on which screen.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "zand/PluginTransientCaption.h"

namespace kyrozand::caption_rules {

inline constexpr int width = 500;
inline constexpr int height = 142;

// 4 s while work is in progress, 5 s for a result; a dismiss has no time.
[[nodiscard]] std::chrono::milliseconds lifetime(zand::PluginTransientCaption::Phase phase);

// A rectangle with its origin at the top left, y down.
struct Area {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    friend bool operator==(const Area&, const Area&) = default;
};

// The card in a screen's available area: at most 500 wide and 12 short of the area on
// each side, 142 high, centred, 8 below the area's top.
[[nodiscard]] Area frame(Area available);

struct Screen {
    std::optional<std::uint32_t> number; // its RandR output id
    bool underPointer = false;
    bool primary = false;
};

// The screen whose number is the caption's, else the one under the pointer, else the
// primary one, else the first; nothing without screens.
[[nodiscard]] std::optional<std::size_t> chooseScreen(const std::vector<Screen>& screens,
                                                      std::optional<std::uint32_t> number);

} // namespace kyrozand::caption_rules
