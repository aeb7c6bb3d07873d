// Installed test plugins launched for real, as a child process and as an application:
// the hello, "Running", what the plugin is given, its end, its stop and what it sends.

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <system_error>
#include <thread>

#include <gtest/gtest.h>

#include "Plugins/LoopbackPeer.h"
#include "Plugins/NativePluginLauncher.h"
#include "Plugins/PluginChildWatch.h"
#include "Plugins/PluginSessionScan.h"
#include "Plugins/PluginStoreTestSupport.h"
#include "Plugins/TestPluginBundle.h"
#include "Shell/ShellTestSupport.h"
#include "Support/HeldPipe.h"
#include "Support/LogCapture.h"
#include "Support/ScopedVariable.h"
#include "Support/WakeWatcher.h"

namespace kyrozand::test {
namespace {

using namespace std::chrono_literals;

// Runs the event loop until `done` holds or `limit` passes.
using testing::waitUntil;

bool processGone(pid_t pid) {
    return ::kill(pid, 0) != 0 && errno == ESRCH;
}

// How a plugin that fights its guard ends, in the fights below.
enum class GuardFightEnd { itself, stop, quit, guardKilled, guardStopped };
struct GuardFight {
    std::string id;
    std::string scenario;
    std::string started; // the log line that says the fight is on
    GuardFightEnd end;
    bool pluginFightsGuard;
    // The hopper leaves the plugin's session and process group first; a named pipe
    // that each of its processes holds tells when none is left.
    bool hopperLeaves = false;
};

class PluginLaunch : public ::testing::TestWithParam<std::optional<std::string>> {
protected:
    // Each fight in turn, and what is left of it once it ends (below).
    void fightGuard(const std::vector<GuardFight>& cases);

    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        // The plugin writes its log to the TMPDIR it is given, in both modes.
        temporary = fs::path(folder.path().toStdString()) / "tmp";
        fs::create_directories(temporary);
        previousTemporary = qgetenv("TMPDIR");
        qputenv("TMPDIR", QByteArray::fromStdString(temporary.string()));
        qputenv("KYROZAND_HOST_ONLY", "secret");
        store = std::make_unique<NativePluginStore>(fs::path(folder.path().toStdString()) / "Plugins",
                                                    wake.get());
        auto made = std::make_unique<NativePluginLauncher>(store->directory());
        launcher = made.get();
        store->setLauncher(std::move(made));
    }
    void TearDown() override {
        store.reset();
        qputenv("TMPDIR", previousTemporary);
        qunsetenv("KYROZAND_HOST_ONLY");
        // Whatever the test left is gone within the 2 s of the kill.
        for (const pid_t pid : pids)
            EXPECT_TRUE(waitUntil([pid] { return processGone(pid); })) << "plugin " << pid << " left behind";
    }

    // Installs and launches a test plugin with this scenario.
    void launch(const std::string& scenario, const std::string& id = "com.example.testplugin",
                std::optional<std::string> executable = std::nullopt) {
        TestPluginSetup setup;
        setup.id = id;
        setup.launchMode = GetParam();
        setup.scenario = scenario;
        setup.executable = std::move(executable);
        const fs::path bundles = fs::path(folder.path().toStdString()) / "bundles" / id;
        ASSERT_EQ(install(*store, makeTestPluginBundle(bundles, setup)), std::nullopt);
    }
    [[nodiscard]] fs::path log(const std::string& name = "test-plugin.log") const { return temporary / name; }
    [[nodiscard]] std::optional<QString> status(const std::string& id = "com.example.testplugin") const {
        return store->status(id);
    }
    bool waitForStatus(const QString& text, std::chrono::milliseconds limit = 5s) {
        return waitUntil([&] { return status() == text; }, limit);
    }
    pid_t pluginPid(const std::string& name = "test-plugin.log") {
        pid_t pid = 0;
        waitUntil([&] {
            for (const auto& line : pluginLog(log(name)))
                if (line.starts_with("pid "))
                    pid = static_cast<pid_t>(std::stol(line.substr(4)));
            return pid != 0;
        });
        if (pid != 0)
            pids.push_back(pid);
        return pid;
    }
    bool application() const { return GetParam() == std::optional<std::string>("application"); }

