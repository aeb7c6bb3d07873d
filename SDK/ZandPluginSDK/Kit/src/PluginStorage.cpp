/*
 * Finds and creates the folder for one plugin's files. The id is checked before any file system
 * access, then the data home, the shared parent and the plugin's folder are made in that order.
 */
#include "zand/kit/PluginStorage.h"

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>
#include <system_error>

#include "zand/Identifiers.h"
#include "zand/ModuleProblem.h"

namespace zand {

namespace {

// With XDG_DATA_HOME set to "data" and HOME to "/home/u", the result is /home/u/.local/share.
std::filesystem::path dataHome() {
    // A relative XDG_DATA_HOME is invalid and ignored, as the base-directory rules say.
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && xdg[0] == '/')
        return xdg;
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] != '/')
        throw std::filesystem::filesystem_error("No home folder to keep plugin files in",
                                                std::make_error_code(std::errc::no_such_file_or_directory));
    return std::filesystem::path(home) / ".local" / "share";
}

void makePrivateFolder(const std::filesystem::path& path) {
    // mkdir sets the mode at creation, so the folder is never briefly open to others. An existing
    // folder is accepted and keeps its mode.
    if (::mkdir(path.c_str(), 0700) == 0 || errno == EEXIST) {
        if (!std::filesystem::is_directory(path))
            throw std::filesystem::filesystem_error("Cannot create the plugin folder", path,
                                                    std::make_error_code(std::errc::not_a_directory));
        return;
    }
    throw std::filesystem::filesystem_error("Cannot create the plugin folder", path,
                                            std::error_code(errno, std::generic_category()));
}

} // namespace

std::filesystem::path PluginStorage::directory(std::string_view id) {
    // The pattern's end anchor would let one final line feed through; a folder name
    // must not carry one.
    if (!identifiers::isNamespacedIdentifier(id) || !identifiers::isSafeForNaming(id))
        throw ModuleProblem("Invalid plugin storage identity.");
    const auto base = dataHome();
    // The data home gets default permissions. It must exist first, since mkdir creates only one
    // level.
    std::filesystem::create_directories(base);
    const auto plugins = base / "KyroZandPlugins";
    makePrivateFolder(plugins);
    const auto folder = plugins / std::string(id);
    makePrivateFolder(folder);
    return folder;
}

} // namespace zand
