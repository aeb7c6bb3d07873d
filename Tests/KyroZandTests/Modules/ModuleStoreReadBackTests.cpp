// The store keeps no package in memory once the file holds it: a save copies each
// package from the file the store last read or wrote, and a run reads its script from
// there, through a descriptor that stays on that file whatever happens to its name.

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include "ModuleTestSupport.h"
#include "Modules/ModuleStore.h"
#include "Workspace/ModuleCardView.h"

#include "Shell/ShellTestSupport.h"
using namespace kyrozand;
using namespace kyrozand::test;
using zand::InstalledModule;
using Threading = ModuleStore::Threading;

namespace {

// The counting script with a comment of its own, so that each package's bytes differ.
std::string scriptOf(const std::string& id) {
    return std::string(kCountingScript) + "\n// " + id + " " + std::string(2000, 'x');
}

class ModuleStoreReadBackTest : public ::testing::TestWithParam<Threading> {
protected:
    QTemporaryDir dir;
    QString file() const { return dir.path() + QStringLiteral("/KyroZand/modules-v1.json"); }

    std::vector<InstalledModule> saved() const {
        std::vector<InstalledModule> list;
        for (const char* id : {"zq.kyro.first", "zq.kyro.second", "zq.kyro.third"})
            list.emplace_back(package(id, false, scriptOf(id)));
        list[1].state = {{"count", "41"}, {"label", "kept"}};
        return list;
    }
    void writeSaved() const {
        QDir().mkpath(dir.path() + QStringLiteral("/KyroZand"));
        writeAll(file(), QByteArray::fromStdString(zand::json::encodeDocument(saved())));
    }
    // Another program's atomic replace: the name goes to a new file.
    void replaceBehindTheStore(const QByteArray& bytes) const {
        const QString aside = dir.path() + QStringLiteral("/KyroZand/aside");
        writeAll(aside, bytes);
        ASSERT_EQ(::rename(QFile::encodeName(aside).constData(), QFile::encodeName(file()).constData()), 0);
    }
    // The published records with each package's own script put back.
    static std::vector<InstalledModule> complete(std::vector<InstalledModule> list) {
        list = withScripts(std::move(list));
        for (auto& m : list)
            m.package.script = scriptOf(m.id());
        return list;
    }
    std::string fileText() const { return readAll(file()).toStdString(); }
};

INSTANTIATE_TEST_SUITE_P(BothThreadings, ModuleStoreReadBackTest,
                         ::testing::Values(Threading::callerThread, Threading::background),
                         [](const auto& info) {
                             return info.param == Threading::background ? "Background" : "CallerThread";
                         });

} // namespace

TEST_P(ModuleStoreReadBackTest, SavesAfterALoadKeepEveryPackageByteForByte) {
    writeSaved();
    ModuleStore store(file(), runnerPath(), nullptr, GetParam());
    store.settle();
    ASSERT_EQ(store.modules(), withoutScripts(saved()));
    // The first save copies the packages from the file that was read, the next ones
    // from the file the store wrote; a package installed now is written from memory.
    store.setCompact("zq.kyro.second", true);
    store.settle();
    auto expected = saved();
    expected[1].compactActivity = true;
    EXPECT_EQ(fileText(), zand::json::encodeDocument(expected));
    store.install(package("zq.kyro.fourth", false, scriptOf("zq.kyro.fourth")));
    store.cancel("zq.kyro.fourth");
    store.setVisible("zq.kyro.first", "DISPLAY-1", false);
    store.remove("zq.kyro.third");
    store.setEnabled("zq.kyro.fourth", false);
    store.settle();
    EXPECT_EQ(fileText(), zand::json::encodeDocument(complete(store.modules())));
    ASSERT_EQ(store.modules().size(), 3u);
    EXPECT_EQ(store.modules()[0].hiddenDisplayIDs, std::set<std::string>{"DISPLAY-1"});
    EXPECT_FALSE(store.notice());
}

TEST_P(ModuleStoreReadBackTest, ASaveAfterTheFileWasReplacedBehindTheStoreWritesTheStoresOwnPackages) {
    writeSaved();
    ModuleStore store(file(), runnerPath(), nullptr, GetParam());
    store.settle();
    // Another list under the name: the store reads its packages from the file it
    // read, not from whatever the name now leads to.
    auto other = saved();
    for (auto& m : other)
        m.package.script = kCountingScript;
    replaceBehindTheStore(QByteArray::fromStdString(zand::json::encodeDocument(other)));
    store.setCompact("zq.kyro.first", true);
    store.settle();
    auto expected = saved();
    expected[0].compactActivity = true;
    EXPECT_EQ(fileText(), zand::json::encodeDocument(expected));
    // And again from the file it wrote, after that one too was replaced.
    replaceBehindTheStore(QByteArray("[]"));
    store.setCompact("zq.kyro.third", true);
    store.settle();
    expected[2].compactActivity = true;
    EXPECT_EQ(fileText(), zand::json::encodeDocument(expected));
}

