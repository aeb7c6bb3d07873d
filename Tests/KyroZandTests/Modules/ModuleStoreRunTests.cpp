// Module runs through the real runner program. An outcome is applied only when the
// event loop turns, so everything a test does between two waits happens while the
// runs it started are still going.

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "ModuleTestSupport.h"
#include "Modules/ModuleStore.h"
#include "Shell/ShellTestSupport.h"

using namespace kyrozand;
using namespace kyrozand::test;
using zand::ModuleFeedEvent;
using zand::ModuleTextMap;

namespace {

// Each test gets a fresh temporary directory and a store over a file in it. Runs are started
// through the store, waited for with settle(), then judged by the published state, the errors and
// sometimes the file itself.
class ModuleStoreRunTest : public ::testing::Test {
protected:
    // Must stay declared before the store: members are initialised in this order, and the store's
    // initialiser calls file(), which reads this directory. On the way out the store is destroyed
    // first, while its directory still exists.
    QTemporaryDir dir;
    QString file() const { return dir.path() + QStringLiteral("/KyroZand/modules-v1.json"); }
    ModuleStore store{file(), runnerPath()};

    void SetUp() override {
        // A fatal failure here keeps the test body from running, so a build without the runner
        // fails with its path and not with a series of confusing refusals.
        ASSERT_TRUE(QFileInfo(runnerPath()).isExecutable()) << runnerPath().toStdString();
    }

    // Installs without keeping the first run, so that a test starts from idle modules.
    void installIdle(const std::string& id, bool feed = false) {
        // Installing starts a run and cancelling drops it, so the state stays the package's
        // initial {"count": "0"}. It has no "label" yet, because only a completed run of the
        // script adds one.
        store.install(package(id, feed));
        store.cancel(id);
    }
    // Whether every run ended before the entry's deadline.
    [[nodiscard]] bool settle() {
        // Waiting turns the event loop, which is what lets outcomes be applied. False means the
        // deadline passed with a run still going, so callers assert on it.
        return QTest::qWaitFor([&] { return store.running().empty(); }, kyrozand::testing::entryMsLeft());
    }
    // The lookup is dereferenced unchecked: the id must belong to an installed module.
    const ModuleTextMap& state(const std::string& id) { return store.module(id)->state; }
    // An empty string stands for no entry, so a test can ask about a module that has no error.
    QString error(const std::string& id) {
        const auto it = store.errors().find(id);
        return it == store.errors().end() ? QString() : it->second;
    }
};

} // namespace

TEST_F(ModuleStoreRunTest, AnInstallRunsOnceAndAButtonPressedTwiceRunsOnce) {
    store.install(package("zq.kyro.one"));
    EXPECT_EQ(store.running(), std::set<std::string>{"zq.kyro.one"});
    ASSERT_TRUE(settle());
    // The install's run has no action, so the script computes 0 + 0 and copies the setting's
    // default "plain" into the label.
    EXPECT_EQ(state("zq.kyro.one"), (ModuleTextMap{{"count", "0"}, {"label", "plain"}}));
    EXPECT_TRUE(store.errors().empty());

    QSignalSpy runs(&store, &ModuleStore::runningChanged);
    store.invoke("zq.kyro.one", "step");
    store.invoke("zq.kyro.one", "step");
    // Counted before the event loop turns, so the signal can only come from the two calls above:
    // the second found the module running and started nothing.
    EXPECT_EQ(runs.count(), 1);
    ASSERT_TRUE(settle());
    EXPECT_EQ(state("zq.kyro.one").at("count"), "1");
    // The new state is in the file.
    EXPECT_EQ(ModuleStore(file(), runnerPath()).modules(), store.modules());
}

