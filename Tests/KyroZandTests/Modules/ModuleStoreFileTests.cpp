// The installed-modules file and the operations that change it. A runner that does
// not exist keeps runs out of these tests: every run is refused at once.

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "ModuleTestSupport.h"
#include "Modules/ModuleStore.h"
#include "zand/ModuleProblem.h"

using namespace kyrozand;
using namespace kyrozand::test;
using zand::InstalledModule;
using zand::ModulePackage;
using zand::ModuleProblem;

namespace {

const QString kNoRunner = QStringLiteral("/nonexistent/ZandModuleRunner");
const QString kRecoveryPrefix =
    QStringLiteral("Could not read saved modules. The original file has been kept: ");

// Each call of open builds a new store on the same file, so a second store sees only what the
// first one has written. The folder for the file is not made here: a test either starts without it
// or calls writeFile.
class ModuleStoreFileTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString file() const { return dir.path() + QStringLiteral("/KyroZand/modules-v1.json"); }
    void writeFile(const QByteArray& bytes) const {
        // The folder has to exist before the file can be written into it.
        QDir().mkpath(dir.path() + QStringLiteral("/KyroZand"));
        writeAll(file(), bytes);
    }
    std::unique_ptr<ModuleStore> open() const { return std::make_unique<ModuleStore>(file(), kNoRunner); }

    // Returns the message of the ModuleProblem that f throws. If f throws nothing, the test is
    // marked as failed and the result is empty; an exception of another type passes through.
    static std::string expectThrows(const std::function<void()>& f) {
        try {
            f();
        } catch (const ModuleProblem& p) {
            return p.message();
        }
        ADD_FAILURE() << "no ModuleProblem";
        return {};
    }
};

// Builds the bytes of a saved list without using a store. The ids run from zq.kyro.m0 upwards, or
// are all repeatedId when one is given, which makes a list with duplicates.
QByteArray listOf(int count, const std::string& repeatedId = {}) {
    auto list = zand::json::Value::array();
    for (int i = 0; i < count; ++i) {
        const std::string id = repeatedId.empty() ? "zq.kyro.m" + std::to_string(i) : repeatedId;
        list.push_back(InstalledModule(package(id)).toJson());
    }
    return QByteArray::fromStdString(zand::json::write(list));
}

} // namespace

TEST_F(ModuleStoreFileTest, AMissingFileIsAnEmptyStoreAndTheFirstInstallCreatesIt) {
    auto store = open();
    EXPECT_TRUE(store->modules().empty());
    EXPECT_FALSE(store->notice().has_value());
    // Opening a store must not create the file; only a change does.
    EXPECT_FALSE(QFile::exists(file()));

    store->install(package("zq.kyro.one"));
    ASSERT_EQ(store->modules().size(), 1u);
    // The published list leaves the scripts out, while the file compared below holds them.
    EXPECT_EQ(store->modules()[0], withoutScript(InstalledModule(package("zq.kyro.one"))));
    EXPECT_EQ(readAll(file()), listOf(1, "zq.kyro.one")) << "compact, in the encoder's form";
    EXPECT_EQ(store->errors().at("zq.kyro.one"),
              QStringLiteral("Install the packaged KyroZand app to run modules."))
        << "the install asked for a first run";

    // Every change is in the file: a second store reads the same list.
    store->configure("zq.kyro.one", "label", "fancy");
    store->setVisible("zq.kyro.one", "display-1", false);
    store->setCompact("zq.kyro.one", true);
    store->setEnabled("zq.kyro.one", false);
    // The new store reads the file alone, so this fails if one of the four changes was published
    // but not written.
    EXPECT_EQ(open()->modules(), store->modules());
    const InstalledModule& m = store->modules()[0];
    EXPECT_EQ(m.configuration.at("label"), "fancy");
    EXPECT_EQ(m.hiddenDisplayIDs, std::set<std::string>{"display-1"});
    EXPECT_TRUE(m.compactActivity);
    EXPECT_FALSE(m.enabled);
}

