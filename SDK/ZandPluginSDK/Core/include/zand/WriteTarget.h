#pragma once

// Where a write of a store file lands. A store file that is a symbolic link (a dotfile
// set-up) keeps being one: the new contents replace the link's final target, beside it,
// as they would the file itself. That target must lie in a folder of the user's own
// and be a regular file or not exist yet; otherwise the write is refused, with the
// reason. A path that is no link is its own target.

#include <filesystem>
#include <string>

namespace zand::files {

struct WriteTarget {
    std::filesystem::path path; // empty when refused
    std::string refusal;
};

[[nodiscard]] WriteTarget writeTarget(const std::filesystem::path& file);

} // namespace zand::files
