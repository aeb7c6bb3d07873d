#include "Plugins/PluginSessionScan.h"

#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>
#include <string_view>
#include <unordered_set>

#include <dirent.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace kyrozand::PluginSessionScan {

namespace {

struct StatLine {
    pid_t parent = 0;
    pid_t group = 0;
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
        const auto number = [&value](auto& into) {
            std::from_chars(value.data(), value.data() + value.size(), into);
        };
        if (field == 3)
            line.live = value != "Z" && value != "X";
        else if (field == 4)
            number(line.parent);
        else if (field == 5)
            number(line.group);
        else if (field == 6)
            number(line.session);
        else if (field == 22)
            number(line.startTime);
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end);
    }
    return line;
}

// The pidfd of the process listed as `process`, or -1 once it has ended (its id may name
// another process by now).
int openListed(const Member& process, std::optional<StatLine>& now) {
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, process.pid, 0));
    if (pidfd < 0)
        return -1;
    // Listed and opened are two moments: the same start time says the id still names
    // the process that was listed. Had it ended after this reading, a signal to its
    // pidfd would reach nobody.
    now = readStat(process.pid);
    if (!now || !now->live || now->startTime != process.startTime) {
        ::close(pidfd);
        return -1;
    }
    return pidfd;
}

} // namespace

std::vector<Member> members(pid_t session, pid_t except, pid_t ancestor) {
    struct Seen {
        pid_t pid;
        StatLine stat;
    };
    std::vector<Seen> seen;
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
            seen.push_back({pid, *stat});
    }
    ::closedir(proc);
    // Descendants of `ancestor`: its children, theirs, and so on.
    std::unordered_set<pid_t> below;
    if (ancestor > 0) {
        below.insert(ancestor);
        for (bool grew = true; grew;) {
            grew = false;
            for (const Seen& process : seen)
                if (below.contains(process.stat.parent) && below.insert(process.pid).second)
                    grew = true;
        }
    }
    std::vector<Member> found;
    for (const Seen& process : seen)
        if (process.pid != except && process.stat.live &&
            (process.stat.session == session || (process.pid != ancestor && below.contains(process.pid))))
            found.push_back(Member{process.pid, process.stat.startTime, process.stat.group});
    return found;
}

int signalEach(const std::vector<Member>& processes, int signal) {
    int signalled = 0;
    for (const Member& process : processes) {
        std::optional<StatLine> now;
        const int pidfd = openListed(process, now);
        if (pidfd < 0)
            continue;
        if (::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0) == 0)
            ++signalled;
        ::close(pidfd);
    }
    return signalled;
}

void signalGroups(const std::vector<Member>& processes, int signal, pid_t exceptGroup) {
    // Linux 6.9 and later signal, through a pidfd, the process group whose id is that
    // process's id: the group it leads, as the group is at the signal.
    constexpr unsigned processGroup = 1U << 2;
    std::unordered_set<pid_t> done;
    for (const Member& process : processes) {
        if (process.group <= 0 || process.group == exceptGroup || done.contains(process.group))
            continue;
        std::optional<StatLine> now;
        const int member = openListed(process, now);
        if (member < 0)
            continue;
        // The member, live and still in the group as it was read, keeps the group's id
        // from being handed to another group until it ends.
        if (now->group == process.group) {
            done.insert(process.group);
            bool sent = false;
            if (const int leader = static_cast<int>(::syscall(SYS_pidfd_open, process.group, 0));
                leader >= 0) {
                const auto stat = readStat(process.group);
                // The process numbered as the group still belongs to it: the pidfd names
                // the group's own id.
                if (stat && stat->group == process.group)
                    sent = ::syscall(SYS_pidfd_send_signal, leader, signal, nullptr, processGroup) == 0;
                ::close(leader);
            }
            // The leader gone (the group lives on in its members), or an older kernel: by
            // the group's id, which the member just read holds.
            if (!sent)
                (void)::kill(-process.group, signal);
        }
        ::close(member);
    }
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
        signalGroups(found, SIGKILL, except);
        killed += signalEach(found, SIGKILL);
        // A killed process is gone at once but for its exit; a moment lets the kernel
        // finish it, so the next scan lists what is new rather than what is dying.
        const timespec pause{0, 1'000'000};
        ::nanosleep(&pause, nullptr);
    }
    return killed;
}

} // namespace kyrozand::PluginSessionScan