TEST_F(ModuleStoreRunTest, TheExampleModuleRunsItsSettingsAndActions) {
    const auto hello = ModuleStore::example(QStringLiteral("HelloZand"),
                                            QStringLiteral(KYROZAND_BUILD_DIR "/share/kyrozand"));
    store.install(hello);
    ASSERT_TRUE(settle());
    store.configure(hello.id, "goal", "2");
    // Changing a setting starts a run of its own. Without this wait the action below would find
    // the module running and be ignored.
    ASSERT_TRUE(settle());
    store.invoke(hello.id, hello.actions[0].id);
    ASSERT_TRUE(settle());
    const auto& s = state(hello.id);
    // One action against a goal of 2 gives 1 wave and a progress of 50, and the activity text is
    // filled from state and configuration together as "1/2 waves".
    EXPECT_EQ(s.at("waves"), "1");
    EXPECT_EQ(s.at("progress"), "50");
    EXPECT_EQ(zand::ModulePackage::text(*hello.activity, s, store.module(hello.id)->configuration),
              "1/2 waves");
    EXPECT_TRUE(store.errors().empty()) << error(hello.id).toStdString();
}

TEST_F(ModuleStoreRunTest, RefusedRunsLeaveASentenceOnTheirModuleOnly) {
    for (const char* id : {"zq.kyro.a", "zq.kyro.b", "zq.kyro.c", "zq.kyro.d", "zq.kyro.e"})
        installIdle(id);
    // The package declares only "step", "fail" and "grow", so this id is refused before a run
    // starts.
    store.invoke("zq.kyro.a", "nothing");
    EXPECT_EQ(error("zq.kyro.a"), QStringLiteral("This action is not available."));
    for (const char* id : {"zq.kyro.a", "zq.kyro.b", "zq.kyro.c", "zq.kyro.d"})
        store.invoke(id, "step");
    // Four runs at once is the limit, which the fifth module meets below.
    EXPECT_EQ(store.running().size(), 4u);
    EXPECT_TRUE(error("zq.kyro.a").isEmpty()) << "a started run clears the module's error";
    store.invoke("zq.kyro.e", "step");
    EXPECT_EQ(error("zq.kyro.e"), QStringLiteral("Other modules are busy. Try again shortly."));
    EXPECT_EQ(store.errors().size(), 1u);
    ASSERT_TRUE(settle());
    // Had the refused step been queued, it would have run once a slot was free and made the count
    // 1.
    EXPECT_EQ(state("zq.kyro.e").at("count"), "0") << "a refused run is not queued";

    store.setEnabled("zq.kyro.e", false);
    store.invoke("zq.kyro.e", "step");
    EXPECT_TRUE(store.running().empty());

    // A second store reads the same saved modules but has a runner path that does not exist. The
    // refusal is found in its own errors, not in those of the first store.
    ModuleStore without(file(), dir.path() + QStringLiteral("/no-runner"));
    without.invoke("zq.kyro.a", "step");
    EXPECT_EQ(without.errors().at("zq.kyro.a"),
              QStringLiteral("Install the packaged KyroZand app to run modules."));
}

TEST_F(ModuleStoreRunTest, AFailedRunKeepsThePreviousStateAndShowsItsSentence) {
    installIdle("zq.kyro.one");
    struct Case {
        const char* action;
        QString sentence;
    };
    // "fail" throws inside the script, while "grow" returns normally but with a value of 3000
    // characters, so the second case is refused only when the result is checked.
    for (const Case& c : {Case{"fail", QStringLiteral("Module action failed. Previous state was kept.")},
                          Case{"grow", QStringLiteral("Module returned invalid or oversized state.")}}) {
        SCOPED_TRACE(c.action);
        const QByteArray before = readAll(file());
        store.invoke("zq.kyro.one", c.action);
        ASSERT_TRUE(settle());
        EXPECT_EQ(error("zq.kyro.one"), c.sentence);
        // Still without "label": nothing of a run's result has reached the state since the
        // install.
        EXPECT_EQ(state("zq.kyro.one"), (ModuleTextMap{{"count", "0"}}));
        EXPECT_EQ(readAll(file()), before);
    }
}

