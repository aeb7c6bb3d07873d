#pragma once

// The router's two small files: read whole after their size is checked, written
// whole and atomically, and set aside instead of overwritten when they could not be
// loaded.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace zand::routerfiles {

struct ReadResult {
    enum class Status { missing, failed, loaded };
    Status status = Status::missing;
    std::string bytes;  // when loaded
    std::string reason; // when failed, for the log line
};

// Reads a regular file of at most `limit` bytes. A file that grows past the limit
// while being read fails like one that was too large from the start.
[[nodiscard]] ReadResult readLimited(const std::filesystem::path& file, std::size_t limit);

// Creates the folder (and missing parents), writes a temporary file beside the
// target, flushes it to disk and renames it over the target. Returns the reason
// on failure; the target is then untouched.
[[nodiscard]] std::optional<std::string> writeAtomically(const std::filesystem::path& folder,
                                                         const std::string& name, const std::string& bytes);

// Renames `name` in `folder` to a free name beside it ("<name>.unreadable", then
// "<name>.unreadable-2", …). A file that is already gone needs nothing. Returns
// the reason on failure.
[[nodiscard]] std::optional<std::string> setAside(const std::filesystem::path& folder,
                                                  const std::string& name);

} // namespace zand::routerfiles
