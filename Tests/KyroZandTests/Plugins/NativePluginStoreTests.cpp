/*
 * Tests NativePluginStore against real files in a temporary folder: reading its index, then
 * installing, updating, restoring, removing, starting and stopping plugins. The free functions
 * write index JSON by hand, so the reading rules are tested apart from what the store itself
 * writes. The fixture gives each test a folder of its own, with the store's files under Plugins
 * inside it. Install and restore go through test helpers that return an empty optional on success
 * and the refusal text otherwise. Where lasting state matters, a second store is opened on the
 * same folder. The last test drives PluginBackgroundWork alone, without a store.
 */
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include <sys/stat.h>

#include "Plugins/PluginIndex.h"
#include "Plugins/PluginStoreTestSupport.h"
#include "Support/WakeWatcher.h"

namespace kyrozand {
namespace {

namespace fs = std::filesystem;
using test::BundleLayout;
using test::makeBundle;

// Reads in binary mode, so the bytes compare exactly. A file that cannot be opened gives an empty
// string, which a comparison with real index bytes then catches.
std::string readAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Pads n to twelve digits, so 7 ends in 000000000007. The text is 36 characters long and the
// buffer has one more for the terminating null. Different numbers give different folders, which
// lets a test choose whether two folders clash.
std::string uuid(int n) {
    char text[37];
    std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012d", n);
    return text;
}

// The id is pasted in without JSON escaping, so it must hold no quotes or backslashes.
std::string manifest(const std::string& id) {
    return R"({"id":")" + id +
           R"(","name":"P","version":"1.0.0","apiVersion":1,"summary":"","capabilities":[]})";
}

// One entry for a record's previousVersions. The fingerprint is passed in because the index tests
// vary its length and its digits.
std::string version(const std::string& id, int folder, const std::string& fingerprint) {
    return R"({"manifest":)" + manifest(id) + R"(,"folder":")" + uuid(folder) + R"(","fingerprint":")" +
           fingerprint + R"(","savedAt":0})";
}

// Builds one installed plugin. The versions argument is a comma-separated list without its
// brackets; when it is empty the previousVersions key is left out altogether, not written as an
// empty list. The record's own fingerprint is just "x", which the index reader accepts, unlike a
// saved version's.
std::string record(const std::string& id, int folder, const std::string& versions = "",
                   bool withCompact = true) {
    std::string r = R"({"manifest":)" + manifest(id) + R"(,"folder":")" + uuid(folder) +
                    R"(","fingerprint":"x","enabled":true,"hiddenDisplayIDs":[])";
    if (withCompact)
        r += R"(,"compactActivity":false)";
    if (!versions.empty())
        r += R"(,"previousVersions":[)" + versions + "]";
    return r + "}";
}

// Ids count from p0 and folders from 1, so records(2) holds p0 in folder 1 and p1 in folder 2.
// Nothing repeats, so only the number of records can make such an index fail.
std::string records(int count) {
    std::string list;
    for (int i = 0; i < count; ++i)
        list += (i ? "," : "") + record("com.example.p" + std::to_string(i), i + 1);
    return "[" + list + "]";
}

// Trailing spaces are legal JSON whitespace, so the file grows while its meaning stays the same.
// The size must not be below the text's own length: the unsigned subtraction would wrap round to a
// huge count and append would throw.
std::string padded(std::string json, std::size_t size) {
    json.append(size - json.size(), ' ');
    return json;
}