    QTemporaryDir folder;
    fs::path temporary;
    QByteArray previousTemporary;
    std::unique_ptr<WakeWatcher> wake = std::make_unique<WakeWatcher>(QDBusConnection::sessionBus());
    std::unique_ptr<NativePluginStore> store;
    NativePluginLauncher* launcher = nullptr;
    std::vector<pid_t> pids;
};

TEST_P(PluginLaunch, HelloRunningAndWhatThePluginIsGiven) {
    launch("{}");
    EXPECT_EQ(status(), QString::fromUtf8(NativePluginStore::starting));
    ASSERT_TRUE(waitForStatus(QStringLiteral("Running"))) << status()->toStdString();
    const pid_t pid = pluginPid();
    const auto lines = pluginLog(log());
    std::vector<std::string> arguments, variables;
    std::optional<zand::PluginMessage> hello;
    for (const auto& line : lines) {
        if (line.starts_with("argv "))
            arguments.push_back(line.substr(5));
        if (line.starts_with("env "))
            variables.push_back(line.substr(4, line.find('=') - 4));
        if (line.starts_with("recv ") && !hello)
            hello = zand::PluginMessage::fromJson(zand::json::parse(line.substr(5)));
    }
    ASSERT_EQ(arguments.size(), 2u);
    EXPECT_EQ(arguments[1], "--kyrozand-plugin");
    ASSERT_TRUE(hello);
    EXPECT_EQ(hello->type, "hello");
    EXPECT_EQ(hello->sequence, 0u);
    EXPECT_EQ(hello->features, PluginSession::hostFeatures());
    EXPECT_EQ(std::find(variables.begin(), variables.end(), "KYROZAND_HOST_ONLY"), variables.end());
    if (application()) {
        EXPECT_NE(std::find(variables.begin(), variables.end(), "KYROZAND_PLUGIN_PORT"), variables.end());
        EXPECT_NE(std::find(variables.begin(), variables.end(), "DISPLAY"), variables.end());
        EXPECT_TRUE(logHas(log(), "env KYROZAND_PLUGIN_TOKEN="));
    } else {
        // Besides the three, only the locale variables that this program has.
        std::vector<std::string> expected{"HOME", "PATH", "TMPDIR"};
        for (const char* name : NativePluginProcess::localeVariables)
            if (!qgetenv(name).isEmpty())
                expected.emplace_back(name);
        std::sort(expected.begin(), expected.end());
        std::sort(variables.begin(), variables.end());
        EXPECT_EQ(variables, expected);
        EXPECT_TRUE(logHas(log(), "env TMPDIR=" + temporary.string() + "/"));
        EXPECT_TRUE(logHas(log(), "cwd " + store->directory().string()));
    }
    store->stop();
    EXPECT_EQ(status(), QStringLiteral("Stopped"));
    EXPECT_TRUE(waitUntil([pid] { return processGone(pid); }));
}

// A plugin lays out its month from the user's first weekday, as the host's own grid
// heads its columns: the hello says which day that is, and a child is given the
// session's locale variables to format its own texts.
TEST_P(PluginLaunch, ThePluginIsToldTheUsersLocaleAndFirstWeekday) {
    struct Case {
        const char* lang;
        const char* lcTime; // absent: unset
        const char* identifier;
        std::int64_t firstWeekday;
    };
    const Case cases[] = {
        {"en_US.UTF-8", nullptr, "en_US", 1},
        {"de_DE.UTF-8", nullptr, "de_DE", 2},
        {"ar_EG.UTF-8", nullptr, "ar_EG", 7},
        // Dates follow LC_TIME where the session sets it apart from LANG.
        {"en_US.UTF-8", "de_DE.UTF-8", "de_DE", 2},
        {"C", nullptr, "en_US", 1},
    };
    const ScopedVariable all("LC_ALL", std::nullopt), lang("LANG", std::nullopt),
        time("LC_TIME", std::nullopt);
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.lang) + " / " + (c.lcTime ? c.lcTime : "-"));
        lang.set(c.lang);
        time.set(c.lcTime ? std::optional<QByteArray>(c.lcTime) : std::nullopt);
        const std::string name = "locale" + std::to_string(++n);
        launch(R"({"log":")" + name + R"(.log"})", "com.example." + name);
        ASSERT_TRUE(waitUntil([&] { return status("com.example." + name) == QStringLiteral("Running"); }));
        std::optional<zand::PluginMessage> hello;
        std::set<std::string> variables;
        for (const auto& line : pluginLog(log(name + ".log"))) {
            if (line.starts_with("recv ") && !hello)
                hello = zand::PluginMessage::fromJson(zand::json::parse(line.substr(5)));
            if (line.starts_with("env "))
                variables.insert(line.substr(4));
        }
        ASSERT_TRUE(hello && hello->locale);
        EXPECT_EQ(hello->locale->identifier, c.identifier);
        EXPECT_EQ(hello->locale->firstWeekday, c.firstWeekday);
        EXPECT_TRUE(variables.contains(std::string("LANG=") + c.lang));
        EXPECT_EQ(variables.contains(std::string("LC_TIME=") + (c.lcTime ? c.lcTime : "")),
                  c.lcTime != nullptr);
        store->setEnabled("com.example." + name, false);
    }
}

TEST_P(PluginLaunch, APluginIgnoringTerminationIsKilledTwoSecondsAfterStop) {
    launch(R"({"ignoreSigterm":true})");
    ASSERT_TRUE(waitForStatus(QStringLiteral("Running")));
    const pid_t pid = pluginPid();
    store->setEnabled("com.example.testplugin", false);
    EXPECT_EQ(status(), QStringLiteral("Disabled"));
    std::this_thread::sleep_for(1500ms);
    EXPECT_FALSE(processGone(pid)) << "SIGTERM is ignored";
    EXPECT_TRUE(waitUntil([pid] { return processGone(pid); }));
}

TEST_P(PluginLaunch, QuittingEndsEvenAPluginIgnoringTermination) {
    launch(R"({"ignoreSigterm":true})");
    ASSERT_TRUE(waitForStatus(QStringLiteral("Running")));
    const pid_t pid = pluginPid();
    store->stop();
    store.reset(); // as at the program's end: nothing runs the event loop any more
    EXPECT_TRUE(processGone(pid));
}

TEST_P(PluginLaunch, ThePluginsEndAndItsBadDataShowInTheStatus) {
    launch(R"({"steps":[{"message":{"type":"heartbeat"}}],"exitAfterSteps":true})");
    EXPECT_TRUE(waitForStatus(QString::fromLatin1(NativePluginStore::pluginStopped)))
        << status()->toStdString();
    // The framing refuses another interface version before the session sees it.
    store->setEnabled("com.example.testplugin", false);
    launch(R"({"stderrNoise":true,"steps":[{"message":{"type":"heartbeat","apiVersion":2}}]})",
           "com.example.second");
    EXPECT_TRUE(waitUntil([&] {
        return status("com.example.second") == QString::fromLatin1(NativePluginStore::invalidData);
    })) << status("com.example.second")->toStdString();
}

// What a plugin writes to its standard error (a crash, a sanitizer's report) is kept in
// its private log, and the notice of its end names that file until it starts again.
TEST_P(PluginLaunch, ItsStandardErrorIsKeptAndTheStoppedNoticeNamesTheFile) {
    QTemporaryDir state;
    qputenv("XDG_STATE_HOME", state.path().toUtf8());
    launch(
        R"({"stderrNoise":true,"steps":[{"delayMs":300,"message":{"type":"heartbeat"}}],"exitAfterSteps":true})");
    ASSERT_TRUE(waitForStatus(QString::fromLatin1(NativePluginStore::pluginStopped)))
        << status()->toStdString();
    const QString file = state.filePath(QStringLiteral("KyroZand/logs/plugin-com.example.testplugin.log"));
    QFile log(file);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_EQ(log.readAll(), "noise on standard error\n{\"not\":\"a message\"}\n");
    EXPECT_EQ(log.permissions() &
                  (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
              QFile::Permissions());
    EXPECT_EQ(store->statusDetails("com.example.testplugin"),
              QStringLiteral("Its error output is in %1.").arg(file));

    store->restart("com.example.testplugin");
    EXPECT_NE(status(), QString::fromLatin1(NativePluginStore::pluginStopped));
    EXPECT_EQ(store->statusDetails("com.example.testplugin"), std::nullopt);
    ASSERT_TRUE(waitForStatus(QString::fromLatin1(NativePluginStore::pluginStopped)));
    qunsetenv("XDG_STATE_HOME");
}

TEST_P(PluginLaunch, VisibilityActionsAndPresentationReachTheirEnds) {
    std::vector<std::string> presented;
    store->presentPlugin = [&](const std::string& id) { presented.push_back(id); };
    store->setPresented("com.example.testplugin", "display-1", true);
    launch(R"({"features":["inline-media-v1","presentation-v1"],"steps":[
        {"message":{"type":"snapshot","snapshot":{"title":"T","status":"S","activity":"A","fields":[],
          "actions":[{"id":"go","label":"Go","enabled":true},{"id":"off","label":"Off","enabled":false}]}}},
        {"message":{"type":"present"}}],
      "on":{"action":[{"message":{"type":"snapshot","snapshot":{"title":"{in:/action}","status":"S",
          "activity":"A","fields":[],"actions":[{"id":"go","label":"Go","enabled":true}]}}}]}})");
    ASSERT_TRUE(waitUntil([&] { return !presented.empty(); })) << status()->toStdString();
    EXPECT_EQ(presented, std::vector<std::string>{"com.example.testplugin"});
    store->action("com.example.testplugin", "off");
    store->action("com.example.testplugin", "go");
    store->action("com.example.testplugin", "configure");
    ASSERT_TRUE(waitUntil([&] { return logHas(log(), "\"action\":\"configure\""); }));
    std::vector<std::string> received;
    for (const auto& line : pluginLog(log()))
        if (line.starts_with("recv "))
            received.push_back(line);
    ASSERT_EQ(received.size(), 4u);
    EXPECT_NE(received[1].find("\"visible\":true"), std::string::npos) << received[1];
    EXPECT_NE(received[2].find("\"action\":\"go\""), std::string::npos);
    // The plugin answered each action with a snapshot titled after it.
    EXPECT_TRUE(waitUntil([&] {
        const auto it = store->snapshots().find("com.example.testplugin");
        return it != store->snapshots().end() && it->second.title == "configure";
    }));
    EXPECT_EQ(status(), QStringLiteral("Running"));
}

