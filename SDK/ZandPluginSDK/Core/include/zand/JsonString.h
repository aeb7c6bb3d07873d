#pragma once

// One text of a JSON document, for writers that lay out a large document themselves
// instead of building it as values first.

#include <string>
#include <string_view>

namespace zand::json {

// `text` as a JSON string, quoted and escaped exactly as `write` and `writePretty`
// write it, appended to `out`.
void appendString(std::string& out, std::string_view text);

} // namespace zand::json
