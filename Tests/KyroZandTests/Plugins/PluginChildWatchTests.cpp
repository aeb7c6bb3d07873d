// The start of a plugin under its guard, as the watching thread follows it: `start`
// returns before the guard has said a word, and a start that fails (the guard says so,
// ends without a word, or stays silent past the limit) is reported once, with the guard
// killed and reaped, and never as the plugin's end.

#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "Plugins/PluginCgroup.h"
#include "Plugins/PluginChildWatch.h"
#include "Plugins/PluginSessionScan.h"
#include "Shell/ShellTestSupport.h"
#include "Support/ChildOutputLog.h"
#include "Support/LogCapture.h"

namespace kyrozand::test {
namespace {

using namespace std::chrono_literals;
using kyrozand::testing::waitUntil;
namespace fs = std::filesystem;

// What one watch reported, from the watching thread.
struct WatchEvents {
    std::mutex lock;
    std::vector<std::string> events;

    void add(std::string event) {
        std::lock_guard guard(lock);
        events.push_back(std::move(event));
    }
    std::vector<std::string> taken() {
        std::lock_guard guard(lock);
        return events;
    }
    PluginChildWatch::Reports reports() {
        return {[this] { add("started"); }, [this] { add("exited"); },
                [this](const std::string& error) { add("failed " + error); }};
    }
};

class PluginChildWatchStart : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(folder.isValid()); }
    void TearDown() override { PluginChildWatch::setGuardProgram(realGuard); }

    // A stand-in for the guard: writes its process id (as the system sees it: it may be
    // process 1 of a namespace of its own), then runs `body` as that process.
    std::string guard(const std::string& name, const std::string& body) {
        const std::string path = folder.filePath(QString::fromStdString(name)).toStdString();
        std::ofstream(path) << "#!/bin/sh\nread -r pid rest < /proc/self/stat; echo $pid > " << path
                            << ".pid\n"
                            << body << "\n";
        ::chmod(path.c_str(), 0755);
        return path;
    }
    pid_t guardPid(const std::string& path) {
        pid_t pid = 0;
        waitUntil([&] {
            std::ifstream in(path + ".pid");
            return static_cast<bool>(in >> pid);
        });
        return pid;
    }
    static ChildProcess::SpawnRequest plugin(const std::string& executable) {
        ChildProcess::SpawnRequest request;
        request.executable = executable;
        request.arguments = {executable};
        request.environment = std::vector<std::string>{"PATH=/usr/bin:/bin"};
        return request;
    }

    QTemporaryDir folder;
    const std::string realGuard = PluginChildWatch::guardProgram();
};

bool guardProcessGone(pid_t pid) {
    return ::kill(pid, 0) != 0 && errno == ESRCH;
}

TEST_F(PluginChildWatchStart, AFailedStartIsReportedOnceLaterAndNeverAsAnEnd) {
    struct Case {
        const char* cause;
        std::string body; // the stand-in guard's script, after it wrote its id
        int error;
    };
    const std::vector<Case> cases = {
        // The guard must be killed: it would never end by itself.
        {"silent past the limit", "exec sleep 600", ETIMEDOUT},
        {"says it failed", "printf 'failed 13\\n' >&3; exec sleep 600", EACCES},
        {"ends without a word", "exit 0", ECHILD},
        {"says something else", "printf 'hello\\n' >&3; exec sleep 600", EIO},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cause);
        const std::string path = guard(std::string("guard-") + std::to_string(&c - cases.data()), c.body);
        PluginChildWatch::setGuardProgram(path);
        WatchEvents seen;
        const auto before = std::chrono::steady_clock::now();
        auto watch = PluginChildWatch::start(plugin("/opt/example/quiet-plugin"), seen.reports());
        // The call came back before the guard's word could be known.
        if (c.error == ETIMEDOUT) {
            EXPECT_TRUE(seen.taken().empty());
        }
        const pid_t pid = guardPid(path);
        ASSERT_NE(pid, 0);
        ASSERT_TRUE(waitUntil([&] { return !seen.taken().empty(); }));
        if (c.error == ETIMEDOUT) {
            EXPECT_GE(std::chrono::steady_clock::now() - before, PluginChildWatch::startLimit);
        }
        EXPECT_TRUE(waitUntil([&] { return guardProcessGone(pid); })) << "the guard is killed and reaped";

        // A plugin that starts and ends under the real guard, behind it on the same
        // thread: once its end is told, anything of the failed one would have been too.
        PluginChildWatch::setGuardProgram(realGuard);
        WatchEvents next;
        auto ran = PluginChildWatch::start(plugin("/bin/true"), next.reports());
        ASSERT_TRUE(waitUntil([&] { return next.taken().size() == 2; }));
        EXPECT_EQ(next.taken(), (std::vector<std::string>{"started", "exited"}));
        EXPECT_EQ(
            seen.taken(),
            std::vector<std::string>{
                "failed " +
                std::string(std::system_error(c.error, std::generic_category(), "quiet-plugin").what())});
        watch.reset();
        ran.reset();
        EXPECT_TRUE(PluginChildWatch::waitForAll(5s));
    }
}

