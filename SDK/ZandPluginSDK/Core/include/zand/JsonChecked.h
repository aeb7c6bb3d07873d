#pragma once

// Reading a large file that may be damaged: the store files read at start on a thread
// of their own.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "zand/Json.h"

namespace zand::json {

// As `parse`, but the bytes are checked whole before any of the document is built. A
// damaged file is refused with the same sentence and without an allocation, where
// building it first meant millions of them, made and freed again on the process's one
// heap under the lock every other thread takes for its own. One more pass over the
// bytes.
[[nodiscard]] Value parseChecked(std::string_view bytes);

// Whether a list member of the top object, whose key it is given as the list starts, is
// to be handed over an element at a time (a key repeated in the file starts its list
// again, as the later value replaces the earlier in `parse`).
using ListWanted = std::function<bool(const std::string& key)>;
// One element of such a list: its key, its place in the list, the element.
using ListElement = std::function<void(const std::string& key, std::size_t index, Value&& element)>;

// As `parseChecked` for an object holding long lists of small records: each list member
// of the top object that `wanted` takes is handed to `element` an element at a time as
// it is read, and stays in the document as an empty list. Each element is built once the
// one before it has been taken, so the heap gives the same few blocks again and again;
// building the whole document first and freeing it at once left millions of small free
// blocks for whichever thread allocated next to merge, under the lock every thread takes.
[[nodiscard]] Value parseCheckedLists(std::string_view bytes, const ListWanted& wanted, const ListElement& element);

} // namespace zand::json
