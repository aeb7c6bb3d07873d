#pragma once

// The files of a plugin's custom web view: the one path rule every asset path from
// a plugin or a page is held to, the lookup of an asset inside the plugin's view
// folder, and the table of file types that are served.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zand {

struct PluginViewResources {
    static constexpr std::string_view scheme = "zand-view";
    static constexpr std::size_t maximumPathBytes = 240;
    static constexpr std::uintmax_t maximumAssetBytes = 2'097'152;

    // 1 to 240 bytes; parts separated by "/", none empty, "." or "..", each an ASCII
    // letter, digit or underscore followed by letters, digits, "_", "." or "-".
    [[nodiscard]] static bool validPath(std::string_view path);

    // The asset file that `path` names inside the view folder `root`, which must be
    // an absolute path and not itself a symbolic link (folders above it may be
    // links). No part of the path may be a link, the file must be a regular file of a
    // served type and at most 2 MiB. Fails with a ModuleProblem ("Invalid view asset
    // path.", "View root cannot be a symlink.", "View assets cannot contain
    // symlinks.", "Unsupported or oversized view asset.") or, for a missing or
    // unreadable item, with the file system's std::filesystem::filesystem_error.
    [[nodiscard]] static std::filesystem::path file(std::string_view path, const std::filesystem::path& root);

    struct Asset {
        std::filesystem::path file;
        std::string data;
    };

    // Looks the asset up as `file` does and reads it through the same descriptors, so
    // nothing can be swapped for a link between the check and the read; never reads
    // more than 2 MiB.
    [[nodiscard]] static Asset read(std::string_view path, const std::filesystem::path& root);

    // The served type of a file extension, in any letter case; nothing for others.
    [[nodiscard]] static std::optional<std::string_view> mime(std::string_view extension);
};

} // namespace zand