// A guard that cannot be started at all is the caller's to know at once.
TEST_F(PluginChildWatchStart, AGuardThatCannotRunThrows) {
    PluginChildWatch::setGuardProgram(folder.filePath(QStringLiteral("missing")).toStdString());
    WatchEvents seen;
    EXPECT_THROW((void)PluginChildWatch::start(plugin("/bin/true"), seen.reports()), std::system_error);
    EXPECT_TRUE(seen.taken().empty());
}

// What holds a plugin's processes once its guard is gone. Where the kernel grants it, the
// guard is the first process of a process-id namespace of its own, in a user namespace
// that maps the user's own ids and nothing else: the plugin is who it is outside (a bus
// checks the uid a client names), sees its guard as process 1, and cannot see or signal
// anything outside. Where the kernel refuses it (the entry
// plugins.hold-without-user-namespaces), a cgroup of the plugin's own where the user may
// make one, else its session; the log says so once, with the kernel's reason, and a
// cgroup goes with the plugin.
TEST(PluginGuardHold, ANamespaceWhereTheKernelGrantsOneAndTheLogSaysWhatHoldsThePluginElsewhere) {
    LogCapture capture;
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const std::string plugin = folder.filePath(QStringLiteral("plugin")).toStdString();
    const std::string seen = plugin + ".seen";
    // What the plugin sees of itself, then whether a process outside can be signalled.
    std::ofstream(plugin) << "#!/bin/sh\nread -r pid rest < /proc/self/stat\n"
                          << "kill -0 " << ::getpid()
                          << " 2>/dev/null && outside=reached || outside=unreached\n"
                          << "echo \"$pid $PPID $(id -u) $outside\" > " << seen << ".part && mv " << seen
                          << ".part " << seen << "\nexec sleep 600\n";
    ::chmod(plugin.c_str(), 0755);
    ChildProcess::SpawnRequest request;
    request.executable = plugin;
    request.arguments = {plugin};
    request.environment = std::vector<std::string>{"PATH=/usr/bin:/bin"};
    // The watches report until their guards are reaped: whatever way the test leaves,
    // they stop reporting before the events go.
    WatchEvents events, secondEvents;
    std::shared_ptr<PluginChildWatch> watch, second;
    struct Forget {
        std::shared_ptr<PluginChildWatch>& first;
        std::shared_ptr<PluginChildWatch>& second;
        ~Forget() {
            for (auto* one : {&first, &second})
                if (*one)
                    (*one)->forget();
        }
    } forget{watch, second};
    watch = PluginChildWatch::start(request, events.reports());
    ASSERT_TRUE(waitUntil([&] { return fs::exists(seen); }));
    pid_t pid = 0, parent = 0;
    uid_t uid = 0;
    std::string outside;
    std::ifstream(seen) >> pid >> parent >> uid >> outside;
    ASSERT_NE(pid, 0);
    EXPECT_EQ(uid, ::geteuid()) << "the plugin is its user, inside as outside";
    std::string cgroup; // its cgroup2 line, "0::/path"
    std::ifstream cgroups("/proc/" + std::to_string(pid) + "/cgroup");
    for (std::string line; std::getline(cgroups, line);)
        if (line.starts_with("0::"))
            cgroup = line;
    const bool contained = parent == 1;
    const bool inCgroup = cgroup.find("/kyrozand-plugin-") != std::string::npos;
    if (qgetenv("KYROZAND_USER_NAMESPACES_REFUSED") == "1") {
        EXPECT_FALSE(contained) << "the kernel refused user namespaces";
    }
    const QStringList said = capture.taken().filter(QStringLiteral("KyroZand: plugins run "));
    if (contained) {
        EXPECT_TRUE(said.isEmpty()) << said.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(outside, "unreached") << "a plugin in a namespace of its own signals nothing outside it";
    } else {
        ASSERT_EQ(said.size(), 1);
        EXPECT_TRUE(said[0].contains(inCgroup ? QStringLiteral("in a cgroup of their own")
                                              : QStringLiteral("without a process-id namespace or a cgroup")))
            << said[0].toStdString();
        EXPECT_TRUE(said[0].contains(QStringLiteral("refused a user namespace: ")));
        // The entry that refuses knows the kernel's word for it.
        if (const QString reason = qEnvironmentVariable("KYROZAND_REFUSED_WITH"); !reason.isEmpty()) {
            EXPECT_TRUE(said[0].contains(QStringLiteral("refused a user namespace: ") + reason))
                << said[0].toStdString();
        }
        // The reason is said once a run, not for each plugin.
        second = PluginChildWatch::start(request, secondEvents.reports());
        ASSERT_TRUE(waitUntil([&] { return !secondEvents.taken().empty(); }));
        second->terminate();
    }
    watch->terminate();
    EXPECT_TRUE(PluginChildWatch::waitForAll(PluginChildWatch::finishLimit));
    EXPECT_TRUE(waitUntil([&] { return ::kill(pid, 0) != 0 && errno == ESRCH; }));
    EXPECT_EQ(capture.taken().filter(QStringLiteral("KyroZand: plugins run ")).size(), said.size());
    if (inCgroup) {
        EXPECT_FALSE(fs::exists(PluginCgroup::ownFolder() + cgroup.substr(cgroup.rfind('/'))))
            << "the plugin's cgroup goes with it: " << cgroup;
    }
}

