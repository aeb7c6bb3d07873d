#include <cerrno>
#include <csignal>
#include <functional>
#include <optional>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include "Modules/ModuleRunnerJob.h"
#include "zand/Json.h"
#include "zand/ModuleProblem.h"

#include "Shell/ShellTestSupport.h"
using namespace kyrozand;
using namespace std::chrono_literals;
using zand::ModulePackage;
using zand::ModuleRequest;
using zand::ModuleTextMap;

namespace {

const QString kRunner = QStringLiteral(KYROZAND_BUILD_DIR "/libexec/kyrozand/ZandModuleRunner");
const char* const kStoppedUnexpectedly = "Module stopped unexpectedly. Previous state was kept.";
const char* const kUnreadable = "Module returned an unreadable response. Previous state was kept.";

ModuleRequest request(std::string script, std::optional<std::string> action = "greet") {
    ModulePackage p;
    p.id = "zq.kyro.counter";
    p.name = "Counter";
    p.version = "1.0.0";
    p.author = "Kyro";
    p.initialState = {{"count", "0"}};
    p.actions = {{"greet", "Greet"}};
    p.script = std::move(script);
    return ModuleRequest{std::move(p), {{"count", "41"}}, {}, std::move(action), {}};
}

const std::string kCounter = "function reduce(s) { return { count: String(Number(s.count) + 1) }; }";

// Runs one job to its end on the event loop; `started` runs right after `run`.
ModuleRunOutcome runJob(const QString& executable, const ModuleRequest& r,
                        std::chrono::milliseconds timeout = ModuleExecution::standardTimeout,
                        const std::function<void(ModuleExecution&)>& started = {}) {
    ModuleExecution job(executable, timeout);
    std::optional<ModuleRunOutcome> outcome;
    QObject::connect(&job, &ModuleExecution::finished, [&](const ModuleRunOutcome& o) { outcome = o; });
    job.run(r);
    EXPECT_FALSE(outcome.has_value()); // run() never waits for the runner
    if (started)
        started(job);
    EXPECT_TRUE(QTest::qWaitFor([&] { return outcome.has_value(); }, kyrozand::testing::entryMsLeft()));
    return outcome.value_or(ModuleRunOutcome());
}

// Small stand-ins for the runner, to give the job answers the real one never gives.
class FakeRunners {
public:
    QString make(const QString& name, const std::string& body, bool executable = true) {
        const QString path = dir_.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(("#!/bin/sh\n" + body + "\n").c_str());
        file.close();
        file.setPermissions(executable ? QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                       : QFile::ReadOwner | QFile::WriteOwner);
        return path;
    }
    [[nodiscard]] QString path(const QString& name) const { return dir_.filePath(name); }
    // The process id a fake wrote to `name`, once it is there.
    [[nodiscard]] pid_t pidIn(const QString& name) const {
        QFile file(path(name));
        if (!file.open(QIODevice::ReadOnly))
            return -1;
        bool ok = false;
        const auto pid = file.readAll().trimmed().toInt(&ok);
        return ok ? pid : -1;
    }

private:
    QTemporaryDir dir_;
};

bool processGone(pid_t pid) {
    return pid > 0 && kill(pid, 0) != 0 && errno == ESRCH;
}

// A request that encodes to exactly `bytes`: the script's comment holds control
// characters (six bytes each once escaped) and letters.
ModuleRequest requestOfSize(std::size_t bytes) {
    auto r = request("function reduce() { return { sent: 'whole' }; } /*" + std::string(3, '\x01') + "*/");
    const std::size_t base = zand::json::encodeDocument(r).size();
    const std::size_t rest = bytes - base;
    const std::string padding = std::string(rest / 6, '\x01') + std::string(rest % 6, 'a');
    r.package.script.insert(r.package.script.size() - 2, padding);
    EXPECT_EQ(zand::json::encodeDocument(r).size(), bytes);
    return r;
}

} // namespace

TEST(ModuleRunnerJob, RunsTheRealRunnerAndReturnsTheNewState) {
    const auto outcome = runJob(kRunner, request(kCounter));
    ASSERT_TRUE(outcome.succeeded()) << outcome.errorText();
    EXPECT_EQ(outcome.state(), (ModuleTextMap{{"count", "42"}}));
    EXPECT_EQ(
        ModuleExecution::installedRunnerPath(),
        QDir::cleanPath(QCoreApplication::applicationDirPath() + "/../libexec/kyrozand/ZandModuleRunner"));
}

