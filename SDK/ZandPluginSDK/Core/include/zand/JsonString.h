#pragma once

// One text of a JSON document, for writers and readers that lay out a large document
// themselves instead of building it as values first.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace zand::json {

// `text` as a JSON string, quoted and escaped exactly as `write` and `writePretty`
// write it, appended to `out`.
void appendString(std::string& out, std::string_view text);

// A UTF-16 `text` as the same JSON string that its UTF-8 form gives above, encoded in
// one pass. A lone surrogate, which has no UTF-8 form, is written as "?", as the
// program's UTF-16 texts always became when they were turned into UTF-8 first.
void appendString(std::string& out, std::u16string_view text);

// The JSON string that `text` starts with (at its opening quote) appended to `out`,
// decoded exactly as `parse` decodes it. Gives the bytes it took, the closing quote
// included, or nothing when the string is malformed (`out` may then hold a part).
std::optional<std::size_t> readString(std::string_view text, std::string& out);

} // namespace zand::json
