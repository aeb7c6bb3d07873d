// The program's module store: the file is read after the first paint on a thread of
// the store's own, and changes are written there too. Everything asked for while the
// file is read, or while a change is written, happens afterwards in the order asked.

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "ModuleTestSupport.h"
#include "Modules/ModuleStore.h"
#include "Support/OwnThreadCap.h"
#include "Workspace/ModuleCardView.h"

#include "Shell/ShellTestSupport.h"
using namespace kyrozand;
using namespace kyrozand::test;
using zand::InstalledModule;
using zand::ModuleTextMap;
using Threading = ModuleStore::Threading;

namespace {

class ModuleStoreBackgroundTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString file() const { return dir.path() + QStringLiteral("/KyroZand/modules-v1.json"); }

    // Two installed modules, the second with a state of its own.
    std::vector<InstalledModule> saved() const {
        InstalledModule first(package("zq.kyro.first"));
        InstalledModule second(package("zq.kyro.second"));
        second.state = {{"count", "41"}, {"label", "kept"}};
        return {first, second};
    }
    void writeSaved() const {
        QDir().mkpath(dir.path() + QStringLiteral("/KyroZand"));
        writeAll(file(), QByteArray::fromStdString(zand::json::encodeDocument(saved())));
    }
    // What the file holds, scripts included.
    std::vector<InstalledModule> reread() const {
        return zand::json::decodeDocument<std::vector<InstalledModule>>(readAll(file()).toStdString());
    }
};

} // namespace

TEST_F(ModuleStoreBackgroundTest, ModulesReadAfterTheFirstPaintAppearOnEveryCardWithTheirState) {
    writeSaved();
    ModuleStore store(file(), runnerPath(), nullptr, Threading::background);
    QSignalSpy loaded(&store, &ModuleStore::loaded);
    // The cards exist, and are painted, before the file has been read.
    ModuleCardView first(store, QStringLiteral("zq.kyro.first"), false);
    ModuleCardView second(store, QStringLiteral("zq.kyro.second"), false);
    first.show();
    second.show();
    EXPECT_TRUE(store.loading());
    EXPECT_TRUE(store.modules().empty());
    EXPECT_EQ(first.findChild<QLabel*>(QStringLiteral("component:count")), nullptr);

    ASSERT_TRUE(loaded.wait(kyrozand::testing::entryMsLeft()));
    EXPECT_FALSE(store.loading());
    EXPECT_EQ(store.modules(), withoutScripts(saved()));
    EXPECT_FALSE(store.notice());
    const auto countOn = [](const ModuleCardView& card) {
        const auto* label = card.findChild<QLabel*>(QStringLiteral("component:count"));
        return label ? label->text() : QString();
    };
    EXPECT_TRUE(QTest::qWaitFor([&] { return countOn(second) == QStringLiteral("41"); },
                                kyrozand::testing::entryMsLeft()));
    EXPECT_EQ(countOn(first), QStringLiteral("0"));
}

TEST_F(ModuleStoreBackgroundTest, AFileThatFailsToLoadStillEntersRecoveryWithItsSentence) {
    QDir().mkpath(dir.path() + QStringLiteral("/KyroZand"));
    writeAll(file(), QByteArray("[]x"));
    ModuleStore store(file(), runnerPath(), nullptr, Threading::background);
    EXPECT_FALSE(store.notice());
    store.settle();
    EXPECT_TRUE(store.storageUnavailable());
    ASSERT_TRUE(store.notice());
    EXPECT_TRUE(store.notice()->startsWith(
        QStringLiteral("Could not read saved modules. The original file has been kept: ")));
    EXPECT_EQ(readAll(file()), QByteArray("[]x"));
}

TEST_F(ModuleStoreBackgroundTest, ARunAskedForWhileTheFileIsReadWaitsForIt) {
    writeSaved();
    ModuleStore store(file(), runnerPath(), nullptr, Threading::background);
    store.invoke("zq.kyro.second", "step");
    EXPECT_TRUE(store.running().empty()) << "nothing runs before the module is known";
    EXPECT_TRUE(store.errors().empty());
    // The run starts once the file is in, from the saved state, and its result is
    // stored.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !store.running().empty(); }, kyrozand::testing::entryMsLeft()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return store.running().empty(); }, kyrozand::testing::entryMsLeft()));
    store.settle();
    EXPECT_TRUE(store.errors().empty()) << store.errors().begin()->second.toStdString();
    EXPECT_EQ(store.module("zq.kyro.second")->state.at("count"), "42");
    EXPECT_EQ(reread()[1].state.at("count"), "42");
}

