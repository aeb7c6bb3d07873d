#pragma once

// Text rules of the standard action contracts: whole user-perceived characters,
// white space as the platform trims it, and the forbidden control characters.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace zand::detail {

// Byte offsets at which each extended grapheme cluster ends, in order.
[[nodiscard]] std::vector<std::size_t> clusterEnds(std::string_view utf8);

// White space and line breaks: general category Z, tab, U+000A to U+000D, U+0085.
[[nodiscard]] bool isBlankScalar(char32_t c);
// True when nothing but such characters is left once both ends are trimmed.
[[nodiscard]] bool isBlank(std::string_view utf8);

// A scalar of general category Cc or Cf other than tab, line feed and carriage return,
// or ill-formed UTF-8.
[[nodiscard]] bool containsForbiddenControl(std::string_view utf8);

// The longest prefix of whole characters that fits in `bytes`.
[[nodiscard]] std::string boundedToBytes(std::string_view utf8, std::size_t bytes);

} // namespace zand::detail
