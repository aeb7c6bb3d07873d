#pragma once

// How the settings panes write numbers for people and read the numbers people type.

#include <QString>

#include <optional>

namespace kyrozand::SettingsText {

// The hover delay in seconds with one decimal and "s": 0.1 gives "0.1s".
[[nodiscard]] QString hoverDelay(double seconds);
// An opacity of 0…1 as a whole percentage, halves away from zero: 0.125 gives "13%".
[[nodiscard]] QString percent(double value);
// A size as whole points, halves away from zero: 760.5 gives "761".
[[nodiscard]] QString wholeNumber(double value);
// A number typed into a size field: blanks and line breaks around it are ignored, the
// rest must be a decimal number in full (sign, digits, fraction, exponent), and finite.
// Then it is rounded to a whole number, halves away from zero, and clamped to
// `lowest`…`highest`. Anything else gives none.
[[nodiscard]] std::optional<double> readDimension(const QString& text, double lowest, double highest);

} // namespace kyrozand::SettingsText