TEST_F(ModuleStoreRunTest, AnUnchangedStateWritesNothingAndAnUnwritableOneIsNotKept) {
    store.install(package("zq.kyro.one"));
    ASSERT_TRUE(settle());
    const ino_t written = inode(file());
    // A run without an action returns the same count and label as before. The unchanged inode
    // shows that the file was not replaced.
    store.invoke("zq.kyro.one");
    ASSERT_TRUE(settle());
    EXPECT_EQ(inode(file()), written);
    EXPECT_TRUE(store.errors().empty());

    const auto before = store.modules();
    QFile::remove(file());
    // Puts a directory with something in it under the file's name. A rename cannot put a file over
    // a directory, so the save of the next run fails.
    QDir().mkpath(file() + QStringLiteral("/inside"));
    store.invoke("zq.kyro.one", "step");
    ASSERT_TRUE(settle());
    // The step itself succeeds and would give count 1, but a state that could not be saved is not
    // published either.
    EXPECT_EQ(store.modules(), before);
    ASSERT_TRUE(store.notice().has_value());
    EXPECT_EQ(error("zq.kyro.one"), *store.notice());
}

TEST_F(ModuleStoreRunTest, StopEndsTheRunAtOnceAndItsOutcomeIsDropped) {
    installIdle("zq.kyro.one");
    installIdle("zq.kyro.two");
    store.invoke("zq.kyro.one", "step");
    store.invoke("zq.kyro.one", "fail"); // ignored: the module is running
    store.cancel("zq.kyro.one");
    // Checked without turning the event loop: cancel itself ends the run, not a later notice that
    // the runner has exited.
    EXPECT_TRUE(store.running().empty());
    // A later run of another module ends after the runner of the first was killed.
    store.invoke("zq.kyro.two", "step");
    ASSERT_TRUE(settle());
    // Gives a late outcome of the killed runner time to arrive, so that the checks below would
    // catch it being applied.
    QTest::qWait(100);
    EXPECT_EQ(state("zq.kyro.one").at("count"), "0");
    EXPECT_TRUE(store.errors().empty());
    EXPECT_EQ(state("zq.kyro.two").at("count"), "1");
}

TEST_F(ModuleStoreRunTest, ChangingASettingReplacesTheRunningRun) {
    installIdle("zq.kyro.one");
    store.invoke("zq.kyro.one", "step");
    // The replaced run would have made the count 1. The new one has no action, so the count stays
    // 0 and only the label changes.
    store.configure("zq.kyro.one", "label", "fancy");
    EXPECT_EQ(store.running().size(), 1u);
    ASSERT_TRUE(settle());
    QTest::qWait(100);
    EXPECT_EQ(state("zq.kyro.one"), (ModuleTextMap{{"count", "0"}, {"label", "fancy"}}))
        << "only the new run, without the action, is applied";

    // Disabling stops a run; enabling runs the module once.
    store.invoke("zq.kyro.one", "step");
    store.setEnabled("zq.kyro.one", false);
    EXPECT_TRUE(store.running().empty());
    store.setEnabled("zq.kyro.one", true);
    EXPECT_EQ(store.running().size(), 1u);
    ASSERT_TRUE(settle());
    // Neither the stopped step nor the run made by enabling raises the count: the first was
    // dropped and the second has no action.
    EXPECT_EQ(state("zq.kyro.one").at("count"), "0");
}

