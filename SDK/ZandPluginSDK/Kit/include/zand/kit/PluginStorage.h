#pragma once

// The one folder a plugin application keeps its own files in:
// $XDG_DATA_HOME/KyroZandPlugins/<plugin id>.

#include <filesystem>
#include <string_view>

namespace zand {

struct PluginStorage {
    // The folder, created if missing and existing on return. "Invalid plugin storage
    // identity." for an id outside the namespaced rule; the file system's own error
    // (std::filesystem::filesystem_error) when the folder cannot be made. The folders
    // it creates are private to the user (0700): unlike the platform's library folder,
    // a data folder's parent is often readable by others.
    [[nodiscard]] static std::filesystem::path directory(std::string_view id);
};

} // namespace zand
