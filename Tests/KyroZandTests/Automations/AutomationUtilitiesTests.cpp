// "notice" and "shortcut" invoked by another participant, with real tool processes.

#include "Automations/AutomationTestSupport.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include "Shell/ShellTestSupport.h"
#include "Support/MainScheduler.h"

#include <csignal>

namespace kyrozand::testing {
namespace {

// Lets kCaller invoke both utilities and puts a shell script in the place of the shortcut tool.
// The script is a real process, so its output and exit take real time and are awaited with
// waitFor(), while the store's time limits follow the hand-driven scheduler and are reached with
// scheduler.advance(). The exception is the cancel test, which builds a store on the system
// scheduler.
class AutomationUtilitiesTest : public AutomationFixture {
protected:
    QString tool;

    void SetUp() override {
        AutomationFixture::SetUp();
        // setAllowed() takes a catalogue entry, so the utilities are picked from what the router
        // exports; this needs the store that the base SetUp() has just started.
        for (const char* name : {"notice", "shortcut"})
            for (const auto& entry : router.exported())
                if (entry.address.plugin == AutomationStore::utilitiesID && entry.address.name == name)
                    router.setAllowed(kCaller, entry, true);
        // Reads `tool` at the time of the call, so useTool() can set the path after this.
        store->shortcutTool = [this] { return tool; };
    }

