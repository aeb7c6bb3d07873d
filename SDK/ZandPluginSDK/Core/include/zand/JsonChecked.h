#pragma once

// Reading a large file that may be damaged: the store files read at start on a thread
// of their own.

#include <string_view>

#include "zand/Json.h"

namespace zand::json {

// As `parse`, but the bytes are checked whole before any of the document is built. A
// damaged file is refused with the same sentence and without an allocation, where
// building it first meant millions of them, made and freed again on the process's one
// heap under the lock every other thread takes for its own. One more pass over the
// bytes.
[[nodiscard]] Value parseChecked(std::string_view bytes);

} // namespace zand::json