// A plugin that sends dashboards faster than any display shows them: they are taken in
// at most once a frame, each waiting one replaced by the next past the heartbeats and
// the "present" between them, which keeps its place (so it finds a dashboard, never one
// sent after it); every dashboard is taken in or counted as dropped, and the newest
// lands on its own, with no later message to carry it. (None dropped would mean 3,000
// dashboards spread over 48 s.)
TEST_P(PluginLaunch, AFloodOfDashboardsKeepsItsOrderAndItsNewest) {
    std::vector<std::string> presentedWith;
    store->presentPlugin = [&](const std::string& id) {
        presentedWith.push_back(store->snapshots().at(id).title);
    };
    std::uint64_t takenIn = 0;
    QObject::connect(store.get(), &NativePluginStore::snapshotsChanged, [&] { ++takenIn; });
    launch(R"({"features":["dashboard-v1","presentation-v1"],
               "flood":{"count":3000,"presentAfter":1500,"heartbeats":true}})");
    ASSERT_TRUE(waitUntil([&] { return logHas(log(), "flood sent"); }))
        << "the plugin never finished its flood";
    ASSERT_TRUE(waitUntil([&] {
        const auto it = store->snapshots().find("com.example.testplugin");
        return it != store->snapshots().end() && it->second.title == "Flood 3000";
    })) << "the newest dashboard never landed: "
        << status().value_or(QString()).toStdString();
    ASSERT_EQ(presentedWith.size(), 1u);
    EXPECT_LE(std::stoi(presentedWith[0].substr(std::string("Flood ").size())), 1500) << presentedWith[0];
    const std::uint64_t dropped = launcher->droppedSnapshots("com.example.testplugin");
    EXPECT_EQ(takenIn + dropped, 3000u);
    EXPECT_GT(dropped, 0u) << takenIn << " taken in";
    EXPECT_EQ(status(), QStringLiteral("Running"));
}

// A plugin that floods reports the host must take in one by one (results the volume
// controls wait for none of), each behind a dashboard, far faster than one dashboard a
// frame lets them in (a pair a frame: 25 s for these): the host stops reading it once
// what waits is over the inbox's budget, so the plugin's writes wait and what waits
// never grows past the budget and one read; everything is taken in, the newest
// dashboard last, and the plugin runs on.
TEST_P(PluginLaunch, APluginThatOutrunsTheHostIsReadMoreSlowlyNotBuffered) {
    launch(R"({"features":["dashboard-v1","volume-v1"],
               "flood":{"count":1500,"with":{"type":"volumeResult","volumeResult":
                 {"requestID":"0F6C2C1E-9B7D-4E52-A7C4-3D2B1B8E9A10","endpointID":"none","error":"None."}}}})");
    ASSERT_TRUE(waitUntil([&] { return logHas(log(), "flood sent"); }))
        << "the plugin never finished its flood: " << status().value_or(QString()).toStdString();
    ASSERT_TRUE(waitUntil([&] {
        const auto it = store->snapshots().find("com.example.testplugin");
        return it != store->snapshots().end() && it->second.title == "Flood 1500";
    })) << "the newest dashboard never landed: "
        << status().value_or(QString()).toStdString();
    // All of them waiting at once would weigh over 12 MB.
    EXPECT_LE(launcher->highestWaitingWeight("com.example.testplugin"), 2 * PluginInbox::maximumWeight);
    EXPECT_EQ(status(), QStringLiteral("Running"));
}

// A program that cannot be run (its interpreter is missing) shows the platform's reason
// as a child; as an application, the general sentence, with the reason in the log.
TEST_P(PluginLaunch, AProgramThatCannotRunShowsWhy) {
    LogCapture capture;
    launch("{}", "com.example.testplugin", "#!/nonexistent/interpreter\n");
    const std::string reason = std::system_error(ENOENT, std::generic_category(), "testplugin").what();
    const QString expected =
        application() ? QString::fromLatin1(NativePluginStore::invalidData) : QString::fromStdString(reason);
    EXPECT_TRUE(waitForStatus(expected)) << status()->toStdString();
    if (application()) {
        QStringList lines;
        for (const QString& line : LogCapture::taken())
            if (line.contains(QStringLiteral("the application could not be started")))
                lines << line;
        ASSERT_EQ(lines.size(), 1);
        EXPECT_TRUE(lines[0].contains(QString::fromStdString(reason))) << lines[0].toStdString();
    }
}

// Running, as a user would see it in a process list: gone, or a zombie left to its
// new parent (a zombie runs nothing and holds nothing).
bool running(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    if (!std::getline(in, stat))
        return false;
    const auto close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z' &&
           stat[close + 2] != 'X';
}