TEST_F(ModuleStoreRunTest, FeedEventsThatDoNotBelongAreDropped) {
    installIdle("zq.kyro.plain");
    installIdle("zq.kyro.feed", true);
    QSignalSpy runs(&store, &ModuleStore::runningChanged);
    // Each of the four events is wrong in one way: a module without feeds, an undeclared feed, a
    // text one byte over the limit, and a module that is not installed.
    store.receive("zq.kyro.plain", ModuleFeedEvent{"bus", "1"});
    store.receive("zq.kyro.feed", ModuleFeedEvent{"other", "1"});
    store.receive("zq.kyro.feed", ModuleFeedEvent{"bus", std::string(65'537, '1')});
    store.receive("zq.kyro.none", ModuleFeedEvent{"bus", "1"});
    EXPECT_EQ(runs.count(), 0);
    EXPECT_TRUE(store.errors().empty());

    // Exactly 65,536 bytes is still accepted. The script keeps only the length of a text over 100
    // characters, hence "long:65536" below.
    store.receive("zq.kyro.feed", ModuleFeedEvent{"bus", std::string(65'536, '1')});
    EXPECT_EQ(store.running().size(), 1u);
    ASSERT_TRUE(settle());
    EXPECT_EQ(state("zq.kyro.feed").at("last"), "long:65536");
}

TEST_F(ModuleStoreRunTest, AWaitingEventIsReplacedByANewerOneAndRunsWhenItsModuleIsFree) {
    installIdle("zq.kyro.feed", true);
    store.invoke("zq.kyro.feed");
    store.receive("zq.kyro.feed", ModuleFeedEvent{"bus", "\"first\""});
    store.receive("zq.kyro.feed", ModuleFeedEvent{"bus", "\"second\""});
    // The waiting event has to start before running() is seen empty, or this wait would end too
    // early for the state checked next.
    ASSERT_TRUE(settle());
    // The plain run leaves the count at 0 and one event adds 1. A count of 2 would mean that the
    // replaced event had run as well.
    EXPECT_EQ(state("zq.kyro.feed"),
              (ModuleTextMap{{"count", "1"}, {"label", "plain"}, {"last", "\"second\""}}))
        << error("zq.kyro.feed").toStdString();

    // Stop forgets the waiting event too, and so does a cancel without a run.
    store.invoke("zq.kyro.feed");
    store.receive("zq.kyro.feed", ModuleFeedEvent{"bus", "\"third\""});
    store.cancel("zq.kyro.feed");
    store.invoke("zq.kyro.feed");
    ASSERT_TRUE(settle());
    QTest::qWait(100);
    // The script's plain run returns no "last", so the key disappears. Had the third event run,
    // the count would be 2 and "last" would be back.
    EXPECT_EQ(state("zq.kyro.feed"), (ModuleTextMap{{"count", "1"}, {"label", "plain"}}))
        << "the run without an event was applied, the forgotten event never was";
}

TEST_F(ModuleStoreRunTest, WaitingEventsTakeFreedSlotsInIdOrder) {
    for (const char* id : {"zq.kyro.a", "zq.kyro.b", "zq.kyro.c", "zq.kyro.d"})
        installIdle(id);
    // y is installed before x, and its event arrives first too, so x starting first can only come
    // from the order of the ids.
    installIdle("zq.kyro.y", true);
    installIdle("zq.kyro.x", true);
    for (const char* id : {"zq.kyro.a", "zq.kyro.b", "zq.kyro.c", "zq.kyro.d"})
        store.invoke(id, "step");
    store.receive("zq.kyro.y", ModuleFeedEvent{"bus", "\"y\""});
    store.receive("zq.kyro.x", ModuleFeedEvent{"bus", "\"x\""});
    EXPECT_EQ(store.running().size(), 4u);
    EXPECT_TRUE(store.errors().empty()) << "a fifth event waits without a message";

    // When x starts, y must still be waiting: at most four run.
    std::vector<std::string> started;
    // Looks at every change of the running set, not just at the end, because a moment with five
    // runs would be gone once all have settled. Each id is noted only the first time it is seen
    // running.
    QObject::connect(&store, &ModuleStore::runningChanged, [&] {
        EXPECT_LE(store.running().size(), 4u);
        for (const char* id : {"zq.kyro.x", "zq.kyro.y"})
            if (store.running().count(id) && std::find(started.begin(), started.end(), id) == started.end())
                started.push_back(id);
    });
    ASSERT_TRUE(settle());
    EXPECT_EQ(started, std::vector<std::string>({"zq.kyro.x", "zq.kyro.y"}));
    EXPECT_EQ(state("zq.kyro.x").at("last"), "\"x\"");
    EXPECT_EQ(state("zq.kyro.y").at("last"), "\"y\"");
}

TEST_F(ModuleStoreRunTest, QuittingStopsEveryRun) {
    installIdle("zq.kyro.a");
    installIdle("zq.kyro.b");
    store.invoke("zq.kyro.a", "step");
    store.invoke("zq.kyro.b", "step");
    store.cancelAll();
    EXPECT_TRUE(store.running().empty());
    // Long enough for an outcome that escaped the stop to be applied and raise a count from 0 to
    // 1.
    QTest::qWait(200);
    EXPECT_EQ(state("zq.kyro.a").at("count"), "0");
    EXPECT_EQ(state("zq.kyro.b").at("count"), "0");
}
