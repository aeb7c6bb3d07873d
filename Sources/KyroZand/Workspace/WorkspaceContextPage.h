#pragma once

// One page of an answer of the workspace read service: at most 8 rows whose JSON
// encoding stays within 1,800 bytes, each value cut to 120 characters first, with the
// offset of the next page, the number of rows in all and the time of the answer.

#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "zand/Json.h"
#include "zand/PluginValue.h"

namespace kyrozand {

namespace WorkspaceContextPage {

using Row = std::map<std::string, std::string>;

inline constexpr std::size_t maximumRows = 8;
inline constexpr std::size_t maximumItemsBytes = 1800;
inline constexpr std::size_t maximumValueCharacters = 120;
inline constexpr double maximumOffset = 10000;

// The page of `rows` that starts at the "offset" of `values` (0 when absent), as the
// values "items", "next", "total" and "observed_at". Throws `zand::ModuleProblem` for
// an unusable offset or a first row too large for a page.
[[nodiscard]] zand::PluginValues make(const std::vector<Row>& rows, const zand::PluginValues& values,
                                      zand::Date now);

} // namespace WorkspaceContextPage

} // namespace kyrozand