TEST_F(ModuleStoreFileTest, TheFileAlwaysHoldsThePublishedListInTheEncodersBytes) {
    // Unchanged modules are not encoded again; whatever the order of changes, failed
    // ones included, the file must read as if the whole list had been encoded at once.
    auto store = open();
    // The published modules carry no scripts, so withScripts puts them back before the whole list
    // is encoded for the comparison.
    auto expectFileMatches = [&](const char* step) {
        SCOPED_TRACE(step);
        EXPECT_EQ(readAll(file()), QByteArray::fromStdString(
                                       zand::json::write(zand::json::encode(withScripts(store->modules())))));
    };
    for (const char* id : {"zq.kyro.a", "zq.kyro.b", "zq.kyro.c"})
        store->install(package(id));
    expectFileMatches("installs");
    // Slashes and quotes are characters an encoder may escape, so a module encoded on its own must
    // come out just as it does within the whole list.
    store->configure("zq.kyro.b", "label", "/slashes/ and \"quotes\"");
    expectFileMatches("configure");

    // The file has to go first, since a folder cannot be made where a file stands. The folder is
    // not empty, so a new file cannot be moved over it and the next three changes fail.
    QFile::remove(file());
    QDir().mkpath(file() + QStringLiteral("/inside"));
    store->setCompact("zq.kyro.a", true);
    // A failed install throws, whereas setCompact and remove return normally and leave the list as
    // it was.
    EXPECT_THROW(store->install(package("zq.kyro.d")), ModuleProblem);
    store->remove("zq.kyro.c");
    QDir(file()).removeRecursively();

    // The file no longer exists here, so this one change has to write all three modules, among
    // them zq.kyro.c, whose removal failed.
    store->setVisible("zq.kyro.c", "display-1", false);
    expectFileMatches("after failed writes");
    // Neither the refused install nor the failed removal has left a trace in the list.
    EXPECT_EQ(store->modules().size(), 3u);
    EXPECT_FALSE(store->modules()[0].compactActivity);
    store->remove("zq.kyro.b");
    expectFileMatches("remove");
    store->install(package("zq.kyro.d"));
    store->setEnabled("zq.kyro.a", false);
    expectFileMatches("install after remove");
    EXPECT_EQ(open()->modules(), store->modules());
}

