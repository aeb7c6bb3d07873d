#include "Plugins/PluginSessionScan.h"

#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>
#include <string_view>

#include <dirent.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace kyrozand::PluginSessionScan {

namespace {

struct StatLine {
    pid_t session = 0;
    std::uint64_t startTime = 0;
    bool live = false;
};

// "pid (name) state ppid pgrp session … starttime …" of /proc/<pid>/stat. The name may
// hold anything, so the fields are counted from its last ')'.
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
        else if (field == 6)
            std::from_chars(value.data(), value.data() + value.size(), line.session);
        else if (field == 22)
            std::from_chars(value.data(), value.data() + value.size(), line.startTime);
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end);
    }
    return line;
}

} // namespace

std::vector<Member> members(pid_t session, pid_t except) {
    std::vector<Member> found;
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr)
        return found;
    while (const dirent* entry = ::readdir(proc)) {
        pid_t pid = 0;
        const char* name = entry->d_name;
        const auto [end, error] = std::from_chars(name, name + std::strlen(name), pid);
        if (error != std::errc() || *end != '\0' || pid <= 0 || pid == except)
            continue;
        if (const auto stat = readStat(pid); stat && stat->live && stat->session == session)
            found.push_back(Member{pid, stat->startTime});
    }
    ::closedir(proc);
    return found;
}

int signalEach(const std::vector<Member>& processes, pid_t session, int signal) {
    int signalled = 0;
    for (const Member& process : processes) {
        const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, process.pid, 0));
        if (pidfd < 0)
            continue;
        // Listed and opened are two moments: the same start time and session say the id
        // still names the process that was listed. Had it ended after this reading, the
        // signal to its pidfd would reach nobody.
        const auto now = readStat(process.pid);
        if (now && now->live && now->startTime == process.startTime && now->session == session &&
            ::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0) == 0)
            ++signalled;
        ::close(pidfd);
    }
    return signalled;
}

int endSession(pid_t session, pid_t except) {
    int killed = 0;
    for (int empty = 0; empty < 2;) {
        const auto found = members(session, except);
        if (found.empty()) {
            ++empty;
            continue;
        }
        empty = 0;
        killed += signalEach(found, session, SIGKILL);
        // A killed process is gone at once but for its exit; a moment lets the kernel
        // finish it, so the next scan lists what is new rather than what is dying.
        const timespec pause{0, 1'000'000};
        ::nanosleep(&pause, nullptr);
    }
    return killed;
}

} // namespace kyrozand::PluginSessionScan