class PluginStoreTest : public ::testing::Test {
protected:
    fs::path dir() const { return fs::path(folder_.path().toStdString()); }
    fs::path plugins() const { return dir() / "Plugins"; }
    // Call this before makeStore: the index tests check the store straight after it is made,
    // without calling start().
    void writeIndex(const std::string& bytes) const {
        test::writeFile(plugins() / "installed-v1.json", bytes);
    }
    // Each call opens a new store on the same folder, so a second call sees what the first one
    // saved. Work that runs past the limit is reported as a failure, so ten seconds keeps a slow
    // machine from failing an install.
    std::unique_ptr<NativePluginStore> makeStore() const {
        auto store = std::make_unique<NativePluginStore>(plugins());
        store->backgroundWork().limit = std::chrono::seconds(10);
        return store;
    }
    // Lists directories whatever their names, in no fixed order. The exists check is needed
    // because directory_iterator throws on a missing folder, and Plugins is missing until
    // something is written there.
    std::vector<std::string> copyFolders() const {
        std::vector<std::string> names;
        if (fs::exists(plugins()))
            for (const auto& entry : fs::directory_iterator(plugins()))
                if (entry.is_directory())
                    names.push_back(entry.path().filename().string());
        return names;
    }
    // Deleted with all its contents when the fixture goes. The stores are locals of the test
    // bodies, so they are gone before it.
    QTemporaryDir folder_;
};

