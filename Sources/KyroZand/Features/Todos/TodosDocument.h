#pragma once

// "todos.json" as bytes: the two lists written the way the pretty writer writes them
// (two-space indent, sorted keys, ISO-8601 dates), but straight from the records.
// Every change rewrites the whole list on the main thread, and going through a JSON
// tree first costs several times the write itself on a long list.

#include <string>
#include <vector>

#include "Features/Todos/TodoItem.h"

namespace kyrozand::TodosDocument {

[[nodiscard]] std::string encode(const std::vector<TodoItem>& active, const std::vector<TodoItem>& archived);
// The same into `out`, replacing what it held: a store that keeps `out` between saves
// reuses its memory (the fresh pages of a new buffer cost about as much as the encoding).
void encode(const std::vector<TodoItem>& active, const std::vector<TodoItem>& archived, std::string& out);

// The date as `zand::Date::iso8601()` writes it: whole seconds (rounded down), UTC.
void appendIso8601(std::string& out, zand::Date date);

} // namespace kyrozand::TodosDocument