// What the plugin started lives in its process group, and ends with it: after a stop,
// a refused message, the plugin's own end and the program's end, also when the
// children ignore SIGTERM (they are killed 2 s later).
TEST_P(PluginLaunch, ThePluginsChildrenEndWithItWhateverEndsIt) {
    struct Case {
        std::string id;
        std::string scenario;
        std::function<void(NativePluginStore&)> end; // none: the plugin ends by itself
        const char* status;
    };
    const std::vector<Case> cases = {
        {"com.example.stopped", R"("children":2)",
         [](NativePluginStore& store) { store.setEnabled("com.example.stopped", false); }, "Disabled"},
        {"com.example.stubborn", R"("children":1,"childrenIgnoreSigterm":true)",
         [](NativePluginStore& store) { store.setEnabled("com.example.stubborn", false); }, "Disabled"},
        {"com.example.refused",
         R"("children":2,"steps":[{"delayMs":300,"message":{"type":"heartbeat","pluginID":"com.example.other"}}])",
         nullptr, "Plugin identity or session mismatch."},
        {"com.example.ended",
         R"("children":1,"childrenIgnoreSigterm":true,"steps":[{"delayMs":300,"message":{"type":"heartbeat"}}],"exitAfterSteps":true)",
         nullptr, NativePluginStore::pluginStopped},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        launch(R"({"log":")" + c.id + R"(.log",)" + c.scenario + "}", c.id);
        const pid_t leader = pluginPid(c.id + ".log");
        std::vector<pid_t> children;
        ASSERT_TRUE(waitUntil([&] {
            children.clear();
            for (const auto& line : pluginLog(log(c.id + ".log")))
                if (line.starts_with("child "))
                    children.push_back(static_cast<pid_t>(std::stol(line.substr(6))));
            return children.size() == (c.scenario.find("\"children\":2") != std::string::npos ? 2u : 1u);
        }));
        if (c.end) {
            ASSERT_TRUE(waitUntil([&] { return status(c.id) == QStringLiteral("Running"); }));
            c.end(*store);
        }
        EXPECT_TRUE(waitUntil([&] { return status(c.id) == QString::fromUtf8(c.status); }))
            << status(c.id)->toStdString();
        for (const pid_t pid : children)
            EXPECT_TRUE(waitUntil([&] { return !running(pid); })) << "child " << pid << " of " << leader;
        EXPECT_TRUE(waitUntil([&] { return processGone(leader); })) << "the plugin is reaped";
    }

    // The program's end: the children of a running plugin end before it returns, or
    // within a moment of the kill that it sent.
    launch(R"({"log":"quit.log","children":1,"childrenIgnoreSigterm":true})", "com.example.quit");
    ASSERT_TRUE(waitUntil([&] { return status("com.example.quit") == QStringLiteral("Running"); }));
    const pid_t leader = pluginPid("quit.log");
    pid_t child = 0;
    // The child tells its own id, in its own time.
    ASSERT_TRUE(waitUntil([&] {
        for (const auto& line : pluginLog(log("quit.log")))
            if (line.starts_with("child "))
                child = static_cast<pid_t>(std::stol(line.substr(6)));
        return child != 0;
    }));
    store->stop();
    store.reset();
    EXPECT_TRUE(processGone(leader));
    EXPECT_TRUE(waitUntil([&] { return !running(child); }));
}

// A process group with nothing left in it: a signal reaches every process of a group at
// once, so no process that forks and ends in a loop can be between two ids when it is
// sent (a scan of /proc can miss such a one).
bool groupGone(pid_t group) {
    return ::kill(-group, 0) != 0 && errno == ESRCH;
}

// The plugin sees its guard as process 1 when the guard is the first process of a
// process-id namespace of their own.
bool inNamespaceOfItsOwn(const fs::path& log) {
    const auto lines = pluginLog(log);
    return std::find(lines.begin(), lines.end(), "ppid 1") != lines.end();
}

// Plugins that fight their guard, and guards ended from outside: a child that ignores
// SIGTERM and forks and ends in a loop (a new process id every 0.1 ms or so); a plugin
// that kills its guard; one that stops it. Whatever ends the plugin (its own end, a
// stop, the program's end, its guard killed, or stopped before the program ends),
// nothing it started is left: its process group (the hopper's too) is empty, and its
// session is. In a process-id namespace of their own the plugin cannot reach its guard,
// and the guard's end, however it comes, is the kernel's kill of everything in the
// namespace. Where the kernel refuses the namespace (the entry
// plugins.without-user-namespaces runs this there), a guard that the plugin or a person
// ended leaves what is left to KyroZand, which ends it and says so in the log.
void PluginLaunch::fightGuard(const std::vector<GuardFight>& cases) {
    // Only a namespace or a cgroup holds a process that leaves its session; where the
    // kernel refuses the namespace here, the guard's session is all there is.
    const bool namespaceRefused = qEnvironmentVariableIsSet("KYROZAND_USER_NAMESPACES_REFUSED");
    const auto quit = [&] {
        store->stop();
        store.reset();
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        LogCapture capture;
        const std::string name = c.id + ".log";
        if (c.hopperLeaves && namespaceRefused)
            continue;
        std::optional<kyrozand::testing::HeldPipe> held;
        std::string holds;
        if (c.hopperLeaves) {
            held.emplace(folder.filePath(QString::fromStdString(c.id + ".held")));
            holds = R"("hopperLeaves":true,"hopperHolds":")" + held->path().toStdString() + R"(",)";
        }
        launch(R"({"log":")" + name + R"(",)" + holds + c.scenario + "}", c.id);
        // The guard leads the plugin's session: the session's id is the guard's.
        pid_t session = 0;
        ASSERT_TRUE(waitUntil([&] {
            for (const auto& line : pluginLog(log(name)))
                if (line.starts_with("sid "))
                    session = static_cast<pid_t>(std::stol(line.substr(4)));
            return session != 0 && logHas(log(name), c.started);
        }));
        const pid_t group = pluginPid(name); // the plugin leads its process group
        const bool contained = inNamespaceOfItsOwn(log(name));
        if (c.end == GuardFightEnd::guardKilled)
            ::kill(session, SIGKILL);
        if (c.end == GuardFightEnd::guardStopped)
            ::kill(session, SIGSTOP);
        switch (c.end) {
        case GuardFightEnd::itself:
            EXPECT_TRUE(waitUntil([&] {
                return status(c.id) == QString::fromLatin1(NativePluginStore::pluginStopped);
            })) << status(c.id)->toStdString();
            break;
        case GuardFightEnd::stop:
            store->setEnabled(c.id, false);
            EXPECT_EQ(status(c.id), QStringLiteral("Disabled"));
            break;
        case GuardFightEnd::guardKilled:
            EXPECT_TRUE(waitUntil([&] {
                return status(c.id) == QString::fromLatin1(NativePluginStore::pluginStopped);
            })) << status(c.id)->toStdString();
            break;
        case GuardFightEnd::quit:
        case GuardFightEnd::guardStopped:
            quit();
            // A namespace is gone whole, its processes reaped by the kernel; where a guard
            // that ended first left the plugin's processes to the system, their ends wait
            // for its reaper (below).
            if (contained) {
                EXPECT_TRUE(groupGone(group)) << "left when the store was gone";
            }
            EXPECT_EQ(PluginSessionScan::members(session).size(), 0u) << "left when the store was gone";
            store = std::make_unique<NativePluginStore>(fs::path(folder.path().toStdString()) / "Plugins",
                                                        wake.get());
            store->setLauncher(std::make_unique<NativePluginLauncher>(store->directory()));
            break;
        }
        EXPECT_TRUE(waitUntil([&] { return groupGone(group); }));
        EXPECT_TRUE(waitUntil([&] { return PluginSessionScan::members(session).empty(); }));
        if (held) {
            EXPECT_TRUE(waitUntil([&] { return held->ended(); })) << "a process of the hopper is left";
        }
        // Once the guard and the session are done, whatever the watching thread had to say.
        EXPECT_TRUE(PluginChildWatch::waitForAll(PluginChildWatch::finishLimit));
        const bool swept = capture.taken().filter(QStringLiteral("ended before its session")).size() > 0;
        const bool guardEndedFirst = c.pluginFightsGuard || c.end == GuardFightEnd::guardKilled ||
                                     c.end == GuardFightEnd::guardStopped;
        EXPECT_EQ(swept, !contained && guardEndedFirst);
    }
}

