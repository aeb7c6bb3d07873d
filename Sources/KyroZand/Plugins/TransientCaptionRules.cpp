/*
 * Pure decisions for the floating caption, computed from the arguments alone: its time on screen,
 * its rectangle and its screen.
 */
#include "Plugins/TransientCaptionRules.h"

#include <algorithm>

namespace kyrozand::caption_rules {

std::chrono::milliseconds lifetime(zand::PluginTransientCaption::Phase phase) {
    using Phase = zand::PluginTransientCaption::Phase;
    switch (phase) {
    case Phase::active:
        return std::chrono::seconds(4);
    case Phase::result:
        return std::chrono::seconds(5);
    case Phase::dismiss:
        break;
    }
    return std::chrono::milliseconds(0);
}

// An area 1920 wide at x 0 gives a 500 wide card at 960 - 250 = 710; one 400 wide gives 376 at x
// 12. Below 24 the width stops at 0 instead of going negative.
Area frame(Area available) {
    const int w = std::max(0, std::min(available.width - 24, width));
    return {available.x + available.width / 2 - w / 2, available.y + 8, w, height};
}

std::optional<std::size_t> chooseScreen(const std::vector<Screen>& screens,
                                        std::optional<std::uint32_t> number) {
    if (screens.empty())
        return std::nullopt;
    const auto first = [&](auto&& test) -> std::optional<std::size_t> {
        const auto it = std::find_if(screens.begin(), screens.end(), test);
        if (it == screens.end())
            return std::nullopt;
        return static_cast<std::size_t>(it - screens.begin());
    };
    // A number that no screen carries is no failure: the choice falls through to the pointer, then
    // the primary screen.
    if (number)
        if (auto found = first([&](const Screen& s) { return s.number == number; }))
            return found;
    if (auto found = first([](const Screen& s) { return s.underPointer; }))
        return found;
    if (auto found = first([](const Screen& s) { return s.primary; }))
        return found;
    return 0;
}

} // namespace kyrozand::caption_rules