TEST(ModuleRunnerJob, MapsTheRealRunnersEndings) {
    struct Case {
        const char* name;
        ModuleRequest request;
        std::string expected;
    } cases[] = {
        // The runner's own sentence reaches the caller unchanged.
        {"undeclared action", request(kCounter, "launch"),
         "The requested action is not declared by this module."},
        {"script throws", request("function reduce() { throw new Error('x'); }"),
         "Module action failed. Previous state was kept."},
        // Killed by its own CPU limit, well within the wall-clock limit.
        {"endless loop", request("function reduce() { for (;;) {} }"), kStoppedUnexpectedly},
        {"unbounded memory",
         request("function reduce() { const a = []; for (;;) a.push(new Array(1e6).fill(1.5)); }"),
         kStoppedUnexpectedly},
    };
    for (const auto& c : cases) {
        // The CPU limit is what ends these; a wall-clock limit with room to spare keeps a
        // loaded machine (less than 2 s of CPU in 3 s of time) from ending them first.
        const auto outcome = runJob(kRunner, c.request, std::chrono::seconds(15));
        EXPECT_FALSE(outcome.succeeded()) << c.name;
        EXPECT_THROW((void)outcome.state(), zand::ModuleProblem) << c.name;
#if defined(__SANITIZE_ADDRESS__)
        // A sanitized runner reports its failed allocation on its error output, which
        // the sentence then points to.
        if (std::string_view(c.name) == "unbounded memory" && outcome.errorText() != c.expected) {
            EXPECT_TRUE(outcome.errorText().starts_with(c.expected + " Its error output is in "))
                << outcome.errorText();
            continue;
        }
#endif
        EXPECT_EQ(outcome.errorText(), c.expected) << c.name;
    }
}

TEST(ModuleRunnerJob, SendsRequestsUpTo458752Bytes) {
    const auto whole = runJob(kRunner, requestOfSize(458752));
    ASSERT_TRUE(whole.succeeded()) << whole.errorText();
    EXPECT_EQ(whole.state().at("sent"), "whole");
    // Refused before any process starts: a missing runner is never tried.
    const auto tooLarge = runJob(QStringLiteral("/nonexistent/ZandModuleRunner"), requestOfSize(458753));
    EXPECT_EQ(tooLarge.errorText(), "Module request is too large.");
}

TEST(ModuleRunnerJob, MapsEveryAnswerOfTheRunner) {
    FakeRunners fakes;
    const std::string exact = R"(printf '{"state":{"a":"b"}}'; head -c 65517 /dev/zero | tr '\0' ' ')";
    struct Case {
        const char* name;
        std::string body;
        std::optional<ModuleTextMap> state;
        std::string error;
    } cases[] = {
        {"prints nothing", "cat >/dev/null", {}, kUnreadable},
        {"prints garbage", "cat >/dev/null; printf 'garbage'", {}, kUnreadable},
        {"empty object", "cat >/dev/null; printf '{}'", {}, "Module did not return state."},
        {"error only", R"(cat >/dev/null; printf '{"error":"Sensor offline."}')", {}, "Sensor offline."},
        {"state and error", R"(cat >/dev/null; printf '{"state":{"a":"b"},"error":"Both."}')", {}, "Both."},
        {"invalid state",
         R"(cat >/dev/null; printf '{"state":{"_x":"a"}}')",
         {},
         "Module returned invalid or oversized state."},
        {"non-zero exit",
         R"(cat >/dev/null; printf '{"state":{"a":"b"}}'; exit 3)",
         {},
         kStoppedUnexpectedly},
        {"killed by a signal", R"(cat >/dev/null; kill -9 $$)", {}, kStoppedUnexpectedly},
        // The request is larger than a pipe holds: writing it fails, the answer stands.
        {"answers without reading", R"(printf '{"state":{"a":"b"}}')", ModuleTextMap{{"a", "b"}}, ""},
        {"65,536 bytes", "cat >/dev/null; " + exact, ModuleTextMap{{"a", "b"}}, ""},
        {"65,537 bytes",
         "cat >/dev/null; " + exact + "; printf ' '; exec sleep 30",
         {},
         "Module output exceeded its limit."},
        // Nothing but PATH, and no arguments.
        {"environment",
         R"sh(cat >/dev/null; printf '{"state":{"env":"%s","args":"%s"}}' "$(tr '\0' ' ' </proc/$$/environ)" "$#")sh",
         ModuleTextMap{{"env", "PATH=/usr/bin:/bin "}, {"args", "0"}}, ""},
    };
    auto big = request(kCounter);
    big.package.script += "//" + std::string(100000, 'x');
    for (const auto& c : cases) {
        const auto outcome = runJob(fakes.make(QString::fromUtf8(c.name), c.body), big);
        if (c.state) {
            ASSERT_TRUE(outcome.succeeded()) << c.name << ": " << outcome.errorText();
            EXPECT_EQ(outcome.state(), *c.state) << c.name;
        } else {
            EXPECT_FALSE(outcome.succeeded()) << c.name;
            EXPECT_FALSE(outcome.cancelled()) << c.name;
            EXPECT_EQ(outcome.errorText(), c.error) << c.name;
        }
    }
}

