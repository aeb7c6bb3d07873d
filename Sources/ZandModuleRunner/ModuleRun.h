#pragma once

#include <cstddef>
#include <string_view>

#include "zand/ModuleRecords.h"

namespace zand::runner {

class ScriptEngine;

// Limits of one run.
inline constexpr std::size_t kMaximumRequestBytes = 458'752;
inline constexpr std::size_t kMaximumEventJsonBytes = 65'536;
inline constexpr std::size_t kMaximumErrorCharacters = 500;

// One module run from the request bytes to the answer: checks the request, evaluates
// the module's script in `engine` and calls its `reduce` (or `receive` for a feed
// event). Every failure becomes the answer's error sentence, cut to 500 characters.
// `engine` has started; `contextCreated` says whether its context could be made.
[[nodiscard]] ModuleResponse runModule(std::string_view request, ScriptEngine& engine, bool contextCreated);

} // namespace zand::runner
