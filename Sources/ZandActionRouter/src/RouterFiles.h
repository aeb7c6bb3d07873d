#pragma once

// A router file that could not be loaded is set aside, never overwritten, so the
// user can still recover what it held.

#include <filesystem>
#include <optional>
#include <string>

namespace zand::routerfiles {

// Renames `name` in `folder` to a free name beside it ("<name>.unreadable", then
// "<name>.unreadable-2", …). A file that is already gone needs nothing. Returns
// the reason on failure.
[[nodiscard]] std::optional<std::string> setAside(const std::filesystem::path& folder,
                                                  const std::string& name);

} // namespace zand::routerfiles