    // A tool that logs "[arg]…" and then runs `body`.
    void useTool(const QByteArray& body) {
        tool = dir.filePath(QStringLiteral("tool"));
        QFile file(tool);
        // A failed ASSERT leaves this helper but not the test that called it.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The arguments run and Tea are logged as "[run][Tea]", so a name split in two would show
        // as extra brackets. This line is written before `body` runs, which is why tests find the
        // body's first own line at index 1.
        file.write(
            "#!/bin/sh\nline=; for a in \"$@\"; do line=\"$line[$a]\"; done\nprintf '%s\\n' \"$line\" >> '" +
            QFile::encodeName(dir.filePath(QStringLiteral("log"))) + "'\n" + body + "\n");
        // Must come before the tool is started: it flushes the script, and Linux refuses to
        // execute a file that is still open for writing.
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    [[nodiscard]] QByteArray log() const {
        return fileBytes(std::filesystem::path(dir.filePath(QStringLiteral("log")).toStdString()));
    }

    zand::Uuid invoke(const std::string& name, std::optional<zand::PluginValues> values) {
        const zand::Uuid request = zand::Uuid::random();
        router.receive(zand::PluginBusMessage(Operation::invoke, request,
                                              zand::PluginActionAddress(AutomationStore::utilitiesID, name),
                                              std::nullopt, std::nullopt, std::move(values)),
                       kCaller, clock.now());
        // A request the router turned down has no run and is left alone. Otherwise the approval is
        // given here, so that tests need not answer a review first.
        if (routerRun(request))
            router.approve(request, clock.now());
        return request;
    }

    // Keeps final updates and drops progress, so an empty result means "not ended yet" and a size
    // of 1 means the caller was told the end exactly once.
    [[nodiscard]] std::vector<zand::PluginRunUpdate> updatesFor(const zand::Uuid& request) const {
        std::vector<zand::PluginRunUpdate> updates;
        for (const auto& m : heard)
            if (m.operation == Operation::update && m.requestID == request && m.update &&
                zand::terminal(m.update->phase))
                updates.push_back(*m.update);
        return updates;
    }

    // Real time: the tool's exit arrives through the event loop.
    // By default until the entry's deadline; a limit of its own only where the time is
    // itself the point.
    bool waitFor(const std::function<bool()>& done, int milliseconds = -1) {
        // With a condition that stays false, as in waitFor([] { return false; }, 200), this is a
        // plain pause that keeps the event loop running.
        const QDeadlineTimer deadline =
            milliseconds < 0 ? kyrozand::testing::entryDeadline() : QDeadlineTimer(milliseconds);
        while (!done() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // Asked once more, so a condition fulfilled by the last events counts even if the deadline
        // passed meanwhile.
        return done();
    }
};

TEST_F(AutomationUtilitiesTest, NoticeReplacesTheLastOne) {
    const auto first = invoke("notice", zand::PluginValues{{"message", text("Tea is ready")}});
    // There is no pump() in between: the notice and the caller's final update are both there when
    // invoke() returns.
    EXPECT_EQ(store->notice(), QStringLiteral("Tea is ready"));
    ASSERT_EQ(updatesFor(first).size(), 1u);
    EXPECT_EQ(updatesFor(first)[0].phase, Phase::succeeded);
    EXPECT_EQ(updatesFor(first)[0].message, "");
    invoke("notice", zand::PluginValues{{"message", text("")}});
    // An empty message is still a notice: an optional without a value would not equal an empty
    // string.
    EXPECT_EQ(store->notice(), QString(""));
}

TEST_F(AutomationUtilitiesTest, ExitStatusDecidesTheOutcome) {
    struct Case {
        const char* body;
        Phase phase;
        const char* message;
    };
    for (const Case& c : {Case{"exit 0", Phase::succeeded, AutomationStore::shortcutFinished},
                          Case{"exit 3", Phase::failed, AutomationStore::shortcutFailed}}) {
        SCOPED_TRACE(c.body);
        useTool(c.body);
        const auto request = invoke("shortcut", zand::PluginValues{{"name", text("Morning")}});
        ASSERT_TRUE(waitFor([&] { return !updatesFor(request).empty(); }));
        EXPECT_EQ(updatesFor(request)[0].phase, c.phase);
        EXPECT_EQ(updatesFor(request)[0].message, c.message);
        // By the time the caller hears of the end, the store must have stopped counting the
        // process.
        EXPECT_EQ(store->runningShortcuts(), 0u);
    }
}

TEST_F(AutomationUtilitiesTest, NamesReachTheToolAsOneArgument) {
    useTool("exit 0");
    const QString marker = dir.filePath(QStringLiteral("touched"));
    // If a shell saw the first name it would create the marker file; the second looks like an
    // option and the third like a path. Each must arrive unchanged as the argument after "run".
    const std::vector<std::string> names = {"x; touch " + marker.toStdString(), "-h", "../x"};
    std::vector<zand::Uuid> requests;
    for (const auto& name : names)
        requests.push_back(invoke("shortcut", zand::PluginValues{{"name", text(name)}}));
    ASSERT_TRUE(waitFor([&] {
        return std::all_of(requests.begin(), requests.end(),
                           [&](const auto& r) { return !updatesFor(r).empty(); });
    }));
    // The three tools run side by side, so the checks below do not depend on the order of the
    // lines.
    const QByteArray lines = log();
    // The search includes the closing bracket and the newline, so it also proves that the name was
    // the last argument.
    for (const auto& name : names)
        EXPECT_NE(lines.indexOf(QByteArray("[run][") + QByteArray::fromStdString(name) + "]\n"), -1) << name;
    EXPECT_EQ(lines.count('\n'), 3);
    EXPECT_FALSE(QFile::exists(marker));
}

TEST_F(AutomationUtilitiesTest, UnusableArgumentsStartNothingAndAnswerNothing) {
    useTool("exit 0");
    // No values at all, a name of the wrong kind, and an empty name, which has the right kind and
    // is left for the store to turn down.
    const std::vector<std::optional<zand::PluginValues>> arguments = {
        std::nullopt, zand::PluginValues{{"name", zand::PluginValue::number(3)}},
        zand::PluginValues{{"name", text("")}}};
    for (const auto& values : arguments) {
        // Straight to the participant: the router would already refuse the first two.
        const zand::Uuid request = zand::Uuid::random();
        store->utility(zand::PluginBusMessage(
            Operation::execute, request, zand::PluginActionAddress(AutomationStore::utilitiesID, "shortcut"),
            std::nullopt, std::nullopt, values));
        EXPECT_EQ(store->runningShortcuts(), 0u);
        EXPECT_TRUE(updatesFor(request).empty());
    }
    pump();
    EXPECT_TRUE(log().isEmpty());
}

// A stopped run ends what the shortcut started in its process group as well: with the
// shortcut, when both ignore the terminate signal (the kill 2 s later goes to the
// group), and at once when the shortcut ends on it while what it started ignores it.
TEST_F(AutomationUtilitiesTest, AStopEndsWhatTheShortcutStartedInItsGroup) {
    const QByteArray logPath = QFile::encodeName(dir.filePath(QStringLiteral("log")));
    const auto running = [](pid_t pid) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            return false;
        const QByteArray line = stat.readAll();
        // The line reads "pid (command) state ...", and the command may itself hold spaces or
        // brackets, so the last bracket is the one to trust. In "4711 (sh) Z 1" it is at 8 and the
        // state at 10. Z is a zombie: dead, but listed until its parent collects it, so it counts
        // as ended.
        const qsizetype close = line.lastIndexOf(')');
        return close > 0 && line.size() > close + 2 && line[close + 2] != 'Z';
    };
    struct Case {
        const char* cause;
        QByteArray answer; // the shortcut's own answer to the terminate signal
        bool endsOnTerminate;
    };
    const std::vector<Case> cases = {{"the shortcut ignores it too", "trap '' TERM", false},
                                     {"the shortcut ends on it", "trap 'exit 0' TERM", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cause);
        // A "child" line left from the previous case would end the wait below too early and give
        // an old process id.
        QFile::remove(dir.filePath(QStringLiteral("log")));
        // Each says it runs once its answer to the signal is set: the child itself, with
        // its own id read from /proc.
        useTool(c.answer + "\n(trap '' TERM; read -r pid rest < /proc/self/stat; echo \"child $pid\" >> '" +
                logPath + "'; while :; do sleep 0.05; done) &\nwhile :; do sleep 0.05; done");
        invoke("shortcut", zand::PluginValues{{"name", text("Leaves")}});
        ASSERT_TRUE(waitFor([&] { return log().contains("child"); }));
        const pid_t child = log().split('\n').value(1).mid(6).toInt();
        // Text that is no number becomes 0, and running(0) would then pass for an ended child.
        ASSERT_GT(child, 0);
        // Reaches the store's own 125 s limit, at which it sends the terminate signal.
        scheduler.advance(std::chrono::seconds(125));
        if (!c.endsOnTerminate) {
            // Real time for the signal to arrive, so that the child being alive afterwards means
            // something.
            waitFor([] { return false; }, 200);
            EXPECT_TRUE(running(child)) << "it ignored the terminate signal";
            scheduler.advance(std::chrono::seconds(2));
        }
        // In the second case the scheduler has not moved past 125 s, so the child must be gone
        // without the 2 s grace.
        EXPECT_TRUE(waitFor([&] { return store->runningShortcuts() == 0 && !running(child); }));
    }
}

TEST_F(AutomationUtilitiesTest, CancelKillsAToolThatIgnoresTerminateTwoSecondsLater) {
    // Real time, once: the grace between the two signals.
    store.reset();
    // makeStore() would pass the manual scheduler, so this store is built by hand, and the
    // joining, the permission and the tool hook are repeated for it.
    store = std::make_unique<AutomationStore>(folder(), MainScheduler::system(), clock);
    store->start(router, [this](const std::string& id, const QString& name, AutomationStore::Consumer c) {
        participants.join(id, name, std::move(c));
    });
    for (const auto& entry : router.exported())
        if (entry.address.plugin == AutomationStore::utilitiesID && entry.address.name == "shortcut")
            router.setAllowed(kCaller, entry, true);
    store->shortcutTool = [this] { return tool; };
    useTool("trap '' TERM\necho ready >> '" + QFile::encodeName(dir.filePath(QStringLiteral("log"))) +
            "'\nwhile :; do sleep 0.05; done");

    const auto request = invoke("shortcut", zand::PluginValues{{"name", text("Stubborn")}});
    // "ready" is logged after the trap is set; a cancel before that would end the shell at the
    // first signal. The logged name must not contain the awaited word, or the wait would end at
    // the argument line.
    ASSERT_TRUE(waitFor([&] { return log().contains("ready"); }));
    QElapsedTimer elapsed;
    elapsed.start();
    router.receive(zand::PluginBusMessage(Operation::cancel, request), kCaller, clock.now());
    ASSERT_TRUE(waitFor([&] { return updatesFor(request).size() == 1; }));
    // A tool ended by the first signal would be reported well before this; the bound leaves 100 ms
    // of slack below the 2 s grace.
    EXPECT_GE(elapsed.elapsed(), 1900);
    EXPECT_EQ(updatesFor(request)[0].phase, Phase::failed);
    EXPECT_EQ(updatesFor(request)[0].message, AutomationStore::shortcutFailed);
}

TEST_F(AutomationUtilitiesTest, OwnTimeLimitTerminatesThenKillsALingeringTool) {
    // The router's own 120 s limit has already told the caller by then; what is
    // checked here is that no tool outlives 125 s (plus the grace when it resists).
    const QByteArray logPath = QFile::encodeName(dir.filePath(QStringLiteral("log")));
    // The line comes after the trap is set: a signal before it would find no trap.
    useTool("trap 'echo term >> \"" + logPath + "\"; exit 0' TERM\necho \"pid $$\" >> '" + logPath +
            "'\nwhile :; do sleep 0.05; done");
    invoke("shortcut", zand::PluginValues{{"name", text("Polite")}});
    ASSERT_TRUE(waitFor([&] { return log().contains("pid"); }));
    // One second short of the limit: together with the single second added below, this pins the
    // signal to 125 s.
    scheduler.advance(std::chrono::seconds(124));
    // Gives a signal sent too early time to show up in the log.
    waitFor([] { return false; }, 100);
    EXPECT_FALSE(log().contains("term"));
    EXPECT_EQ(store->runningShortcuts(), 1u);
    scheduler.advance(std::chrono::seconds(1));
    // The shell runs its trap once the current sleep has ended, so the reply can lag a little and
    // has to be awaited.
    EXPECT_TRUE(waitFor([&] { return log().contains("term") && store->runningShortcuts() == 0; }));

    // The first tool's "pid" line would otherwise satisfy the next wait and yield the id of a
    // process that has already ended.
    QFile::remove(dir.filePath(QStringLiteral("log")));
    useTool("trap '' TERM\necho \"pid $$\" >> '" + logPath + "'\nwhile :; do sleep 0.05; done");
    invoke("shortcut", zand::PluginValues{{"name", text("Stubborn")}});
    ASSERT_TRUE(waitFor([&] { return log().contains("pid"); }));
    const QByteArray line = log().split('\n').value(1);
    const pid_t pid = line.mid(4).toInt();
    // An id of 0 would make the kill() below ask about the test's own process group, which exists.
    ASSERT_GT(pid, 0);
    scheduler.advance(std::chrono::seconds(125));
    waitFor([] { return false; }, 200);
    EXPECT_EQ(store->runningShortcuts(), 1u) << "it ignored the terminate signal";
    scheduler.advance(std::chrono::seconds(2));
    // Checked with no wait: the store stops counting the process as it kills it, not when the exit
    // arrives.
    EXPECT_EQ(store->runningShortcuts(), 0u) << "killed and forgotten";
    // Signal 0 sends nothing and just tells whether the process exists. A killed process exists
    // until it is collected, so this needs the event loop to run.
    EXPECT_TRUE(waitFor([&] { return ::kill(pid, 0) != 0; }));
}

} // namespace
} // namespace kyrozand::testing
