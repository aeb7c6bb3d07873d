#pragma once

// Reading a large list without its whole document: for files of many large records,
// where the document of the whole file would be several times the file.

#include <cstddef>
#include <functional>
#include <string_view>

#include "zand/Json.h"

namespace zand::json {

// Reads a document that should be a list one element at a time: `element` gets each
// element's place and value as soon as it is read, so only one element's document
// exists at a time. Refuses what `parse` refuses, with the same sentences, and what
// `element` throws ends the reading. A document that is not a list is read whole and
// refused as `decode` refuses a value that should be a list.
void parseList(std::string_view bytes, const std::function<void(std::size_t, Value&&)>& element);

} // namespace zand::json
