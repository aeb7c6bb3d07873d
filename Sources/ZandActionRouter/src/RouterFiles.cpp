#include "RouterFiles.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

namespace zand::routerfiles {

namespace {

std::string errnoText(int error) {
    return std::strerror(error);
}

} // namespace

std::optional<std::string> setAside(const std::filesystem::path& folder, const std::string& name) {
    const std::filesystem::path source = folder / name;
    struct stat st {};
    if (::lstat(source.c_str(), &st) != 0)
        return errno == ENOENT ? std::nullopt : std::optional<std::string>(errnoText(errno));
    for (int attempt = 1; attempt <= 1000; ++attempt) {
        std::string candidate = name + ".unreadable";
        if (attempt > 1)
            candidate += "-" + std::to_string(attempt);
        const std::filesystem::path target = folder / candidate;
        // Never replaces an existing name, so a copy kept earlier is not lost.
        if (::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0)
            return std::nullopt;
        if (errno == EEXIST)
            continue;
        if (errno != EINVAL)
            return errnoText(errno);
        // A file system without the no-replace rename: check the name, then rename.
        if (::lstat(target.c_str(), &st) == 0)
            continue;
        if (::rename(source.c_str(), target.c_str()) != 0)
            return errnoText(errno);
        return std::nullopt;
    }
    return std::string("no free name to keep the file under");
}

} // namespace zand::routerfiles