TEST_F(ModuleStoreBackgroundTest, QuittingWhileTheFileIsReadLosesNothing) {
    writeSaved();
    {
        ModuleStore store(file(), runnerPath(), nullptr, Threading::background);
        store.setCompact("zq.kyro.first", true);
        store.setVisible("zq.kyro.second", "DISPLAY-1", false);
        store.configure("zq.kyro.second", "label", "changed");
        store.invoke("zq.kyro.first", "step");
        // The program's quit: no event loop turn in between.
        store.cancelAll();
        EXPECT_TRUE(store.running().empty()) << "no run starts on the way out";
    }
    auto expected = saved();
    expected[0].compactActivity = true;
    expected[1].hiddenDisplayIDs = {"DISPLAY-1"};
    expected[1].configuration["label"] = "changed";
    EXPECT_EQ(reread(), expected);
}

TEST_F(ModuleStoreBackgroundTest, ChangesLandInOrderAndArePublishedOnlyOnceWritten) {
    writeSaved();
    ModuleStore store(file(), runnerPath(), nullptr, Threading::background);
    store.settle();
    QSignalSpy changed(&store, &ModuleStore::modulesChanged);
    store.setCompact("zq.kyro.first", true);
    store.setEnabled("zq.kyro.first", false);
    store.remove("zq.kyro.second");
    // Nothing is published before the file holds it.
    EXPECT_FALSE(store.module("zq.kyro.first")->compactActivity);
    EXPECT_EQ(store.modules().size(), 2u);
    ASSERT_TRUE(QTest::qWaitFor([&] { return changed.count() == 3; }, kyrozand::testing::entryMsLeft()));
    ASSERT_EQ(store.modules().size(), 1u);
    EXPECT_TRUE(store.modules()[0].compactActivity);
    EXPECT_FALSE(store.modules()[0].enabled);
    // The file is the encoder's bytes of the published list.
    EXPECT_EQ(readAll(file()).toStdString(), zand::json::encodeDocument(withScripts(store.modules())));
}

TEST_F(ModuleStoreBackgroundTest, AFailedWriteShowsTheSameSentenceAndKeepsTheList) {
    writeSaved();
    ModuleStore background(file(), runnerPath(), nullptr, Threading::background);
    background.settle();
    ModuleStore here(file(), runnerPath());
    // A plain file where the folder was: no write can succeed, whoever runs the test.
    const QString folder = dir.path() + QStringLiteral("/KyroZand");
    const QString aside = dir.path() + QStringLiteral("/aside");
    ASSERT_TRUE(QDir().rename(folder, aside));
    writeAll(folder, QByteArray("not a folder"));
    background.setCompact("zq.kyro.first", true);
    here.setCompact("zq.kyro.first", true);
    background.settle();
    ASSERT_TRUE(QFile::remove(folder));
    ASSERT_TRUE(QDir().rename(aside, folder));
    ASSERT_TRUE(here.notice());
    EXPECT_EQ(background.notice(), here.notice());
    EXPECT_EQ(background.errors(), here.errors());
    EXPECT_FALSE(background.module("zq.kyro.first")->compactActivity);
    EXPECT_EQ(reread(), saved());
}

TEST_F(ModuleStoreBackgroundTest, FeedEventsArrivingWhileTheFileIsReadKeepOnlyTheNewest) {
    QDir().mkpath(dir.path() + QStringLiteral("/KyroZand"));
    writeAll(file(), QByteArray::fromStdString(zand::json::encodeDocument(
                         std::vector{InstalledModule(package("zq.kyro.feed", true))})));
    ModuleStore store(file(), runnerPath(), nullptr, Threading::background);
    for (int i = 1; i <= 500; ++i)
        store.receive("zq.kyro.feed", zand::ModuleFeedEvent{"bus", std::to_string(i)});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !store.running().empty(); }, kyrozand::testing::entryMsLeft()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return store.running().empty(); }, kyrozand::testing::entryMsLeft()));
    store.settle();
    const auto& state = store.module("zq.kyro.feed")->state;
    EXPECT_EQ(state.at("last"), "500");
    EXPECT_EQ(state.at("count"), "1") << "one run for all of them";
}

// With the user's thread limit reached, the file is read and a change written on the
// owner's thread instead: the store works as it would without threads of its own,
// where before the refused thread ended the program.
TEST_F(ModuleStoreBackgroundTest, WithNoThreadToBeHadTheFileIsReadAndChangesWrittenHere) {
    writeSaved();
    kyrozand::testing::OwnThreadCap cap;
    if (!cap.capped())
        GTEST_SKIP() << "no pids cgroup can be made here";
    ModuleStore store(file(), runnerPath(), nullptr, Threading::background);
    QSignalSpy loaded(&store, &ModuleStore::loaded);
    ASSERT_TRUE(loaded.wait(5000));
    EXPECT_EQ(store.modules(), withoutScripts(saved()));
    QSignalSpy changed(&store, &ModuleStore::modulesChanged);
    store.setCompact("zq.kyro.first", true);
    EXPECT_EQ(changed.count(), 1) << "written and published before the call returned";
    EXPECT_TRUE(store.module("zq.kyro.first")->compactActivity);
    EXPECT_TRUE(reread()[0].compactActivity);
}