// Where a plugin is held by its session alone, what a scan finds is killed with its
// process group, which no fork inside the group escapes. The group is reached through
// whichever member the scan lists: one that does not lead it (the kernel takes a
// pidfd's process as the leader of the group it signals), and one whose leader has
// ended and been reaped. Only the group's signal can end them here: the leader is
// never listed.
TEST(PluginSessionScan, AGroupIsKilledWholeThroughAMemberThatDoesNotLeadIt) {
    for (const bool leaderEnded : {false, true}) {
        SCOPED_TRACE(leaderEnded ? "its leader ended" : "its leader runs");
        int ready[2];
        ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
        // The keeper reaps whatever ends below it, as a guard does, and ends once
        // nothing is left there.
        const pid_t keeper = ::fork();
        ASSERT_GE(keeper, 0);
        if (keeper == 0) {
            (void)::prctl(PR_SET_CHILD_SUBREAPER, 1);
            if (::fork() == 0) {
                const pid_t session = ::setsid();
                if (::fork() == 0) {
                    const pid_t ids[2] = {::getpid(), session};
                    (void)!::write(ready[1], ids, sizeof ids);
                    for (;;)
                        ::pause();
                }
                if (leaderEnded)
                    ::_exit(0);
                for (;;)
                    ::pause();
            }
            while (::wait(nullptr) > 0 || errno == EINTR) {
            }
            ::_exit(0);
        }
        ::close(ready[1]);
        pid_t ids[2] = {0, 0};
        ASSERT_EQ(::read(ready[0], ids, sizeof ids), static_cast<ssize_t>(sizeof ids));
        ::close(ready[0]);
        const pid_t member = ids[0];
        const pid_t session = ids[1];
        std::vector<PluginSessionScan::Member> listed;
        // The leader's end and reaping come in their own time.
        ASSERT_TRUE(waitUntil([&] {
            listed = PluginSessionScan::members(session);
            const bool leaderListed =
                std::any_of(listed.begin(), listed.end(), [&](const auto& m) { return m.pid == session; });
            return leaderEnded != leaderListed && (!leaderEnded || ::kill(session, 0) != 0);
        }));
        std::erase_if(listed, [&](const auto& m) { return m.pid != member; });
        ASSERT_EQ(listed.size(), 1u);
        PluginSessionScan::signalGroups(listed, SIGKILL);
        const bool keeperEnded = waitUntil([&] { return ::waitpid(keeper, nullptr, WNOHANG) == keeper; });
        EXPECT_TRUE(keeperEnded) << "the group outlived its signal";
        if (!keeperEnded) {
            ::kill(keeper, SIGKILL);
            (void)::waitpid(keeper, nullptr, 0);
            PluginSessionScan::endSession(session);
        }
    }
}

} // namespace
} // namespace kyrozand::test