TEST_P(PluginLaunch, APluginFightingItsGuardLeavesNothingOfItsSession) {
    const std::string stubborn = R"("ignoreSigterm":true,"children":1,"childrenIgnoreSigterm":true,)";
    fightGuard({
        {"com.example.hops.itself", R"("hopper":true,"exitAfterSteps":true)", "hopper ",
         GuardFightEnd::itself, false},
        {"com.example.hops.stop", R"("hopper":true)", "hopper ", GuardFightEnd::stop, false},
        {"com.example.hops.quit", R"("hopper":true)", "hopper ", GuardFightEnd::quit, false},
        {"com.example.hops.guard-killed", R"("hopper":true)", "hopper ", GuardFightEnd::guardKilled, false},
        {"com.example.hops.guard-stopped", R"("hopper":true)", "hopper ", GuardFightEnd::guardStopped, false},
        {"com.example.kills.stop", stubborn + R"("guard":"kill")", "guard signalled", GuardFightEnd::stop,
         true},
        {"com.example.kills.quit", stubborn + R"("guard":"kill")", "guard signalled", GuardFightEnd::quit,
         true},
        {"com.example.stops.stop", stubborn + R"("guard":"stop")", "guard signalled", GuardFightEnd::stop,
         true},
        {"com.example.stops.quit", stubborn + R"("guard":"stop")", "guard signalled", GuardFightEnd::quit,
         true},
    });
}

// The same with a hopper that first leaves the plugin's session and process group
// (setsid, then a fork): nothing of it is left either.
TEST_P(PluginLaunch, AHopperThatLeavesItsSessionEndsWithItsGuard) {
    fightGuard({
        {"com.example.leaves.itself", R"("hopper":true,"exitAfterSteps":true)", "hopper ",
         GuardFightEnd::itself, false, true},
        {"com.example.leaves.stop", R"("hopper":true)", "hopper ", GuardFightEnd::stop, false, true},
        {"com.example.leaves.quit", R"("hopper":true)", "hopper ", GuardFightEnd::quit, false, true},
        {"com.example.leaves.guard-killed", R"("hopper":true)", "hopper ", GuardFightEnd::guardKilled, false,
         true},
        {"com.example.leaves.guard-stopped", R"("hopper":true)", "hopper ", GuardFightEnd::guardStopped,
         false, true},
    });
}

INSTANTIATE_TEST_SUITE_P(BothModes, PluginLaunch,
                         ::testing::Values(std::nullopt, std::optional<std::string>("application")),
                         [](const auto& info) {
                             return info.param ? std::string("Application") : std::string("Child");
                         });

// Child-process framing: the line limit and what arrives on a pipe.
using PluginLaunchChild = PluginLaunch;

// A heartbeat line of exactly `length` bytes once the plugin has filled in its id and
// session (a session text has 36 characters).
std::string heartbeatLine(const std::string& id, std::size_t length) {
    const std::string head =
        R"({"apiVersion":1,"type":"heartbeat","pluginID":"{id}","session":"{session}","sequence":1,"pad":")";
    const std::size_t fixed = head.size() - 4 + id.size() - 9 + 36 + 2;
    return head + std::string(length - fixed, 'x') + "\"}";
}

std::string sendingOnce(const std::string& raw) {
    return R"({"steps":[{"raw":)" + zand::json::write(raw) + R"(}],"exitAfterSteps":true})";
}

