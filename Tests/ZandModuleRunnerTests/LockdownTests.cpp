// The runner's lockdown as a hostile script meets it: every thread is confined, and
// the calls that could reach outside the process fail.

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "EntryDeadline.h"
#include "ProgramRun.h"
#include "zand/Json.h"
#include "zand/ModuleRecords.h"

using namespace zand;
using zand::testing::ProgramRun;
using zand::testing::runProgram;
using zand::testing::waitWithinEntry;

namespace {

ModuleRequest requestFor(std::string script) {
    ModulePackage p;
    p.id = "zq.kyro.lockdown";
    p.name = "Lockdown";
    p.version = "1.0.0";
    p.author = "Kyro";
    p.initialState = {{"count", "0"}};
    p.script = std::move(script);
    return ModuleRequest{std::move(p), {{"count", "0"}}, {}, std::nullopt, {}};
}

std::string readText(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// "Seccomp:\t2" and the like, from a status file.
std::string statusField(const std::string& status, const std::string& name) {
    const auto at = status.find("\n" + name + ":");
    if (at == std::string::npos)
        return {};
    auto value = status.substr(at + name.size() + 2);
    value = value.substr(0, value.find('\n'));
    return value.substr(value.find_first_not_of(" \t"));
}

// The calls a script that took over the engine could use to reach outside the runner,
// or to start a process that could outlive it (no fork of any kind: the runner stays one
// process, whose kill ends everything a module ran). Each fails with EPERM; clone3 says
// ENOSYS, so that the C library falls back to clone, which is allowed for threads only.
const std::map<std::string, int> kRefusedCalls = {
    {"open", EPERM},
    {"socket", EPERM},
    {"kill-parent", EPERM},
    {"kill-all", EPERM},
    {"tgkill-parent", EPERM},
    {"tkill-parent", EPERM},
    {"pidfd_open", EPERM},
    {"pidfd_send_signal", EPERM},
    {"pidfd_getfd", EPERM},
    {"unshare-user", EPERM},
    {"setns", EPERM},
    {"fork", EPERM},
    {"vfork", EPERM},
    {"thread-in-new-user-namespace", EPERM},
    {"clone3", ENOSYS},
    {"keyctl", EPERM},
    {"add_key", EPERM},
    {"request_key", EPERM},
    {"process_vm_readv", EPERM},
    {"process_vm_writev", EPERM},
    {"kcmp", EPERM},
    {"ptrace", EPERM},
    {"execve", EPERM},
    {"setrlimit", EPERM},
    {"io_uring_setup", EPERM},
};

std::string stateKey(std::string name) {
    for (char& c : name)
        if (c == '-')
            c = '_';
    return name;
}

} // namespace

TEST(ModuleRunnerLockdown, CallsThatReachOutsideFailOnEveryThread) {
    std::string names;
    for (const auto& [name, expected] : kRefusedCalls)
        names += (names.empty() ? "'" : ", '") + name + "'";
    names += ", 'signal-own-thread'";
    const std::string script = "var names = [" + names + R"(];
        function reduce() {
            var out = {};
            names.forEach(function (n) {
                out[n.replace(/-/g, '_')] = [attempt(n), attemptEarly(n), attemptNew(n)].join(',');
            });
            return out;
        })";
    const auto run = runProgram({ZAND_MODULE_RUNNER_HOOKED}, json::encodeDocument(requestFor(script)));
    ASSERT_TRUE(run.exited && run.status == 0) << run.status << " " << run.err;
    const auto answer = json::decodeDocument<ModuleResponse>(run.out);
    ASSERT_TRUE(answer.state) << run.out;
    // Users other than root may start no thread at all once the lockdown is complete;
    // the new thread then has nothing to report.
    const bool threadsAllowed = geteuid() == 0;
    for (const auto& [name, expected] : kRefusedCalls) {
        const std::string e = std::to_string(expected);
        const std::string fresh = threadsAllowed ? e : "-1";
        EXPECT_EQ(answer.state->at(stateKey(name)), e + "," + e + "," + fresh) << name;
    }
    // Signals among its own threads still work, as the engine needs them.
    EXPECT_EQ(answer.state->at("signal_own_thread"), threadsAllowed ? "0,0,0" : "0,0,-1");
}

