#include "PluginTree.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string_view>
#include <unordered_map>

#include <dirent.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace kyrozand::guard {

namespace {

struct StatLine {
    pid_t parent = 0;
    pid_t session = 0;
    std::uint64_t startTime = 0;
    bool live = false;
};

// "pid (name) state ppid … starttime …" of /proc/<pid>/stat. The name may hold anything,
// so the fields are counted from its last ')'.
std::optional<StatLine> readStat(pid_t pid) {
    char path[48];
    std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    char buffer[1024];
    const ssize_t n = ::read(fd, buffer, sizeof buffer - 1);
    ::close(fd);
    if (n <= 0)
        return std::nullopt;
    buffer[n] = '\0';
    const char* close = std::strrchr(buffer, ')');
    if (close == nullptr)
        return std::nullopt;
    // After the name: field 3 (state) is the first, field 22 (starttime) the twentieth.
    std::string_view rest(close + 1);
    StatLine line;
    for (int field = 3; field <= 22; ++field) {
        while (!rest.empty() && rest.front() == ' ')
            rest.remove_prefix(1);
        const auto end = rest.find(' ');
        const std::string_view value = rest.substr(0, end);
        if (value.empty())
            return std::nullopt;
        if (field == 3)
            line.live = value != "Z" && value != "X";
        else if (field == 4)
            std::from_chars(value.data(), value.data() + value.size(), line.parent);
        else if (field == 6)
            std::from_chars(value.data(), value.data() + value.size(), line.session);
        else if (field == 22)
            std::from_chars(value.data(), value.data() + value.size(), line.startTime);
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end);
    }
    return line;
}

} // namespace

std::vector<TreeProcess> descendants(pid_t root, pid_t session) {
    std::unordered_multimap<pid_t, TreeProcess> children;
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr)
        return {};
    while (const dirent* entry = ::readdir(proc)) {
        pid_t pid = 0;
        const char* name = entry->d_name;
        const auto [end, error] = std::from_chars(name, name + std::strlen(name), pid);
        if (error != std::errc() || *end != '\0' || pid <= 0)
            continue;
        if (const auto stat = readStat(pid))
            children.emplace(stat->parent, TreeProcess{pid, stat->live ? stat->startTime : 0, stat->session});
    }
    ::closedir(proc);
    // A zombie is walked through for its children, which its end handed to the nearest
    // subreaper, but is not listed itself. A process of another session is walked
    // through too: a child it forked before it left keeps the plugin's session.
    std::vector<TreeProcess> found;
    std::vector<pid_t> parents{root};
    while (!parents.empty()) {
        const pid_t parent = parents.back();
        parents.pop_back();
        const auto [first, last] = children.equal_range(parent);
        for (auto it = first; it != last; ++it) {
            parents.push_back(it->second.pid);
            if (it->second.startTime != 0 && it->second.session == session)
                found.push_back(it->second);
        }
    }
    return found;
}

int signalEach(const std::vector<TreeProcess>& processes, int signal) {
    int signalled = 0;
    for (const TreeProcess& process : processes) {
        const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, process.pid, 0));
        if (pidfd < 0)
            continue;
        // Listed and opened are two moments: the same start time says the id still
        // names the process that was listed.
        const auto now = readStat(process.pid);
        if (now && now->live && now->startTime == process.startTime &&
            ::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0) == 0)
            ++signalled;
        ::close(pidfd);
    }
    return signalled;
}

} // namespace kyrozand::guard