TEST_P(PluginLaunchChild, LinesUpToTheLimitPassAndOneByteMoreFails) {
    // The plugin ends right after its line: a line taken in shows the end, a refused one
    // the failure.
    const std::string longest = "com.example.longest", over = "com.example.over";
    launch(sendingOnce(heartbeatLine(longest, 131'072)), longest);
    launch(sendingOnce(heartbeatLine(over, 131'073)), over);
    EXPECT_TRUE(waitUntil([&] {
        return status(longest) == QString::fromLatin1(NativePluginStore::pluginStopped);
    })) << status(longest)->toStdString();
    EXPECT_TRUE(waitUntil([&] {
        return status(over) == QString::fromLatin1(NativePluginStore::invalidData);
    })) << status(over)->toStdString();
}

TEST_P(PluginLaunchChild, AWriteToAnEndingPluginShowsItsEndAndOneThatStaysShowsTheFailure) {
    // The host writes after the plugin closed its input: the plugin ending a moment
    // later is what happened; one that keeps running has failed the write.
    const std::string ending = "com.example.ending", staying = "com.example.staying";
    launch(R"({"log":"com.example.ending.log","closeInputAfterSteps":{"exitAfterMs":300}})", ending);
    launch(R"({"log":"com.example.staying.log","closeInputAfterSteps":{}})", staying);
    auto* launcher = static_cast<NativePluginLauncher*>(&store->launcher());
    for (const std::string& id : {ending, staying}) {
        ASSERT_TRUE(waitUntil([&] { return logHas(log(id + ".log"), "input closed"); })) << id;
        // On a loaded machine the ending plugin may be gone already; its end shows all the same.
        if (const auto session = launcher->session(id))
            (void)launcher->send(id, zand::PluginMessage("action", id, *session, 0, std::string("go")));
    }
    EXPECT_TRUE(waitUntil([&] {
        return status(ending) == QString::fromLatin1(NativePluginStore::pluginStopped);
    })) << status(ending)->toStdString();
    EXPECT_TRUE(waitUntil([&] {
        return status(staying) == QString::fromLatin1(NativePluginStore::invalidData);
    })) << status(staying)->toStdString();
}

TEST_P(PluginLaunchChild, SendsToAPluginThatNeverReadsStopAtEightMebibytes) {
    launch(R"({"readInput":false})");
    ASSERT_TRUE(waitForStatus(QStringLiteral("Running")));
    auto* launcher = static_cast<NativePluginLauncher*>(&store->launcher());
    const auto session = launcher->session("com.example.testplugin");
    ASSERT_TRUE(session);
    zand::PluginMessage big("action", "com.example.testplugin", *session, 0, std::string(100'000, 'a'));
    const std::size_t size = big.encoded().size();
    std::size_t accepted = 0;
    std::optional<QString> failure;
    while (!failure && accepted < 16u * 1024 * 1024) {
        failure = launcher->send("com.example.testplugin", big);
        if (!failure)
            accepted += size;
    }
    ASSERT_TRUE(failure);
    EXPECT_EQ(*failure, QString::fromLatin1(NativePluginProcess::queueUnavailable));
    EXPECT_GE(accepted + size, 8'388'608u);
    EXPECT_LE(accepted, 8'388'608u + 1024u * 1024u) << "only the pipe's own buffer may hold more";
    EXPECT_EQ(status(), QStringLiteral("Running")) << "a full queue fails the send, not the worker";
}

// The plugin's start is the guard's to confirm, and the main thread does not wait for
// it: while a slow guard holds the start, the launch stays "Starting…", a message can be
// sent, and it reaches the plugin after the hello once the plugin runs.
TEST_P(PluginLaunchChild, WhatIsSentWhileTheStartIsHeldArrivesOnceThePluginRuns) {
    const std::string realGuard = PluginChildWatch::guardProgram();
    struct Restore {
        std::string path;
        ~Restore() { PluginChildWatch::setGuardProgram(path); }
    } restore{realGuard};
    const fs::path gate = temporary / "go";
    const fs::path held = fs::path(folder.path().toStdString()) / "held-guard";
    std::ofstream(held) << "#!/bin/sh\nwhile [ ! -e " << gate << " ]; do sleep 0.05; done\nexec \""
                        << realGuard << "\" \"$@\"\n";
    ::chmod(held.c_str(), 0755);
    PluginChildWatch::setGuardProgram(held.string());

    const std::string id = "com.example.testplugin";
    launch("{}");
    auto* launcher = static_cast<NativePluginLauncher*>(&store->launcher());
    ASSERT_TRUE(waitUntil([&] { return launcher->session(id).has_value(); })) << status()->toStdString();
    EXPECT_EQ(status(), QString::fromUtf8(NativePluginStore::starting));
    EXPECT_EQ(
        launcher->send(id, zand::PluginMessage("action", id, *launcher->session(id), 0, std::string("go"))),
        std::nullopt);
    std::ofstream(gate).put('\n');
    ASSERT_TRUE(waitForStatus(QStringLiteral("Running"), 10s)) << status()->toStdString();
    (void)pluginPid();
    ASSERT_TRUE(waitUntil([&] { return logHas(log(), "\"action\":\"go\""); }));
    std::vector<std::string> received;
    for (const auto& line : pluginLog(log()))
        if (line.starts_with("recv "))
            received.push_back(line);
    // What the host sends once the plugin is ready comes behind these two.
    ASSERT_GE(received.size(), 2u);
    EXPECT_NE(received[0].find("\"type\":\"hello\""), std::string::npos) << received[0];
    EXPECT_NE(received[1].find("\"action\":\"go\""), std::string::npos) << received[1];
}

// Every refusal of a plugin's line leaves one log line that names the plugin, the
// message type, the rule and the field, while the screen keeps the fixed sentence.
TEST_P(PluginLaunchChild, EachRefusalLogsItsRuleAndField) {
    struct Case {
        const char* cause;
        std::string step;     // one step of the scenario
        const char* features; // "ready"'s features
        const char* status;
        const char* type; // empty: the line names none
        const char* rule;
        const char* field;
    };
    const std::string head = R"("apiVersion":1,"pluginID":"{id}","session":"{session}","sequence":1)";
    const std::string snapshot = R"("title":"T","status":"S","activity":"A","fields":[],"actions":[])";
    const char* invalid = NativePluginStore::invalidData;
    const std::vector<Case> cases = {
        {"missing key",
         R"({"message":{"type":"snapshot","snapshot":{"status":"S","activity":"A","fields":[],"actions":[]}}})",
         "[]", invalid, "snapshot", "a required key is missing", "snapshot.title"},
        {"wrong type",
         R"({"message":{"type":"snapshot","snapshot":{"title":"T","status":5,"activity":"A","fields":[],"actions":[]}}})",
         "[]", invalid, "snapshot", "expected a text, found a number", "snapshot.status"},
        {"bad enum spelling",
         R"({"message":{"type":"caption","caption":{"phase":"Active","title":"T","text":"","detail":"","symbol":""}}})",
         "[]", invalid, "caption", "\u201CActive\u201D is not one of the expected values", "caption.phase"},
        {"apiVersion 2", R"({"message":{"type":"heartbeat","apiVersion":2}})", "[]", invalid, "heartbeat",
         "the interface version must be 1, not 2", "apiVersion"},
        {"broken JSON", R"({"raw":"{\"apiVersion\":1,\"type\":"})", "[]", invalid, "",
         "a line must be one JSON document", "line"},
        {"over-long line",
         R"({"raw":)" + zand::json::write(heartbeatLine("com.example.refusal", 131'073)) + "}", "[]", invalid,
         "heartbeat", "a line holds at most 131,072 bytes, this one 131,073", "line"},
        {"invalid UTF-8",
         R"({"raw":"{)" + zand::json::write(head).substr(1, zand::json::write(head).size() - 2) +
             R"(,\"type\":\"heartbeat\",\"pad\":\"{invalidUtf8}\"}"})",
         "[]", invalid, "", "a line must be valid UTF-8", "line"},
        {"deep nesting",
         R"({"raw":"{)" + zand::json::write(head).substr(1, zand::json::write(head).size() - 2) +
             R"(,\"type\":\"heartbeat\",\"pad\":)" + std::string(600, '[') + std::string(600, ']') + R"(}"})",
         "[]", invalid, "", "JSON may nest at most 512 levels deep", "line"},
        {"over-long activity",
         R"({"message":{"type":"snapshot","snapshot":{"title":"T","status":"S","activity":")" +
             std::string(101, 'a') + R"(","fields":[],"actions":[]}}})",
         "[]", "Invalid plugin display data.", "snapshot", "at most 100 characters", "snapshot.activity"},
        {"far-future fetchedAt",
         R"({"message":{"type":"agenda","agenda":{"date":818931600,"fetchedAt":4000000000,"expiresAt":4000000100,"entries":[]}}})",
         R"(["agenda-v1"])", "Invalid agenda contribution.", "agenda",
         "not more than 30 s ahead of the host's clock", "agenda.fetchedAt"},
        {"invalid volume endpoint",
         R"({"message":{"type":"snapshot","snapshot":{)" + snapshot +
             R"(,"volumeEndpoints":[{"id":"","name":"Out","available":true,"canSetVolume":false,"canMute":false,"observedAt":1}]}}})",
         R"(["volume-v1"])", "Invalid volume endpoint.", "snapshot", "1 to 200 bytes",
         "snapshot.volumeEndpoints.0.id"},
    };
    LogCapture capture;
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cause);
        const std::string id = c.cause == std::string("over-long line")
                                   ? "com.example.refusal"
                                   : "com.example.refusal" + std::to_string(++n);
        launch(std::string(R"({"log":")") + id + R"(.log","features":)" + c.features + R"(,"steps":[)" +
                   c.step + "]}",
               id);
        ASSERT_TRUE(waitUntil([&] { return status(id) == QString::fromUtf8(c.status); }))
            << status(id).value_or(QString()).toStdString();
        const QString message =
            *c.type != 0 ? QStringLiteral("refused its \"%1\" message").arg(QString::fromUtf8(c.type))
                         : QStringLiteral("refused a line that names no message type");
        const QString expected = QStringLiteral("KyroZand: plugin %1 %2 (rule: %3; field: %4): %5")
                                     .arg(QString::fromStdString(id), message, QString::fromUtf8(c.rule),
                                          QString::fromUtf8(c.field), QString::fromUtf8(c.status));
        int found = 0;
        for (const QString& line : LogCapture::taken())
            if (line.contains(QStringLiteral("plugin %1 ").arg(QString::fromStdString(id)))) {
                EXPECT_EQ(line, expected);
                ++found;
            }
        EXPECT_EQ(found, 1);
        store->setEnabled(id, false);
    }
}

