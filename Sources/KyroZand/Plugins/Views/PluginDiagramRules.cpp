/*
 * Stateless arithmetic and text slicing that place a diagram's canvas and split a colour text.
 */
#include "Plugins/Views/PluginDiagramRules.h"

#include <algorithm>
#include <cctype>

namespace kyrozand::diagram_rules {

// The negated tests turn away NaN too; the zero scale returned makes paint() draw nothing.
Fit fit(double availableWidth, double availableHeight, double canvasWidth, double canvasHeight) {
    // Validation keeps canvases at 100 units or more; a zero canvas draws nothing.
    if (!(canvasWidth > 0) || !(canvasHeight > 0))
        return {};
    const double scale = std::min(availableWidth / canvasWidth, availableHeight / canvasHeight);
    // A 200 by 100 space and a 100 by 100 canvas give scale 1, dx 50, dy 0.
    return {scale, (availableWidth - scale * canvasWidth) / 2, (availableHeight - scale * canvasHeight) / 2};
}

double opacity(std::string_view colorText) {
    if (colorText.size() != 9)
        return 1;
    int byte = 0;
    for (const char c : colorText.substr(7)) {
        const auto u = static_cast<unsigned char>(c);
        if (!std::isxdigit(u))
            return 1;
        byte = byte * 16 + (std::isdigit(u) ? u - '0' : std::tolower(u) - 'a' + 10);
    }
    // "#FF000080" ends in 80, which is 128, so about 0.5.
    return byte / 255.0;
}

std::string_view colorPart(std::string_view colorText) {
    return colorText.substr(0, std::min<std::size_t>(colorText.size(), 7));
}

} // namespace kyrozand::diagram_rules