// What a crashing runner says on its standard error (a sanitizer's report, say) is kept
// in the runner's private log, which the sentence then names; a runner that said
// nothing leaves the sentence as it is.
TEST(ModuleRunnerJob, ACrashingRunnersErrorOutputIsKeptAndNamed) {
    QTemporaryDir state;
    qputenv("XDG_STATE_HOME", state.path().toUtf8());
    FakeRunners fakes;
    const auto crashing = fakes.make(
        "crashing", "cat >/dev/null; echo 'ERROR: AddressSanitizer: heap-use-after-free' >&2; kill -SEGV $$");
    const auto outcome = runJob(crashing, request(kCounter));
    const QString log = state.filePath(QStringLiteral("KyroZand/logs/runner.log"));
    EXPECT_EQ(outcome.errorText(),
              std::string(kStoppedUnexpectedly) + " Its error output is in " + log.toStdString() + ".");
    QFile file(log);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "ERROR: AddressSanitizer: heap-use-after-free\n");
    EXPECT_EQ(file.permissions() &
                  (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
              QFile::Permissions());

    const auto quiet = runJob(fakes.make("quiet", "cat >/dev/null; kill -SEGV $$"), request(kCounter));
    EXPECT_EQ(quiet.errorText(), kStoppedUnexpectedly);
    qunsetenv("XDG_STATE_HOME");
}

TEST(ModuleRunnerJob, KillsARunnerThatOutlastsItsTimeLimit) {
    FakeRunners fakes;
    // Sleeping uses no CPU time: only the wall-clock limit ends it.
    const auto sleeper = fakes.make("sleeper", "echo $$ > \"$0.pid\"; exec sleep 30");
    const auto outcome = runJob(sleeper, request(kCounter), 300ms);
    EXPECT_EQ(outcome.errorText(), "Module took too long and was stopped. Previous state was kept.");
    EXPECT_TRUE(processGone(fakes.pidIn("sleeper.pid")));

    // A descendant that keeps the output open does not hold the run past its limit.
    const auto parent = fakes.make("parent", "cat >/dev/null; sleep 5 & printf '{\"state\":{\"a\":\"b\"}}'");
    const auto answered = runJob(parent, request(kCounter), 2000ms);
    ASSERT_TRUE(answered.succeeded()) << answered.errorText();
}

TEST(ModuleRunnerJob, CancellationKillsTheRunnerOrKeepsItFromStarting) {
    FakeRunners fakes;
    const auto sleeper = fakes.make("sleeper", "echo $$ > \"$0.pid\"; exec sleep 30");
    const auto cancelled = runJob(sleeper, request(kCounter), 10s, [&](ModuleExecution& job) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return fakes.pidIn("sleeper.pid") > 0; },
                                    kyrozand::testing::entryMsLeft()));
        job.cancel();
    });
    EXPECT_TRUE(cancelled.cancelled());
    EXPECT_THROW((void)cancelled.state(), ModuleRunCancelled);
    EXPECT_EQ(cancelled.errorText(), "");
    EXPECT_TRUE(processGone(fakes.pidIn("sleeper.pid")));

    const auto marker = fakes.make("marker", "touch \"$0.started\"; cat >/dev/null; printf '{}'");
    ModuleExecution job(marker);
    std::optional<ModuleRunOutcome> outcome;
    QObject::connect(&job, &ModuleExecution::finished, [&](const ModuleRunOutcome& o) { outcome = o; });
    job.cancel();
    job.run(request(kCounter));
    ASSERT_TRUE(QTest::qWaitFor([&] { return outcome.has_value(); }, kyrozand::testing::entryMsLeft()));
    EXPECT_TRUE(outcome->cancelled());
    EXPECT_FALSE(QFile::exists(fakes.path("marker.started")));

    // A job that goes away mid-run takes its runner with it.
    const auto lingering = fakes.make("lingering", "echo $$ > \"$0.pid\"; exec sleep 30");
    {
        ModuleExecution doomed(lingering, 10s);
        doomed.run(request(kCounter));
        ASSERT_TRUE(QTest::qWaitFor([&] { return fakes.pidIn("lingering.pid") > 0; },
                                    kyrozand::testing::entryMsLeft()));
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return processGone(fakes.pidIn("lingering.pid")); },
                                kyrozand::testing::entryMsLeft()));
}

TEST(ModuleRunnerJob, RunnerThatCannotStart) {
    FakeRunners fakes;
    const auto notExecutable = fakes.make("plain", "printf '{}'", false);
    for (const QString& path : {QStringLiteral("/nonexistent/ZandModuleRunner"), notExecutable})
        EXPECT_EQ(runJob(path, request(kCounter)).errorText(),
                  "Module runner could not start. Reinstall the packaged KyroZand app.")
            << path.toStdString();
}

TEST(ModuleRunnerJob, TheRunnerLeadsASessionOfItsOwn) {
    // No signal the runner sends to its process group or session reaches the app's.
    FakeRunners fakes;
    const QString runner = fakes.make(QStringLiteral("session"), R"sh(cat > /dev/null
read -r stat < /proc/$$/stat
set -- $stat
printf '{"state":{"session":"%s","group":"%s"}}' "$6" "$5")sh");
    const auto outcome = runJob(runner, request(kCounter));
    ASSERT_TRUE(outcome.succeeded());
    const QString session = QString::fromStdString(outcome.state().at("session"));
    EXPECT_NE(session.toInt(), static_cast<int>(getsid(0)));
    EXPECT_EQ(session, QString::fromStdString(outcome.state().at("group")));
}