INSTANTIATE_TEST_SUITE_P(ChildOnly, PluginLaunchChild, ::testing::Values(std::nullopt),
                         [](const auto&) { return std::string("Child"); });

// What an application-mode plugin is refused, beyond its lines: each refusal leaves one
// log line that names the rule and the field (the key path inside the snapshot), clean
// of whatever the plugin put in its texts.
using PluginLaunchApplication = PluginLaunch;

TEST_P(PluginLaunchApplication, EachRefusalLogsOneLineWithItsRuleAndField) {
    // The silence of a plugin that never connects is measured on a clock moved ahead.
    auto ahead = std::make_shared<std::chrono::milliseconds>(0);
    NativePluginStore::Clock clock;
    clock.monotonic = [ahead] { return std::chrono::steady_clock::now() + *ahead; };
    store->setClock(clock);

    const std::string snapshot = R"("title":"T","status":"S","activity":"A","fields":[],"actions":[])";
    const auto panel = [](int i, const std::string& more = {}) {
        return R"({"id":"p)" + std::to_string(i) + R"(","title":"P","usesMedia":false,"sections":[])" + more +
               "}";
    };
    std::string sevenPanels;
    for (int i = 0; i < 7; ++i)
        sevenPanels += (i > 0 ? "," : "") + panel(i);
    const std::string card =
        R"(,"cards":[{"id":"c","title":"C","subtitle":"","value":"","detail":"","highlighted":false,"actions":[{"id":"ok","label":"OK","enabled":true},{"id":"open-m1","label":"Open","enabled":true}]}])";
    const std::string icon = QByteArray(8'193, 'x').toBase64().toStdString();
    const auto sending = [](const std::string& message) {
        return R"({"steps":[{"message":{"type":"snapshot","snapshot":{)" + message + "}}}]}";
    };
    struct Case {
        const char* cause;
        std::string scenario;
        const char* status; // where the plugin stays or ends
        std::string line;   // the log line, after "KyroZand: plugin <id> "
    };
    const std::vector<Case> cases = {
        {"a second connection", "{}", "Running",
         "refused a loopback connection (rule: another connection had proved itself already, and a launch "
         "accepts "
         "one; field: connection)"},
        {"artwork over its limit", sending(snapshot + R"(,"iconPNG":")" + icon + "\""),
         "Plugin artwork exceeded its limit.",
         "refused its \"snapshot\" message (rule: an image of 1 to 8,192 bytes, this one 8,193; field: "
         "snapshot.iconPNG): Plugin artwork exceeded its limit."},
        {"a bad action id", sending(snapshot + R"(,"panels":[)" + panel(0) + "," + panel(1, card) + "]"),
         "Invalid or conflicting card action.",
         "refused its \"snapshot\" message (rule: \"open-m1\" must match ^[A-Za-z][A-Za-z0-9_]{0,63}$; "
         "field: "
         "snapshot.panels.1.cards.0.actions.1.id): Invalid or conflicting card action."},
        {"too many panels", sending(snapshot + R"(,"panels":[)" + sevenPanels + "]"),
         "Invalid dashboard panels.",
         "refused its \"snapshot\" message (rule: at most 6 panels, this snapshot has 7; field: "
         "snapshot.panels): "
         "Invalid dashboard panels."},
        {"no connection within 15 s", R"({"connect":false})", NativePluginStore::notResponding,
         "stopped (rule: no connection sent this launch's token within 15 s; field: connection): Plugin "
         "stopped "
         "responding. Restart it when ready."},
    };
    LogCapture capture;
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cause);
        const std::string id = "com.example.refused" + std::to_string(++n);
        launch(R"({"log":")" + id + R"(.log")" + (c.scenario == "{}" ? "}" : "," + c.scenario.substr(1)), id);
        const pid_t pid = pluginPid(id + ".log");
        ASSERT_NE(pid, 0);
        if (c.cause == std::string("a second connection")) {
            ASSERT_TRUE(waitUntil([&] { return status(id) == QStringLiteral("Running"); }));
            std::uint16_t port = 0;
            for (const auto& line : pluginLog(log(id + ".log")))
                if (line.starts_with("env KYROZAND_PLUGIN_PORT="))
                    port = static_cast<std::uint16_t>(std::stoi(line.substr(25)));
            ASSERT_NE(port, 0);
            EXPECT_TRUE(LoopbackPeer::connectTo(port).closedWithin(3s));
        } else if (c.cause == std::string("no connection within 15 s")) {
            ASSERT_TRUE(waitUntil([&] { return logHas(log(id + ".log"), "pid "); }));
            *ahead = 15'001ms;
            store->checkHealth();
        }
        const QString expected = QStringLiteral("KyroZand: plugin %1 ").arg(QString::fromStdString(id)) +
                                 QString::fromStdString(c.line);
        const auto lines = [&] {
            QStringList about;
            for (const QString& line : LogCapture::taken())
                if (line.contains(QStringLiteral("plugin %1 ").arg(QString::fromStdString(id))))
                    about << line;
            return about;
        };
        EXPECT_TRUE(waitUntil([&] { return !lines().isEmpty(); }));
        EXPECT_TRUE(waitUntil([&] { return status(id) == QString::fromUtf8(c.status); }))
            << status(id).value_or(QString()).toStdString();
        EXPECT_EQ(lines(), QStringList{expected});
        store->setEnabled(id, false);
    }
}

