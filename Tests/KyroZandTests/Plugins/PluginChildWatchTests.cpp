// The start of a plugin under its guard, as the watching thread follows it: `start`
// returns before the guard has said a word, and a start that fails (the guard says so,
// ends without a word, or stays silent past the limit) is reported once, with the guard
// killed and reaped, and never as the plugin's end.

#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <csignal>
#include <fstream>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "Plugins/PluginChildWatch.h"
#include "Shell/ShellTestSupport.h"
#include "Support/ChildOutputLog.h"

namespace kyrozand::test {
namespace {

using namespace std::chrono_literals;
using kyrozand::testing::waitUntil;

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

    // A stand-in for the guard: writes its process id, then runs `body` as that process.
    std::string guard(const std::string& name, const std::string& body) {
        const std::string path = folder.filePath(QString::fromStdString(name)).toStdString();
        std::ofstream(path) << "#!/bin/sh\necho $$ > " << path << ".pid\n" << body << "\n";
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

} // namespace
} // namespace kyrozand::test
