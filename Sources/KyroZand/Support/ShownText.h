#pragma once

// Texts of modules and plugins on their way to the screen. The package rules count
// grapheme clusters, so one "character" can be hundreds of kilobytes of combining
// marks, and laying that out costs seconds of the main thread; and a text can carry
// bidirectional controls that reorder what is shown around it. Every such text passes
// here before any layout or eliding.

#include <QString>

#include <string_view>

namespace kyrozand::ShownText {

// Bytes of UTF-8 that a text shown in one line or a few lines keeps at most.
inline constexpr qsizetype byteBudget = 4096;

// The text cut to `byteBudget` bytes of UTF-8 at a grapheme boundary (inside the
// first grapheme when that alone is larger), with at most 30 combining marks in a
// row, and put in a bidirectional isolate of its own, so that its direction neither
// leaks into nor takes from the text around it.
[[nodiscard]] QString outside(std::string_view utf8);
[[nodiscard]] QString outside(const QString& text);

// The same, for a review before installing: the direction controls inside are shown
// as their code points ("<U+202E>") instead of being obeyed.
[[nodiscard]] QString forReview(std::string_view utf8);

// The cut and the limit on combining marks alone.
[[nodiscard]] QString bounded(std::string_view utf8);

} // namespace kyrozand::ShownText