INSTANTIATE_TEST_SUITE_P(ApplicationOnly, PluginLaunchApplication,
                         ::testing::Values(std::optional<std::string>("application")),
                         [](const auto&) { return std::string("Application"); });

// Sleep and wake arrive as logind's signal on the session's bus, which this test owns
// under logind's name (in a session of its own).
using PluginLaunchBus = PluginLaunch;

TEST_P(PluginLaunchBus, SleepStopsAndWakeRelaunches) {
    if (qgetenv("KYROZAND_PLUGIN_BUS_SESSION") != "1")
        GTEST_SKIP() << "owns a bus name: runs in the plugin-launch.bus session";
    ASSERT_TRUE(QDBusConnection::sessionBus().registerService(QStringLiteral("org.freedesktop.login1")));
    launch("{}");
    store->start();
    ASSERT_TRUE(waitForStatus(QStringLiteral("Running")));
    const pid_t first = pluginPid();
    const auto prepare = [](bool sleeping) {
        QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/login1"),
                                                         QStringLiteral("org.freedesktop.login1.Manager"),
                                                         QStringLiteral("PrepareForSleep"));
        signal << sleeping;
        QDBusConnection::sessionBus().send(signal);
    };
    prepare(true);
    ASSERT_TRUE(waitForStatus(QStringLiteral("Sleeping")));
    EXPECT_TRUE(waitUntil([first] { return processGone(first); }));
    prepare(false);
    EXPECT_TRUE(waitForStatus(QStringLiteral("Running")));
    store->stop();
    QDBusConnection::sessionBus().unregisterService(QStringLiteral("org.freedesktop.login1"));
}

INSTANTIATE_TEST_SUITE_P(BothModes, PluginLaunchBus,
                         ::testing::Values(std::nullopt, std::optional<std::string>("application")),
                         [](const auto& info) {
                             return info.param ? std::string("Application") : std::string("Child");
                         });

// The program killed outright (SIGKILL, as a crash or the out-of-memory killer would end
// it) while its plugins run, in both launch modes, with children that ignore SIGTERM:
// nothing a plugin started is left, a child that started a session of its own (and its
// child) included. The program runs in a session of its own ("ctest -R
// plugins.host-killed", and plugins.host-killed-without-user-namespaces where the kernel
// refuses the guard its namespace).
TEST(PluginHostKilled, NothingAPluginStartedOutlivesTheProgram) {
    if (qEnvironmentVariableIsEmpty("KYROZAND_PLUGIN_HOST_KILLED_SESSION"))
        GTEST_SKIP() << "runs the program in a session of its own (ctest -R plugins.host-killed)";
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const fs::path root(home.path().toStdString());
    const fs::path temporary = root / "tmp";
    fs::create_directories(temporary);
    const std::vector<std::pair<std::string, std::optional<std::string>>> plugins = {
        {"com.example.child", std::nullopt}, {"com.example.application", "application"}};
    {
        // Installed as the program's own store would install them; nothing runs here.
        NativePluginStore store(root / "data/KyroZand/Plugins", nullptr);
        for (const auto& [id, mode] : plugins) {
            TestPluginSetup setup;
            setup.id = id;
            setup.launchMode = mode;
            setup.scenario =
                R"({"log":")" + id +
                R"(.log","children":2,"sessionChildren":1,"childrenIgnoreSigterm":true,"ignoreSigterm":true,"heartbeatMs":2000})";
            ASSERT_EQ(install(store, makeTestPluginBundle(root / "bundles" / id, setup)), std::nullopt) << id;
        }
    }

    QProcess program;
    QProcessEnvironment environment = kyrozand::testing::programEnvironment(home);
    environment.insert(QStringLiteral("TMPDIR"), QString::fromStdString(temporary.string()));
    program.setProcessEnvironment(environment);
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.start(kyrozand::testing::programPath(), {});
    ASSERT_TRUE(program.waitForStarted());

    // Each plugin and its child in its session; a child in a session of its own and that
    // one's child.
    std::vector<pid_t> started;
    std::vector<pid_t> ownSession;
    const bool allStarted = waitUntil([&] {
        started.clear();
        ownSession.clear();
        for (const auto& [id, mode] : plugins)
            for (const auto& line : pluginLog(temporary / (id + ".log"))) {
                const auto pid = [&line] {
                    return static_cast<pid_t>(std::stol(line.substr(line.find(' ') + 1)));
                };
                if (line.starts_with("pid ") || line.starts_with("child "))
                    started.push_back(pid());
                else if (line.starts_with("own-session "))
                    ownSession.push_back(pid());
            }
        return started.size() == 2 * 2 && ownSession.size() == 2 * 2;
    });
    ::kill(static_cast<pid_t>(program.processId()), SIGKILL);
    EXPECT_TRUE(kyrozand::testing::finishesWithinEntry(program));
    ASSERT_TRUE(allStarted) << started.size() << " of 4 processes and " << ownSession.size()
                            << " of 4 in sessions of their own started";
    for (const pid_t pid : started)
        EXPECT_TRUE(waitUntil([pid] { return !running(pid); })) << pid << " outlived the program";
    for (const pid_t pid : ownSession)
        EXPECT_TRUE(waitUntil([pid] { return !running(pid); }))
            << pid << " (a session of its own) outlived the program";
}

} // namespace
} // namespace kyrozand::test
