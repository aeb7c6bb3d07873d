#pragma once

// The decisions of the diagram view apart from its drawing: where the canvas sits in
// the space it is given and how opaque a colour text is.

#include <string>
#include <string_view>

namespace kyrozand::diagram_rules {

// The canvas scaled by `scale` and moved by (`dx`, `dy`): the largest scale at which
// the whole canvas fits, centred on the axis with room to spare.
struct Fit {
    double scale = 0;
    double dx = 0;
    double dy = 0;
};

[[nodiscard]] Fit fit(double availableWidth, double availableHeight, double canvasWidth, double canvasHeight);

// A text of exactly nine characters carries its opacity in its last two: a byte out
// of 255. Any other text, or two characters that are not a hexadecimal byte, is opaque.
[[nodiscard]] double opacity(std::string_view colorText);

// The part of a colour text that names the colour: its first seven characters.
[[nodiscard]] std::string_view colorPart(std::string_view colorText);

} // namespace kyrozand::diagram_rules
