/*
 * Finds the calling process's cgroup2 folder through /proc, makes child cgroups there and drives
 * them through the kernel's control files. The folder path that `make` returns is the only handle:
 * `members`, `kill`, `leave` and `remove` build their file names from it, and nothing but a name
 * counter is kept between calls. The processes in a folder have to end or move out before `remove`
 * can succeed, because the kernel does not remove a cgroup that still holds one.
 */
#include "Plugins/PluginCgroup.h"

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kyrozand::PluginCgroup {

namespace {

// A mount point as /proc/self/mountinfo writes it: space, tab, newline and backslash as
// three octal digits after a backslash.
std::string unescaped(std::string_view field) {
    std::string text;
    for (std::size_t i = 0; i < field.size(); ++i) {
        // Three characters must follow the backslash, or it is copied as it stands.
        if (field[i] == '\\' && i + 3 < field.size()) {
            int value = 0;
            const auto [end, error] = std::from_chars(field.data() + i + 1, field.data() + i + 4, value, 8);
            // The escape counts only if all three characters were read as octal: "\040" gives 32,
            // a space, and `i` skips the three digits.
            if (error == std::errc() && end == field.data() + i + 4) {
                text += static_cast<char>(value);
                i += 3;
                continue;
            }
        }
        text += field[i];
    }
    return text;
}

// The words are views into `line`, so its text must outlive them. Runs of spaces yield no empty
// words.
std::vector<std::string_view> words(std::string_view line) {
    std::vector<std::string_view> found;
    while (!line.empty()) {
        const auto start = line.find_first_not_of(' ');
        if (start == std::string_view::npos)
            break;
        line.remove_prefix(start);
        const auto end = line.find(' ');
        found.push_back(line.substr(0, end));
        line.remove_prefix(end == std::string_view::npos ? line.size() : end);
    }
    return found;
}

// Everything must go in one write; a short write counts as failure. The file must exist already,
// as it is opened without O_CREAT.
bool writeText(const std::string& path, std::string_view text) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const ssize_t written = ::write(fd, text.data(), text.size());
    const int error = errno;
    ::close(fd);
    // close() may change errno, so the write's own is put back for the caller.
    errno = error;
    return written == static_cast<ssize_t>(text.size());
}

// Reading at offset 0 gets the current state from the same descriptor each time. A failed read
// counts as not populated, which ends the wait in `remove`.
bool populated(int events) {
    char buffer[256];
    const ssize_t n = ::pread(events, buffer, sizeof buffer - 1, 0);
    if (n <= 0)
        return false;
    return std::string_view(buffer, static_cast<std::size_t>(n)).find("populated 1") !=
           std::string_view::npos;
}

} // namespace

std::string ownFolder(std::string* why) {
    const auto fail = [why](const char* reason) {
        if (why != nullptr)
            *why = reason;
        return std::string();
    };
    std::ifstream cgroups("/proc/self/cgroup");
    std::string path;
    for (std::string line; std::getline(cgroups, line);)
        if (line.starts_with("0::")) {
            // The cgroup2 line has hierarchy 0 and no controllers: "0::/a/b" gives "/a/b".
            path = line.substr(3);
            break;
        }
    if (path.empty() || path.front() != '/')
        return fail("the process is in no cgroup2 hierarchy");
    std::ifstream mounts("/proc/self/mountinfo");
    for (std::string line; std::getline(mounts, line);) {
        // "id parent major:minor root mount-point options [tags…] - type source options"
        const auto separator = line.find(" - ");
        if (separator == std::string::npos)
            continue;
        // The number of optional tags varies, so the file system type is found after the
        // separator, not by a fixed position from the start.
        const auto after = words(std::string_view(line).substr(separator + 3));
        const auto before = words(std::string_view(line).substr(0, separator));
        if (after.empty() || after[0] != "cgroup2" || before.size() < 5)
            continue;
        const std::string root = unescaped(before[3]);
        const std::string mountPoint = unescaped(before[4]);
        // The mount shows the hierarchy from `root` down; the process's cgroup must lie there.
        if (root == "/")
            return path == "/" ? mountPoint : mountPoint + path;
        if (path == root)
            return mountPoint;
        // With root "/a", mount point "/m" and path "/a/b", the result is "/m/b". The added slash
        // keeps "/ab" from matching root "/a"; a mount that does not match leaves the search to
        // the next one.
        if (path.starts_with(root + "/"))
            return mountPoint + path.substr(root.size());
    }
    return fail("no cgroup2 hierarchy that holds the process is mounted");
}

std::string make(std::string* why) {
    std::string reason;
    const std::string own = ownFolder(&reason);
    if (own.empty()) {
        if (why != nullptr)
            *why = reason;
        return {};
    }
    // Shared by all calls, so concurrent ones get different names. A name can still be taken, for
    // instance by a folder left from an earlier process with the same id; the next number is tried
    // then.
    static std::atomic<unsigned> made{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string folder = own + "/" + std::string(namePrefix) + std::to_string(::getpid()) + "-" +
                                   std::to_string(made.fetch_add(1));
        if (::mkdir(folder.c_str(), 0755) != 0) {
            if (errno == EEXIST)
                continue;
            if (why != nullptr)
                *why = "a cgroup cannot be made in " + own + ": " + std::strerror(errno);
            return {};
        }
        if (::access((folder + "/cgroup.kill").c_str(), W_OK) != 0) {
            // Saved before rmdir, which may overwrite it.
            const int error = errno;
            (void)::rmdir(folder.c_str());
            if (why != nullptr)
                *why = std::string("the kernel cannot kill a cgroup at once (cgroup.kill: ") +
                       std::strerror(error) + ")";
            return {};
        }
        return folder;
    }
    if (why != nullptr)
        *why = "every cgroup name tried in " + own + " was taken";
    return {};
}

bool madeForPlugin(std::string_view folder) {
    const auto slash = folder.rfind('/');
    return slash != std::string_view::npos && folder.substr(slash + 1).starts_with(namePrefix);
}

std::vector<pid_t> members(const std::string& folder) {
    std::vector<pid_t> found;
    std::ifstream procs(folder + "/cgroup.procs");
    // A file that cannot be opened gives an empty list, just as an empty cgroup does.
    for (pid_t pid = 0; procs >> pid;)
        found.push_back(pid);
    return found;
}

bool kill(const std::string& folder) {
    return writeText(folder + "/cgroup.kill", "1");
}

bool leave(const std::string& folder) {
    // For "/m/own/child" the file written is "/m/own/cgroup.procs"; the kernel takes "0" as the
    // writing process itself.
    const auto slash = folder.rfind('/');
    return slash != std::string::npos && slash > 0 &&
           writeText(folder.substr(0, slash) + "/cgroup.procs", "0");
}

bool remove(const std::string& folder, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    const int events = ::open((folder + "/cgroup.events").c_str(), O_RDONLY | O_CLOEXEC);
    // The kernel marks a change of "populated" as an exceptional condition on the file.
    while (events >= 0 && populated(events)) {
        // Rounded up, so that a last 0.4 ms still waits 1 ms instead of ending the loop early. A
        // `limit` of zero does not wait at all and goes straight to the removal.
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        pollfd watch{events, POLLPRI, 0};
        (void)::poll(&watch, 1, static_cast<int>(left.count()));
    }
    if (events >= 0)
        ::close(events);
    return ::rmdir(folder.c_str()) == 0 || errno == ENOENT;
}

} // namespace kyrozand::PluginCgroup