TEST_F(ModuleStoreFileTest, AFileThatCannotBeLoadedIsKeptAndRefusesEveryWrite) {
    auto broken = zand::json::Value::parse(listOf(1).toStdString());
    // Copied before the version is changed below, so each of the two lists breaks one rule only.
    auto lacking = broken;
    lacking[0].erase("compactActivity");
    broken[0]["package"]["version"] = "1.0";
    struct Case {
        const char* name;
        QByteArray bytes;
        // Left empty where the exact reason does not matter; then only the prefix and some text
        // after it are required.
        QString description;
    };
    // The sizes sit just past their limits: 21 modules where 20 are allowed, and one byte more
    // than maximumFileBytes.
    const Case cases[] = {
        {"empty", QByteArray(), {}},
        {"broken JSON", QByteArray("[{\"package\":"), {}},
        {"not a list", QByteArray("{}"), {}},
        {"21 modules", listOf(21), QStringLiteral("Invalid saved module index.")},
        {"one id twice", listOf(2, "zq.kyro.twice"), QStringLiteral("Invalid saved module index.")},
        {"a key missing", QByteArray::fromStdString(zand::json::write(lacking)), {}},
        {"a package rule broken", QByteArray::fromStdString(zand::json::write(broken)),
         QStringLiteral("Use a three-part module version, such as 1.0.0.")},
        {"too large", QByteArray(ModuleStore::maximumFileBytes + 1, ' '),
         QStringLiteral("Saved modules exceed the storage limit.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(c.bytes);
        auto store = open();
        EXPECT_TRUE(store->storageUnavailable());
        EXPECT_TRUE(store->modules().empty());
        ASSERT_TRUE(store->notice().has_value());
        EXPECT_TRUE(store->notice()->startsWith(kRecoveryPrefix)) << store->notice()->toStdString();
        if (!c.description.isEmpty()) {
            EXPECT_EQ(*store->notice(), kRecoveryPrefix + c.description);
        }
        EXPECT_GT(store->notice()->size(), kRecoveryPrefix.size());

        // Install reports the recovery state by throwing, while remove puts it in the notice,
        // replacing the sentence from loading.
        EXPECT_EQ(expectThrows([&] { store->install(package("zq.kyro.new")); }),
                  "Saved module data needs recovery before installing another module.");
        store->remove("zq.kyro.m0");
        EXPECT_EQ(store->notice(), QStringLiteral("Saved module data needs recovery."));
        store->configure("zq.kyro.m0", "label", "x");
        store->setEnabled("zq.kyro.m0", true);
        // Checked after install, remove, configure and setEnabled, so a write by any of the four
        // would show here.
        EXPECT_EQ(readAll(file()), c.bytes) << "the original stays byte for byte";
    }
}

TEST_F(ModuleStoreFileTest, AFileThatIsNotARegularFileEntersRecovery) {
    // Makes a folder at the very path where the store expects its file.
    QDir().mkpath(file());
    auto store = open();
    EXPECT_TRUE(store->storageUnavailable());
    EXPECT_TRUE(store->notice()->startsWith(kRecoveryPrefix));
    // The folder must still be there: entering recovery does not clear the path.
    EXPECT_TRUE(QFileInfo(file()).isDir());
}

TEST_F(ModuleStoreFileTest, InstallChecksThePackageAndTheLimitsBeforeWriting) {
    auto store = open();
    // Fills the store to its limit with zq.kyro.m0 to zq.kyro.m19, so the next install is refused
    // for the count alone.
    for (int i = 0; i < 20; ++i)
        store->install(package("zq.kyro.m" + std::to_string(i)));
    EXPECT_EQ(store->modules().size(), 20u);
    const QByteArray twenty = readAll(file());
    EXPECT_EQ(open()->modules().size(), 20u);

    EXPECT_EQ(expectThrows([&] { store->install(package("zq.kyro.m20")); }),
              "This preview supports up to 20 modules.");
    // Takes the store down to 19 modules, so that the refusals below come from the duplicate id
    // and the permission and not from the limit.
    store->remove("zq.kyro.m19");
    EXPECT_EQ(
        expectThrows([&] { store->install(package("zq.kyro.m3")); }),
        "This module is already installed. Remove it before installing a different version; updates arrive "
        "in the creator beta.");
    ModulePackage invalid = package("zq.kyro.bad");
    invalid.permissions = {"local.files.write"};
    EXPECT_EQ(expectThrows([&] { store->install(invalid); }),
              "This module requests an unsupported permission.");
    EXPECT_EQ(store->modules().size(), 19u);
    EXPECT_EQ(open()->modules(), store->modules());
    // The removal of zq.kyro.m19 was written, so the file differs from the one with twenty
    // modules.
    EXPECT_NE(readAll(file()), twenty);
}

TEST_F(ModuleStoreFileTest, ConfigureKeepsTwoHundredCharactersOfADeclaredSettingOnly) {
    auto store = open();
    store->install(package("zq.kyro.one"));
    // A write puts a new file in place of the old one, so an unchanged inode shows that nothing
    // was written, which equal bytes alone could not.
    const ino_t before = inode(file());
    store->configure("zq.kyro.one", "undeclared", "x");
    EXPECT_EQ(inode(file()), before) << "an undeclared key changes nothing";
    EXPECT_FALSE(store->module("zq.kyro.one")->configuration.count("undeclared"));

    // Characters, not bytes: each "é" here is two code points and one character.
    std::string value;
    for (int i = 0; i < 250; ++i)
        value += "e\xCC\x81";
    store->configure("zq.kyro.one", "label", value);
    // Each character takes three bytes, one for the letter and two for the accent, so 200
    // characters are the first 600 of 750 bytes.
    EXPECT_EQ(store->module("zq.kyro.one")->configuration.at("label"), value.substr(0, 200 * 3));
    // An unknown module id is ignored and does not add a module.
    store->configure("nobody", "label", "x");
    EXPECT_EQ(store->modules().size(), 1u);

    // One character of 3,001 bytes fits the character limit but not the state rules,
    // which the next start checks: it is refused, as is such a default value.
    std::string heavy = "e";
    for (int i = 0; i < 1500; ++i)
        heavy += "\xCC\x81";
    const QByteArray saved = readAll(file());
    // The refusal is recorded as the module's error and nothing is written; the install below
    // throws the same sentence instead.
    store->configure("zq.kyro.one", "label", heavy);
    EXPECT_EQ(store->errors().at("zq.kyro.one"),
              QStringLiteral("Module returned invalid or oversized state."));
    EXPECT_EQ(readAll(file()), saved);
    ModulePackage heavyDefault = package("zq.kyro.two");
    heavyDefault.settings[0].defaultValue = heavy;
    EXPECT_EQ(expectThrows([&] { store->install(heavyDefault); }),
              "Module returned invalid or oversized state.");
    // Had the oversized value reached the file, this store would enter recovery and hold no
    // modules.
    EXPECT_EQ(open()->modules(), store->modules());
}

TEST_F(ModuleStoreFileTest, HidingIsPerDisplayAndVisibleKeepsInstallationOrder) {
    auto store = open();
    // Installed out of alphabetical order, so a sorted result could not pass for installation
    // order.
    for (const char* id : {"zq.kyro.c", "zq.kyro.a", "zq.kyro.b"})
        store->install(package(id));
    store->setVisible("zq.kyro.a", "display-1", false);
    store->setEnabled("zq.kyro.b", false);
    auto ids = [&](const std::string& display) {
        std::vector<std::string> out;
        for (const auto& m : store->visible(display))
            out.push_back(m->id());
        return out;
    };
    // zq.kyro.a is hidden on this display only, and zq.kyro.b is disabled, which takes it off both
    // displays.
    EXPECT_EQ(ids("display-1"), std::vector<std::string>({"zq.kyro.c"}));
    EXPECT_EQ(ids("display-2"), std::vector<std::string>({"zq.kyro.c", "zq.kyro.a"}));
    store->setVisible("zq.kyro.a", "display-1", true);
    EXPECT_EQ(ids("display-1"), std::vector<std::string>({"zq.kyro.c", "zq.kyro.a"}));
}

TEST_F(ModuleStoreFileTest, RemoveForgetsTheModuleAndItsErrorAndTellsTheOwner) {
    auto store = open();
    store->install(package("zq.kyro.one"));
    store->install(package("zq.kyro.two"));
    std::vector<std::string> removed;
    store->onRemove = [&](const std::string& id) { removed.push_back(id); };
    // The refused first run has left an error for the module; without it the check after the
    // removal would prove nothing.
    ASSERT_TRUE(store->errors().count("zq.kyro.one"));

    store->remove("zq.kyro.one");
    EXPECT_EQ(store->modules().size(), 1u);
    EXPECT_FALSE(store->errors().count("zq.kyro.one"));
    EXPECT_TRUE(store->errors().count("zq.kyro.two"));
    // The owner is told once, with the id of the removed module.
    EXPECT_EQ(removed, std::vector<std::string>({"zq.kyro.one"}));

    // An unknown id still rewrites the file, with the same list.
    const QByteArray bytes = readAll(file());
    const ino_t before = inode(file());
    store->remove("zq.kyro.none");
    EXPECT_NE(inode(file()), before);
    EXPECT_EQ(readAll(file()), bytes);
}

TEST_F(ModuleStoreFileTest, AFailedWriteLeavesTheListAndShowsTheFailureUntilReplaced) {
    auto store = open();
    store->install(package("zq.kyro.one"));
    const auto before = store->modules();
    // A folder in the file's place cannot be replaced by the new file.
    QFile::remove(file());
    QDir().mkpath(file() + QStringLiteral("/inside"));
    // Created after the install, so it counts only the notice set by the failed change.
    QSignalSpy notices(store.get(), &ModuleStore::noticeChanged);

    store->setCompact("zq.kyro.one", true);
    // The list is published only after a successful write, so a failed one leaves the old list in
    // place.
    EXPECT_EQ(store->modules(), before);
    ASSERT_TRUE(store->notice().has_value());
    EXPECT_TRUE(store->notice()->contains(file())) << store->notice()->toStdString();
    // The same sentence goes to the general notice and to the module whose change was lost.
    EXPECT_EQ(store->errors().at("zq.kyro.one"), *store->notice());
    EXPECT_EQ(notices.count(), 1);

    // For an install the failure is thrown, with the sentence the notice already shows.
    EXPECT_EQ(expectThrows([&] { store->install(package("zq.kyro.two")); }), store->notice()->toStdString());
    EXPECT_EQ(store->modules(), before);
    store->remove("zq.kyro.one");
    EXPECT_EQ(store->modules(), before);

    // A later success does not clear the message of the lost change.
    QDir(file()).removeRecursively();
    store->setCompact("zq.kyro.one", true);
    EXPECT_TRUE(store->modules()[0].compactActivity);
    EXPECT_TRUE(store->notice().has_value());
}

TEST_F(ModuleStoreFileTest, PackageFilesAreSizeCheckedAndEveryRuleApplies) {
    const QString path = dir.path() + QStringLiteral("/p.kyrozandmodule");
    auto expectRead = [&](const QByteArray& bytes, const std::string& sentence) {
        writeAll(path, bytes);
        EXPECT_EQ(expectThrows([&] { (void)ModuleStore::readPackage(path); }), sentence);
    };
    // Valid JSON padded with spaces: the size alone refuses it.
    const QByteArray valid = QByteArray::fromStdString(zand::json::write(package("zq.kyro.p").toJson()));
    // The limit is 262,144 bytes, which is 256 times 1,024; this package is one byte over it.
    expectRead(valid + QByteArray(262'145 - valid.size(), ' '), "Module exceeds the 256 KB package limit.");
    expectRead(valid + QByteArray(400'000, ' '), "Module exceeds the 256 KB package limit.");
    // Exactly at the limit the package is accepted, and the trailing spaces do not disturb the
    // parser.
    writeAll(path, valid + QByteArray(262'144 - valid.size(), ' '));
    EXPECT_EQ(ModuleStore::readPackage(path), package("zq.kyro.p"));

    writeAll(path, "{");
    // A result of 0 from rfind with start 0 means the message begins with this text; what follows
    // it is left open.
    EXPECT_EQ(expectThrows([&] {
                  (void)ModuleStore::readPackage(path);
              }).rfind("This is not a valid KyroZand module package: ", 0),
              0u);
    // The wording for a missing file is not fixed here, only that a ModuleProblem with some
    // message is thrown.
    EXPECT_NE(expectThrows([&] { (void)ModuleStore::readPackage(dir.path() + QStringLiteral("/none")); }),
              "");
}

TEST_F(ModuleStoreFileTest, TheExampleComesFromTheInstalledResources) {
    const QString resources = QStringLiteral(KYROZAND_BUILD_DIR "/share/kyrozand");
    const ModulePackage hello = ModuleStore::example(QStringLiteral("HelloZand"), resources);
    EXPECT_EQ(hello.name, "Hello Zand");
    EXPECT_EQ(hello.actions.size(), 2u);
    EXPECT_FALSE(hello.settings.empty());
    EXPECT_TRUE(hello.activity.has_value());
    // The example must show a progress component somewhere on its card, at whatever position.
    EXPECT_TRUE(std::any_of(hello.card.begin(), hello.card.end(), [](const zand::ModuleComponent& c) {
        return c.kind == zand::ModuleComponent::Kind::progress;
    }));

    // An unknown name, a name with path parts and a lookup without installed resources all end in
    // this one sentence.
    const std::string missing = "Example package is missing. Install the packaged KyroZand app.";
    EXPECT_EQ(expectThrows([&] { (void)ModuleStore::example(QStringLiteral("Nothing"), resources); }),
              missing);
    EXPECT_EQ(
        expectThrows([&] { (void)ModuleStore::example(QStringLiteral("../Modules/HelloZand"), resources); }),
        missing);
    // The test program lives elsewhere in the build tree, where nothing is installed.
    EXPECT_EQ(expectThrows([] { (void)ModuleStore::example(QStringLiteral("HelloZand")); }), missing);
}
