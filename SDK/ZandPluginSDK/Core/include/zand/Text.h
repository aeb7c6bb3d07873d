#pragma once

// Text rules shared by every validator: lengths in user-perceived characters
// (extended grapheme clusters), byte lengths in UTF-8, canonical equivalence.

#include <cstddef>
#include <string>
#include <string_view>

namespace zand::text {

// Number of extended grapheme clusters. Ill-formed UTF-8 counts each bad byte as one.
[[nodiscard]] std::size_t characterCount(std::string_view utf8);

// True when the text has at most `limit` characters; stops counting past the limit.
[[nodiscard]] bool hasAtMostCharacters(std::string_view utf8, std::size_t limit);

// The first `count` characters (whole grapheme clusters).
[[nodiscard]] std::string prefixCharacters(std::string_view utf8, std::size_t count);

[[nodiscard]] inline std::size_t byteCount(std::string_view utf8) { return utf8.size(); }

// Canonical equivalence: the same text once both are in normalisation form C.
[[nodiscard]] bool canonicallyEqual(std::string_view a, std::string_view b);
[[nodiscard]] std::string canonicalForm(std::string_view utf8); // NFC

[[nodiscard]] bool isValidUtf8(std::string_view bytes);

// True when the text ends with exactly one of the terminators that ICU's `$` skips
// (LF, CR, CRLF, VT, FF, U+0085, U+2028, U+2029); `bodyLength` gets the length
// without it.
bool endsWithOneLineTerminator(std::string_view utf8, std::size_t& bodyLength);

// True when the text holds any line terminator at all.
[[nodiscard]] bool containsLineTerminator(std::string_view utf8);

// 81920 as "81,920", as the limits are written in refusals.
[[nodiscard]] std::string groupedThousands(std::size_t n);

// Cuts at a whitespace-trimmed copy (spaces, tabs and line terminators, Unicode-aware).
[[nodiscard]] std::string trimmed(std::string_view utf8);

} // namespace zand::text