TEST_P(ModuleStoreReadBackTest, ARunAfterALoadReadsItsOwnScriptFromTheFileItWasReadFrom) {
    writeSaved();
    ModuleStore store(file(), runnerPath(), nullptr, GetParam());
    store.settle();
    replaceBehindTheStore(QByteArray("[]"));
    store.invoke("zq.kyro.second", "step");
    ASSERT_TRUE(QTest::qWaitFor([&] { return store.running().empty(); }, kyrozand::testing::entryMsLeft()));
    store.settle();
    EXPECT_TRUE(store.errors().empty()) << store.errors().begin()->second.toStdString();
    EXPECT_EQ(store.module("zq.kyro.second")->state.at("count"), "42");
    // The next run reads the script from the file that save wrote.
    store.invoke("zq.kyro.second", "step");
    ASSERT_TRUE(QTest::qWaitFor([&] { return store.running().empty(); }, kyrozand::testing::entryMsLeft()));
    store.settle();
    EXPECT_EQ(store.module("zq.kyro.second")->state.at("count"), "43");
    EXPECT_EQ(fileText(), [&] {
        auto expected = saved();
        expected[1].state["count"] = "43";
        expected[1].state["label"] = "plain";
        return zand::json::encodeDocument(expected);
    }());
}

TEST_P(ModuleStoreReadBackTest, AFileChangedInPlaceIsNeverCopiedAndTheFailureIsASentence) {
    // Changed in place, the descriptor's file is no longer what the store read: a
    // byte of a package changed, or the file cut short.
    for (const bool cut : {false, true}) {
        SCOPED_TRACE(cut ? "cut short" : "a byte changed");
        writeSaved();
        ModuleStore store(file(), runnerPath(), nullptr, GetParam());
        store.settle();
        const QByteArray original = readAll(file());
        QByteArray changed = original;
        if (cut) {
            changed.truncate(changed.size() / 2);
        } else {
            const auto at = changed.lastIndexOf("xxxx");
            ASSERT_GT(at, 0);
            changed[at] = 'y';
        }
        {
            // The same file, written over: not a replace.
            QFile f(file());
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            ASSERT_EQ(f.write(changed), changed.size());
        }
        const ino_t before = inode(file());
        store.setCompact("zq.kyro.first", true);
        store.settle();
        ASSERT_TRUE(store.notice());
        EXPECT_TRUE(store.notice()->contains(QStringLiteral("could not be read back")))
            << store.notice()->toStdString();
        EXPECT_TRUE(store.notice()->contains(QStringLiteral("the modules file was left as it was")));
        EXPECT_EQ(store.errors().at("zq.kyro.first"), *store.notice());
        EXPECT_FALSE(store.module("zq.kyro.first")->compactActivity) << "a failed change is not published";
        EXPECT_EQ(readAll(file()), changed);
        EXPECT_EQ(inode(file()), before) << "not replaced";
        EXPECT_EQ(QDir(dir.path() + QStringLiteral("/KyroZand")).entryList(QDir::Files | QDir::Hidden),
                  QStringList{QStringLiteral("modules-v1.json")})
            << "no temporary file is left";
        // A run cannot read its script either, and says so on its card.
        store.invoke("zq.kyro.third");
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return store.running().empty(); }, kyrozand::testing::entryMsLeft()));
        store.settle();
        ASSERT_TRUE(store.errors().contains("zq.kyro.third"));
        EXPECT_TRUE(store.errors()
                        .at("zq.kyro.third")
                        .startsWith(QStringLiteral(
                            "This module could not be read back from the saved modules file (")))
            << store.errors().at("zq.kyro.third").toStdString();
        EXPECT_EQ(readAll(file()), changed);
    }
}

TEST_P(ModuleStoreReadBackTest, QuittingWhileTheFileIsReadKeepsEveryPackage) {
    writeSaved();
    {
        ModuleStore store(file(), runnerPath(), nullptr, GetParam());
        store.setCompact("zq.kyro.third", true);
        store.remove("zq.kyro.first");
        store.cancelAll();
    }
    auto expected = saved();
    expected[2].compactActivity = true;
    expected.erase(expected.begin());
    EXPECT_EQ(fileText(), zand::json::encodeDocument(expected));
}

TEST_P(ModuleStoreReadBackTest, TheStageShowsComponentsReadBackFromTheFile) {
    auto list = saved();
    list[1].package.page = {
        {"pagetext", zand::ModuleComponent::Kind::text, "Page {count}", std::nullopt, std::nullopt}};
    QDir().mkpath(dir.path() + QStringLiteral("/KyroZand"));
    writeAll(file(), QByteArray::fromStdString(zand::json::encodeDocument(list)));
    ModuleStore store(file(), runnerPath(), nullptr, GetParam());
    store.settle();
    EXPECT_TRUE(store.module("zq.kyro.second")->package.page.empty()) << "not kept in the record";
    replaceBehindTheStore(QByteArray("[]"));
    ModuleCardView stage(store, QStringLiteral("zq.kyro.second"), true);
    stage.show();
    const auto pageText = [&] {
        const auto* label = stage.findChild<QLabel*>(QStringLiteral("component:pagetext"));
        return label ? label->text() : QString();
    };
    EXPECT_TRUE(QTest::qWaitFor([&] { return pageText() == QStringLiteral("Page 41"); },
                                kyrozand::testing::entryMsLeft()));
    using Components = ModuleStore::Components;
    EXPECT_EQ(store.components("zq.kyro.second", Components::page), list[1].package.page);
    EXPECT_EQ(store.components("zq.kyro.second", Components::card), list[1].package.card);
    EXPECT_TRUE(store.components("zq.kyro.first", Components::page).empty());
    EXPECT_EQ(store.components("zq.kyro.first", Components::card), list[0].package.card);
    EXPECT_TRUE(store.components("zq.kyro.missing", Components::card).empty());
}