// Each row replaces the index and opens a new store on it. Limits are tried on both sides, so a
// limit that moves by one in either direction fails a row.
TEST_F(PluginStoreTest, IndexReadRules) {
    const std::string f64(64, 'a');
    struct Case {
        const char* name;
        std::string bytes;
        bool loads;
    };
    // Five saved versions in folders 10 to 14, apart from the record's own folder 1. That way no
    // folder clash can be the reason for a refusal, and the row with a sixth version in folder 15
    // tests the count alone.
    const std::string five = version("com.example.p0", 10, f64) + "," + version("com.example.p0", 11, f64) +
                             "," + version("com.example.p0", 12, f64) + "," +
                             version("com.example.p0", 13, f64) + "," + version("com.example.p0", 14, f64);
    // The size limit is 256 * 1024 = 262,144 bytes, and one more space is refused. A saved version
    // needs a fingerprint of 64 hex digits in either case, the id of its record, and a folder
    // shared with neither the record nor another version. Leaving out previousVersions is allowed;
    // leaving out compactActivity is not. One bad record or version refuses the whole index.
    const std::vector<Case> table{
        {"262,144 bytes", padded(records(1), 262'144), true},
        {"262,145 bytes", padded(records(1), 262'145), false},
        {"20 records", records(20), true},
        {"21 records", records(21), false},
        {"a repeated id", "[" + record("com.example.a", 1) + "," + record("com.example.a", 2) + "]", false},
        {"5 versions", "[" + record("com.example.p0", 1, five) + "]", true},
        {"6 versions",
         "[" + record("com.example.p0", 1, five + "," + version("com.example.p0", 15, f64)) + "]", false},
        {"fingerprint of 63",
         "[" + record("com.example.p0", 1, version("com.example.p0", 9, std::string(63, 'a'))) + "]", false},
        {"fingerprint of 65",
         "[" + record("com.example.p0", 1, version("com.example.p0", 9, std::string(65, 'a'))) + "]", false},
        {"fingerprint with g",
         "[" + record("com.example.p0", 1, version("com.example.p0", 9, std::string(63, 'a') + "g")) + "]",
         false},
        {"upper-case fingerprint",
         "[" + record("com.example.p0", 1, version("com.example.p0", 9, std::string(64, 'A'))) + "]", true},
        {"version in the record's folder",
         "[" + record("com.example.p0", 1, version("com.example.p0", 1, f64)) + "]", false},
        {"version of another id", "[" + record("com.example.p0", 1, version("com.example.p1", 9, f64)) + "]",
         false},
        {"two versions in one folder",
         "[" +
             record("com.example.p0", 1,
                    version("com.example.p0", 9, f64) + "," + version("com.example.p0", 9, f64)) +
             "]",
         false},
        {"a folder that is no UUID",
         R"([{"manifest":)" + manifest("com.example.p0") +
             R"(,"folder":"x","fingerprint":"x","enabled":true,"hiddenDisplayIDs":[],"compactActivity":false}])",
         false},
        {"no compactActivity", "[" + record("com.example.p0", 1, "", false) + "]", false},
        {"no previousVersions", "[" + record("com.example.p0", 1) + "]", true},
        {"not JSON", "[", false},
    };
    for (const Case& c : table) {
        writeIndex(c.bytes);
        const auto store = makeStore();
        EXPECT_EQ(store->storageFailed(), !c.loads) << c.name;
        // Rows that load hold at least one record, so an empty list can only mean a refusal.
        EXPECT_EQ(store->plugins().empty(), !c.loads) << c.name;
        EXPECT_EQ(store->notice().has_value(), !c.loads) << c.name;
    }
}

TEST_F(PluginStoreTest, AnUnreadableIndexIsKeptAndEveryWriteIsRefused) {
    // Valid JSON that is one byte over the limit, so the size alone makes it unreadable.
    const std::string bytes = padded(records(1), 262'145);
    writeIndex(bytes);
    auto store = makeStore();
    EXPECT_EQ(store->notice(), QStringLiteral("Plugin storage needs recovery. The original file was kept."));

    // This id does stand in the file, so the refusal comes from the storage state and not from an
    // unknown plugin.
    store->remove("com.example.p0");
    EXPECT_EQ(store->notice(), QStringLiteral("Plugin storage needs recovery."));
    EXPECT_EQ(test::install(*store, makeBundle(dir())),
              QStringLiteral("Recover plugin storage before installing."));
    // Compared after both attempts, so a rewrite by the removal or by the install would show here.
    EXPECT_EQ(readAll(plugins() / "installed-v1.json"), bytes);
}

TEST_F(PluginStoreTest, NoIndexMeansNoPluginsAndHealthyStorage) {
    auto store = makeStore();
    EXPECT_TRUE(store->plugins().empty());
    EXPECT_FALSE(store->notice());
    store->start();
    EXPECT_TRUE(store->started());
    // Nothing runs, so nothing is checked: the timer rests.
    EXPECT_FALSE(store->healthTimerActive());
    // Neither opening nor starting an empty store creates its folder.
    EXPECT_FALSE(fs::exists(plugins()));
}

TEST_F(PluginStoreTest, InstallCopiesTheBundleAndRecordsIt) {
    auto store = makeStore();
    BundleLayout layout;
    // A name that looks like markup must be stored character for character, neither stripped nor
    // escaped.
    layout.name = "<b>x</b>";
    const fs::path bundle = makeBundle(dir() / "chosen", layout);
    EXPECT_EQ(test::install(*store, bundle), std::nullopt);
    ASSERT_EQ(store->plugins().size(), 1u);
    // A copy of the record, so it does not depend on the store's list staying as it is.
    const NativePluginRecord record = store->plugins().front();
    EXPECT_EQ(record.manifest.name, "<b>x</b>");
    EXPECT_TRUE(record.enabled);
    EXPECT_FALSE(record.previousVersions);
    EXPECT_EQ(store->notice(), QStringLiteral("Plugin installed."));
    const fs::path executable = plugins() / record.folder / "Plugin.app/Contents/MacOS/sample";
    struct stat st {};
    ASSERT_EQ(::stat(executable.c_str(), &st), 0);
    // Octal 0100 is the owner's execute bit. A copy that lost it could not be run.
    EXPECT_NE(st.st_mode & 0100, 0u);
    // Inspecting the stored copy must give the recorded fingerprint, which shows that the copy
    // matches what was recorded for it.
    EXPECT_EQ(NativePluginBundle::inspect(plugins() / record.folder / "Plugin.app").fingerprint,
              record.fingerprint);

    // What was written is what a new store reads.
    EXPECT_EQ(makeStore()->plugins(), store->plugins());
}

TEST_F(PluginStoreTest, InstallRefusals) {
    auto store = makeStore();
    BundleLayout reserved;
    reserved.id = "local.kyrozand.x";
    EXPECT_EQ(test::install(*store, makeBundle(dir() / "r", reserved)),
              QStringLiteral("This namespace is reserved for built-in services."));
    // Reviewed, then changed and sealed again before the install.
    const fs::path bundle = makeBundle(dir() / "c");
    const std::string reviewed = NativePluginBundle::inspect(bundle).fingerprint;
    test::writeFile(bundle / "Contents/Resources/extra", "x");
    // Sealing again after the change makes the reviewed fingerprint the thing that no longer
    // matches, and the expected message is the one for that.
    test::seal(bundle);
    EXPECT_EQ(test::install(*store, bundle, reviewed),
              QStringLiteral("The plugin changed after review. Review the new package."));
    // Only the start of the message is compared. An install that wrongly succeeded becomes an
    // empty string here, which fails the check too.
    EXPECT_EQ(test::install(*store, dir() / "missing.app").value_or(QString()).startsWith("Could not read"),
              true);
    EXPECT_TRUE(store->plugins().empty());
    // A refused install must leave no half-made copy behind. A Plugins folder that was never
    // created passes as well.
    EXPECT_TRUE(copyFolders().empty());
}

TEST_F(PluginStoreTest, TwentyPluginsAtMostButAnUpdateOfOneOfThemPasses) {
    auto store = makeStore();
    for (int i = 0; i < 20; ++i) {
        BundleLayout layout;
        layout.id = "com.example.p" + std::to_string(i);
        ASSERT_EQ(test::install(*store, makeBundle(dir() / std::to_string(i), layout)), std::nullopt);
    }
    BundleLayout extra;
    extra.id = "com.example.extra";
    EXPECT_EQ(test::install(*store, makeBundle(dir() / "extra", extra)),
              QStringLiteral("Up to 20 plugins can be installed."));
    // The id p3 is already installed, so this replaces a record and the count stays at 20.
    BundleLayout update;
    update.id = "com.example.p3";
    update.version = "2.0.0";
    EXPECT_EQ(test::install(*store, makeBundle(dir() / "update", update)), std::nullopt);
    EXPECT_EQ(store->plugins().size(), 20u);
    // An update moves its record to the end of the list: p3 was fourth and is now last.
    EXPECT_EQ(store->plugins().back().manifest.version, "2.0.0");
}

// A grant names both sides' builds: an update to another build leaves behind what was
// granted to or by the replaced one, and the notice says so; the same build again, or
// a plugin no grant names, keeps the notice as it was.
TEST_F(PluginStoreTest, AnUpdateSaysWhenAccessGrantedToTheReplacedVersionIsLeftBehind) {
    std::string first;
    {
        // This store lives only in the inner block, so it is closed before the grants file is
        // written and other stores open the folder.
        auto store = makeStore();
        ASSERT_EQ(test::install(*store, makeBundle(dir() / "v0")), std::nullopt);
        first = store->plugins().front().fingerprint;
    }
    const std::string kept =
        QStringLiteral("Plugin updated. Its settings and display placement were kept.").toStdString();
    const std::string leftBehind = kept + " " + NativePluginStore::accessNotKept;
    // The order matters. The first pass runs without a grants file, the second writes one, and
    // nothing removes it. The second pass also relies on the restore that ends the first, which
    // makes the first build current again.
    for (const bool granted : {false, true}) {
        SCOPED_TRACE(granted);
        if (granted) {
            // The plugin may call another's action, as the build installed first.
            std::ofstream(plugins() / zand::ActionRouter::grantsFileName)
                << R"([{"caller":"com.example.sample","callerFingerprint":")" << first
                << R"(","address":{"plugin":"com.example.other","name":"go"},"providerFingerprint":")"
                << std::string(64, 'a') << R"(","channel":false,"definition":""}])";
        }
        auto store = makeStore();
        ASSERT_EQ(store->plugins().front().fingerprint, first);
        // The same build again: every grant still holds.
        ASSERT_EQ(test::install(*store, makeBundle(dir() / ("same" + std::to_string(granted)))),
                  std::nullopt);
        EXPECT_EQ(store->notice().value_or(QString()).toStdString(), kept);
        BundleLayout next;
        next.version = "2.0.0";
        ASSERT_EQ(test::install(*store, makeBundle(dir() / ("next" + std::to_string(granted)), next)),
                  std::nullopt);
        EXPECT_EQ(store->notice().value_or(QString()).toStdString(), granted ? leftBehind : kept);
        // Back to the first build: the grant holds again, and nothing was granted to the second.
        const auto saved = store->plugins().front().versions().front();
        ASSERT_EQ(test::restore(*store, "com.example.sample", saved.folder, saved.fingerprint,
                                store->plugins().front().fingerprint),
                  std::nullopt);
        EXPECT_EQ(store->notice().value_or(QString()).toStdString(),
                  "Restored Sample 1.0.0. Current settings and display placement were kept.");
    }
}

TEST_F(PluginStoreTest, UpdatesKeepSettingsAndFiveVersionsNewestFirst) {
    auto store = makeStore();
    auto launcher = std::make_unique<test::RecordingLauncher>();
    // Taken before the launcher is handed over, since the local pointer is empty after the move.
    auto events = launcher->events;
    store->setLauncher(std::move(launcher));
    ASSERT_EQ(test::install(*store, makeBundle(dir() / "v0")), std::nullopt);
    // The three settings are moved away from what a new install has, so kept settings can be told
    // from fresh ones.
    store->setVisible("com.example.sample", "DISPLAY-1", false);
    store->setCompact("com.example.sample", true);
    store->setEnabled("com.example.sample", false);

    // The same package again: an update with no new version.
    ASSERT_EQ(test::install(*store, makeBundle(dir() / "v0again")), std::nullopt);
    EXPECT_EQ(store->notice(),
              QStringLiteral("Plugin updated. Its settings and display placement were kept."));
    EXPECT_TRUE(store->plugins().front().versions().empty());

    std::vector<std::string> folders{store->plugins().front().folder};
    for (int i = 1; i <= 6; ++i) {
        BundleLayout layout;
        layout.version = std::to_string(i) + ".0.0";
        ASSERT_EQ(test::install(*store, makeBundle(dir() / ("v" + std::to_string(i)), layout)), std::nullopt);
        folders.push_back(store->plugins().front().folder);
    }
    const NativePluginRecord& record = store->plugins().front();
    EXPECT_FALSE(record.enabled);
    EXPECT_TRUE(record.compactActivity);
    EXPECT_EQ(record.hiddenDisplayIDs, std::set<std::string>{"DISPLAY-1"});
    ASSERT_EQ(record.versions().size(), 5u);
    // Newest first: index 0 is 5.0.0, which 6.0.0 replaced, and index 4 is 1.0.0. Five is also the
    // most that the index reader accepts.
    for (std::size_t i = 0; i < 5; ++i)
        EXPECT_EQ(record.versions()[i].manifest.version, std::to_string(5 - i) + ".0.0");
    // The oldest copy left the list but not the disk.
    EXPECT_TRUE(fs::exists(plugins() / folders.front() / "Plugin.app"));
    // A disabled plugin is not launched by its updates.
    EXPECT_EQ(std::count(events->begin(), events->end(), "launch com.example.sample"), 1);
}

TEST_F(PluginStoreTest, RestoreMakesASavedVersionCurrentUnderANewFolder) {
    auto store = makeStore();
    ASSERT_EQ(test::install(*store, makeBundle(dir() / "v1")), std::nullopt);
    BundleLayout two;
    two.version = "2.0.0";
    ASSERT_EQ(test::install(*store, makeBundle(dir() / "v2", two)), std::nullopt);
    // Both are copies of the state before the restore, because the store's list changes beneath
    // them and the checks at the end compare old with new.
    const NativePluginRecord before = store->plugins().front();
    const NativePluginVersion saved = before.versions().front();

    // The review returns either a refusal text or an inspection. If it held the other one,
    // std::get would throw and fail the test.
    EXPECT_EQ(std::get<QString>(test::reviewRestore(*store, "com.example.sample", "not-a-uuid")),
              QStringLiteral("This saved version is no longer available."));
    const auto review = test::reviewRestore(*store, "com.example.sample", saved.folder);
    ASSERT_TRUE(std::holds_alternative<PluginBundleInspection>(review));
    const auto inspected = std::get<PluginBundleInspection>(review);
    EXPECT_EQ(inspected.fingerprint, saved.fingerprint);

    // The last argument names the build the caller believes is installed. Here it matches nothing,
    // so the restore is refused although the saved version's own fingerprint is right.
    EXPECT_EQ(test::restore(*store, "com.example.sample", saved.folder, inspected.fingerprint, "stale"),
              QStringLiteral("The installed plugin changed during review. Review the restore again."));
    EXPECT_EQ(
        test::restore(*store, "com.example.sample", saved.folder, inspected.fingerprint, before.fingerprint),
        std::nullopt);
    EXPECT_EQ(store->notice(),
              QStringLiteral("Restored Sample 1.0.0. Current settings and display placement were kept."));
    const NativePluginRecord after = store->plugins().front();
    EXPECT_EQ(after.fingerprint, saved.fingerprint);
    EXPECT_NE(after.folder, saved.folder);
    // The two builds change places: 2.0.0 with 1.0.0 saved becomes 1.0.0 with 2.0.0 saved. The
    // restored version leaves the saved list, so its size stays 1 and does not grow to 2.
    ASSERT_EQ(after.versions().size(), 1u);
    EXPECT_EQ(after.versions().front().fingerprint, before.fingerprint);
}

TEST_F(PluginStoreTest, ASavedCopyChangedOnDiskIsNotRestored) {
    auto store = makeStore();
    ASSERT_EQ(test::install(*store, makeBundle(dir() / "v1")), std::nullopt);
    BundleLayout two;
    two.version = "2.0.0";
    ASSERT_EQ(test::install(*store, makeBundle(dir() / "v2", two)), std::nullopt);
    const NativePluginVersion saved = store->plugins().front().versions().front();
    const fs::path copy = plugins() / saved.folder / "Plugin.app";
    // Adds a file to the stored copy and seals it again, so the copy's contents differ from the
    // fingerprint kept in the record.
    test::writeFile(copy / "Contents/Resources/extra", "x");
    test::seal(copy);
    EXPECT_EQ(std::get<QString>(test::reviewRestore(*store, "com.example.sample", saved.folder)),
              QStringLiteral("The saved package changed on disk. The current plugin was kept."));
}

TEST_F(PluginStoreTest, AFailedWriteLeavesNoNewFolder) {
    // Opened while there is no index yet, so storage counts as healthy and the install gets as far
    // as the write that must fail.
    auto store = makeStore();
    // A folder where the index belongs: the atomic replace cannot succeed.
    fs::create_directories(plugins() / "installed-v1.json");
    const auto failure = test::install(*store, makeBundle(dir() / "v1"));
    ASSERT_TRUE(failure);
    EXPECT_TRUE(failure->startsWith("Could not")) << failure->toStdString();
    // Only the folder planted by the test remains, so the copy made for the failed install was
    // taken away again.
    EXPECT_EQ(copyFolders(), std::vector<std::string>{"installed-v1.json"});
    // The list in memory must not run ahead of the disk either.
    EXPECT_TRUE(store->plugins().empty());
}

TEST_F(PluginStoreTest, RemoveKeepsTheFoldersAndAReinstallStartsAfresh) {
    auto store = makeStore();
    ASSERT_EQ(test::install(*store, makeBundle(dir() / "v1")), std::nullopt);
    store->setCompact("com.example.sample", true);
    const std::string folder = store->plugins().front().folder;
    store->remove("com.example.sample");
    EXPECT_TRUE(store->plugins().empty());
    EXPECT_TRUE(fs::exists(plugins() / folder / "Plugin.app"));
    ASSERT_EQ(test::install(*store, makeBundle(dir() / "v1again")), std::nullopt);
    // The same package gets a new folder, so it does not take over the copy left by the removed
    // one. The compact setting must not come back with it.
    EXPECT_NE(store->plugins().front().folder, folder);
    EXPECT_FALSE(store->plugins().front().compactActivity);
    EXPECT_EQ(store->notice(), QStringLiteral("Plugin installed."));
}

TEST_F(PluginStoreTest, StartSleepWakeAndStopFollowTheEnabledPlugins) {
    auto store = makeStore();
    for (const char* id : {"com.example.a", "com.example.b"}) {
        BundleLayout layout;
        layout.id = id;
        ASSERT_EQ(test::install(*store, makeBundle(dir() / id, layout)), std::nullopt);
    }
    store->setEnabled("com.example.b", false);
    // A bus connection by an unknown name is not connected, so no real sleep signal can reach the
    // watcher and only the calls below drive it.
    WakeWatcher wake(QDBusConnection(QStringLiteral("none")));
    // Made directly because makeStore passes no watcher. It reads from disk what the first store
    // saved: a enabled, b disabled. The watcher is declared first and so outlives the store that
    // points to it.
    auto started = std::make_unique<NativePluginStore>(plugins(), &wake);
    auto launcher = std::make_unique<test::RecordingLauncher>();
    auto events = launcher->events;
    started->setLauncher(std::move(launcher));

    started->start();
    started->start();
    // The launches wait for the next turn of the loop (the program's panels come
    // first), and a second start adds none.
    EXPECT_TRUE(events->empty());
    ASSERT_TRUE(test::waitFor([&] { return !events->empty(); }));
    // One more turn of the loop gives a wrongly queued second launch the chance to appear before
    // the events are compared.
    QCoreApplication::processEvents();
    EXPECT_EQ(*events, std::vector<std::string>{"launch com.example.a"});
    EXPECT_TRUE(started->started());
    EXPECT_FALSE(started->healthTimerActive()) << "a running plugin is watched by its own deadline";
    ASSERT_NE(started->silenceDeadline("com.example.a"), nullptr);
    EXPECT_TRUE(started->silenceDeadline("com.example.a")->isActive());
    EXPECT_EQ(started->status("com.example.a"), QStringLiteral("Starting\u2026"));

    // The argument is true before sleep and false after waking, as in the login service's signal.
    QMetaObject::invokeMethod(&wake, "prepareForSleep", Q_ARG(bool, true));
    ASSERT_TRUE(test::waitFor([&] { return started->status("com.example.a") == QStringLiteral("Sleeping"); }));
    EXPECT_EQ(started->status("com.example.a"), QStringLiteral("Sleeping"));
    QMetaObject::invokeMethod(&wake, "prepareForSleep", Q_ARG(bool, false));
    // By now three events are recorded: the first launch, one in between, and the launch after
    // waking, which must be the last.
    ASSERT_TRUE(test::waitFor([&] { return events->size() == 3; }));
    EXPECT_EQ(events->back(), "launch com.example.a");

    started->stop();
    EXPECT_FALSE(started->healthTimerActive());
    EXPECT_EQ(started->silenceDeadline("com.example.a"), nullptr);
    EXPECT_EQ(started->status("com.example.a"), QStringLiteral("Stopped"));
    // Disabled when this store read the index and never launched, so it has no status at all,
    // unlike a, which was stopped.
    EXPECT_FALSE(started->status("com.example.b"));
    EXPECT_FALSE(started->started());

    // An id that is not installed still gets a status, even after the store has stopped.
    started->setEnabled("com.example.nothing", false);
    EXPECT_EQ(started->status("com.example.nothing"), QStringLiteral("Disabled"));
}

TEST(PluginBackgroundWorkTest, WorkPastItsLimitIsReportedOnceAndItsLateResultUndone) {
    PluginBackgroundWork work;
    work.limit = std::chrono::milliseconds(30);
    std::optional<PluginOutcome<int>> outcome;
    int reports = 0;
    std::atomic<bool> discarded{false};
    // The work returns only once it is cancelled, so its 7 comes after the 30 ms limit however
    // fast the machine is. The report then carries the failure text, and the 7 goes to the last
    // callback, which stands for undoing the result.
    work.run<int>(
        [](const std::atomic<bool>& cancelled) {
            while (!cancelled.load())
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            return 7;
        },
        [&](PluginOutcome<int> o) {
            outcome = o;
            ++reports;
        },
        [&](int&) { discarded = true; });
    // Waits for the discard and not for the report, so the late result has come in by the time the
    // reports are counted and a second report would show.
    ASSERT_TRUE(test::waitFor([&] { return discarded.load(); }));
    EXPECT_EQ(reports, 1);
    EXPECT_EQ(std::get<QString>(*outcome), QStringLiteral("Cannot read plugin bundle."));
}

} // namespace
} // namespace kyrozand