TEST(ModuleRunnerLockdown, EveryThreadOfARunningRunnerIsFiltered) {
    std::map<std::string, std::string> seccomp, noNewPrivs;
    std::string limits;
    bool lockedDown = false;
    const auto watch = [&](int pid) {
        const std::filesystem::path process = "/proc/" + std::to_string(pid);
        // The script spins once the lockdown is complete; wait for the filter on the
        // main thread (a runner that ended before it stops the wait), then look at
        // every thread. A runner built with the sanitizers on a busy machine takes
        // seconds to get there.
        waitWithinEntry([&] {
            const std::string status = readText(process / "status");
            lockedDown = statusField(status, "Seccomp") == "2";
            return lockedDown || status.empty() || statusField(status, "State").starts_with("Z");
        });
        if (lockedDown) {
            for (const auto& task : std::filesystem::directory_iterator(process / "task")) {
                const std::string status = readText(task.path() / "status");
                const std::string tid = task.path().filename();
                seccomp[tid] = statusField(status, "Seccomp");
                noNewPrivs[tid] = statusField(status, "NoNewPrivs");
            }
            limits = readText(process / "limits");
        }
        kill(pid, SIGKILL);
    };
    const auto run = runProgram({ZAND_MODULE_RUNNER},
                                json::encodeDocument(requestFor("function reduce() { for (;;) {} }")),
                                {"PATH=/usr/bin:/bin"}, watch);
    ASSERT_TRUE(lockedDown) << "the runner did not lock down (" << (run.exited ? "exit " : "signal ")
                            << run.status << "): " << run.err;
    EXPECT_FALSE(run.exited);
    // The engine's helper thread is there too, so the look covers a thread the engine
    // started.
    EXPECT_GE(seccomp.size(), 2u);
    for (const auto& [tid, mode] : seccomp) {
        EXPECT_EQ(mode, "2") << "thread " << tid;
        EXPECT_EQ(noNewPrivs[tid], "1") << "thread " << tid;
    }
    std::istringstream lines(limits);
    std::map<std::string, std::string> soft;
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line.substr(26));
        words >> soft[line.substr(0, line.find_last_not_of(' ', 25) + 1)];
    }
    EXPECT_EQ(soft["Max core file size"], "0");
    EXPECT_EQ(soft["Max processes"], "0");
    EXPECT_EQ(soft["Max cpu time"], "2");
}

TEST(ModuleRunnerLockdown, LandlockComesBeforeAnyThread) {
    if (access("/usr/bin/strace", X_OK) != 0)
        GTEST_SKIP() << "strace is not installed";
    const auto run =
        runProgram({"/usr/bin/strace", "-f", "-qq", "-e",
                    "trace=clone,clone3,fork,vfork,landlock_restrict_self,seccomp", ZAND_MODULE_RUNNER},
                   json::encodeDocument(requestFor("function reduce(s) { return s; }")));
    ASSERT_TRUE(run.exited && run.status == 0) << run.err;
    ASSERT_EQ(run.out, R"({"state":{"count":"0"}})");
    std::istringstream lines(run.err);
    std::vector<std::string> events;
    for (std::string line; std::getline(lines, line);) {
        if (line.find("landlock_restrict_self(") != std::string::npos &&
            line.find("= 0") != std::string::npos)
            events.push_back("landlock");
        else if (line.find("clone") != std::string::npos && line.find("resumed") == std::string::npos)
            events.push_back("thread");
        else if (line.find("SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_TSYNC") != std::string::npos &&
                 line.find("= 0") != std::string::npos)
            events.push_back("filter");
    }
    ASSERT_FALSE(events.empty()) << run.err;
    EXPECT_EQ(events.front(), "landlock") << run.err;
    EXPECT_NE(std::find(events.begin(), events.end(), "thread"), events.end()) << run.err;
    EXPECT_EQ(events.back(), "filter") << run.err;
}

TEST(ModuleRunnerLockdown, HelloZandRunsUnderTheLockdown) {
    auto package = json::decodeDocument<ModulePackage>(readText(HELLO_ZAND_MODULE));
    ModuleRequest request{package, package.initialState, {{"name", "Kyro"}, {"goal", "5"}}, "wave", {}};
    const auto run = runProgram({ZAND_MODULE_RUNNER}, json::encodeDocument(request));
    ASSERT_TRUE(run.exited && run.status == 0);
    const auto answer = json::decodeDocument<ModuleResponse>(run.out);
    ASSERT_TRUE(answer.state) << run.out;
    EXPECT_EQ(answer.state->at("waves"), "1");
}

TEST(ModuleRunnerLockdown, ScriptsKeepTheLocalTimeZone) {
    // The zone's files cannot be read under the lockdown; the engine's own data serves.
    const auto run =
        runProgram({ZAND_MODULE_RUNNER},
                   json::encodeDocument(requestFor(
                       "function reduce() { return { count: String(new Date(0).getTimezoneOffset()) }; }")),
                   {"PATH=/usr/bin:/bin", "TZ=Europe/Berlin"});
    ASSERT_TRUE(run.exited && run.status == 0);
    EXPECT_EQ(run.out, R"({"state":{"count":"-60"}})");
}
