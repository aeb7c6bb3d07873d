// The test plugin playing the plugin-side kit for real, against the application's
// plugin store and its router: its own window opened by the stage's gear, its storage
// folder and keyring credential as other programs see them, and the read-aloud client
// reading through a provider plugin after the user's grant.

#include <QAbstractButton>
#include <QElapsedTimer>
#include <QListWidgetItem>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "KyroZandApp.h"
#include "Plugins/NativePluginLauncher.h"
#include "Plugins/PluginStoreTestSupport.h"
#include "Plugins/TestPluginBundle.h"
#include "Plugins/Views/NativePluginCards.h"
#include "Settings/SettingsPanes.h"
#include "Settings/SettingsSidebar.h"
#include "Shell/ShellTestSupport.h"
#include "zand/PluginSpeech.h"

namespace kyrozand::test {
namespace {

using namespace std::chrono_literals;

using testing::waitUntil;

// What another program of the user gets from a command, or "" when it fails.
QString output(const QString& program, const QStringList& arguments) {
    // An empty result can mean a program that did not finish in time, a non-zero exit code or
    // nothing printed. Callers that wait for an empty answer treat these alike.
    QProcess process;
    process.start(program, arguments);
    if (!kyrozand::testing::finishesWithinEntry(process) || process.exitCode() != 0)
        return {};
    // Trimming drops the newline that ends a tool's output, so a credential compares equal to its
    // bare value and a single window number contains no line break.
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// The plugin's own account of what it did (and, shortened, what it heard), for failures.
std::string kitLines(const fs::path& file) {
    std::string lines = "\n" + file.filename().string() + ":";
    // Only the plugin's "kit " and "recv " lines are kept. A line of 1000 characters is shown as
    // its first 300 and last 120; one of 300 or fewer appears whole.
    for (const auto& line : pluginLog(file))
        if (line.starts_with("kit ") || line.starts_with("recv "))
            lines += "\n  " + line.substr(0, 300) +
                     (line.size() > 300 ? " … " + line.substr(line.size() - 120) : "");
    return lines;
}

// Each test gets its own program store under its own root. The tests talk to the plugin through
// the store and read what it did from its log, polling because the plugin runs as a separate
// process.
class PluginKitProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The check comes before the store is built, so a skipped test starts nothing and TearDown
        // resets an empty optional, which is harmless.
        if (qgetenv("KYROZAND_PLUGIN_KIT_SESSION") != "1")
            GTEST_SKIP() << "needs the session keyring (ctest -R plugin-kit.program)";
        program.emplace();
        ASSERT_TRUE(program->folder.isValid());
        root = program->root;
        // A borrowed pointer: the store belongs to program and is gone once TearDown resets it.
        store = program->store.get();
    }
    void TearDown() override { program.reset(); }

    // Installs a generated bundle and expects no error back. A failed assertion here returns from
    // this helper alone, so the tests follow it with running(), which stops them if the plugin did
    // not start. With application false the setup keeps its default launch mode.
    void launch(const std::string& id, const std::string& scenario, bool application) {
        TestPluginSetup setup;
        setup.id = id;
        if (application)
            setup.launchMode = "application";
        setup.scenario = scenario;
        // Each id has a bundle folder of its own, so the provider and the client of one test do
        // not overwrite each other.
        ASSERT_EQ(install(*store, makeTestPluginBundle(root / "bundles" / id, setup)), std::nullopt);
    }
    bool running(const std::string& id) {
        return waitUntil([&] { return store->status(id) == QStringLiteral("Running"); });
    }
    // The name must match the "log" entry of the scenario given to launch().
    [[nodiscard]] fs::path log(const std::string& name) const { return root / "tmp" / name; }

    // Optional so that construction can wait until SetUp has passed the skip check, and
    // destruction happens in TearDown.
    std::optional<ProgramPluginStore> program;
    fs::path root;
    NativePluginStore* store = nullptr;
};

TEST_F(PluginKitProgramTest, GearOpensThePluginsWindowAndOtherProgramsFindItsFileAndCredential) {
    const std::string id = "com.example.kitplugin";
    launch(id, R"({"log":"kit.log","kit":{
        "storedFile":{"name":"notes.txt","text":"kept"},
        "credential":{"account":"ada","value":"s3cret \u20ac"},
        "window":{"title":"Kit Plugin Settings"}}})",
           true);
    ASSERT_TRUE(running(id)) << store->status(id)->toStdString();
    // The wait accepts any report about the credential, and the next line then requires that it
    // was saved. An outcome with other wording therefore shows up there at once and not as a
    // timeout.
    ASSERT_TRUE(waitUntil([&] { return logHas(log("kit.log"), "kit credential"); }));
    EXPECT_TRUE(logHas(log("kit.log"), "kit credential saved"));
    // The lookup runs in a separate process and finds the entry by two attributes: the service,
    // built from a fixed prefix and the plugin's id, and the account from the scenario.
    EXPECT_EQ(output(QStringLiteral("secret-tool"), {QStringLiteral("lookup"), QStringLiteral("service"),
                                                     QString::fromStdString("KyroZand.plugin." + id),
                                                     QStringLiteral("account"), QStringLiteral("ada")}),
              QStringLiteral("s3cret €"));
    // Searching for the plain letters alone finds the value however the log might write its euro
    // sign.
    for (const auto& line : pluginLog(log("kit.log")))
        EXPECT_EQ(line.find("s3cret"), std::string::npos) << "the value stays out of the plugin's log";

    // The folder is the plugin's own, private to the user.
    const fs::path stored = root / "data/KyroZandPlugins" / id / "notes.txt";
    EXPECT_TRUE(logHas(log("kit.log"), "kit stored " + stored.string()));
    std::ifstream in(stored);
    std::string text;
    std::getline(in, text);
    EXPECT_EQ(text, "kept");
    struct stat info {};
    ASSERT_EQ(::stat(stored.parent_path().c_str(), &info), 0);
    // The mask removes the file type bits, leaving the permissions: 0700 gives the owner
    // everything and group and others nothing.
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    // The stage's gear sends "configure"; the plugin answers with its own window.
    NativePluginCards stage(QStringLiteral("display-1"), id, QSizeF(880, 495), *store);
    stage.resize(880, 495);
    stage.show();
    QAbstractButton* gear = nullptr;
    // The button is looked up anew on each poll, since it may not exist or be enabled yet when the
    // stage is first shown.
    ASSERT_TRUE(waitUntil([&] {
        gear = stage.findChild<QAbstractButton*>(QStringLiteral("pluginSettings"));
        return gear != nullptr && gear->isEnabled();
    }));
    gear->click();
    ASSERT_TRUE(
        waitUntil([&] { return logHas(log("kit.log"), "kit window shown Kit Plugin Settings new"); }));
    QString windows;
    // The plugin's log says it showed the window; this asks the display itself, which may list it
    // a little later.
    EXPECT_TRUE(waitUntil([&] {
        windows = output(QStringLiteral("xdotool"),
                         {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                          QStringLiteral("^Kit Plugin Settings$")});
        return !windows.isEmpty();
    }));
    if (const QByteArray shots = qgetenv("KYROZAND_SCREENSHOT_DIR"); !shots.isEmpty())
        QProcess::execute(QStringLiteral("import"),
                          {QStringLiteral("-window"), QStringLiteral("root"),
                           QString::fromLocal8Bit(shots) + QStringLiteral("/plugin-window.png")});
    // Closed by the user it is only hidden; the gear brings the same window back (Qt
    // gives it a new native window, so it is known by the plugin's account).
    const QString window = windows.section(QLatin1Char('\n'), 0, 0);
    const auto visible = [] {
        return output(QStringLiteral("xdotool"),
                      {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                       QStringLiteral("^Kit Plugin Settings$")});
    };
    // Through the window manager, as a user closes it.
    QProcess::execute(QStringLiteral("xdotool"),
                      {QStringLiteral("windowactivate"), QStringLiteral("--sync"), window});
    // The key press goes to whichever window is active, so it relies on the activation just
    // before, which waits until it has taken effect.
    QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("alt+F4")});
    // The window must be off the screen before the gear is clicked again, or the later check could
    // be met by the window that was never hidden.
    EXPECT_TRUE(waitUntil([&] { return visible().isEmpty(); }));
    gear->click();
    EXPECT_TRUE(waitUntil([&] {
        return logHas(log("kit.log"), "kit window shown Kit Plugin Settings again");
    })) << kitLines(log("kit.log"));
    // One number per line: two windows would give "12\n34", with one line break. No window also
    // gives no line break, hence the second condition.
    EXPECT_TRUE(waitUntil([&] { return visible().count(QLatin1Char('\n')) == 0 && !visible().isEmpty(); }))
        << "one window, on screen again: " << visible().toStdString();
    // Closing its window must not have ended the plugin.
    EXPECT_EQ(store->status(id), QStringLiteral("Running"));

    // The keyring entry lives outside the test's folders, so it has to be removed by name.
    QProcess::execute(QStringLiteral("secret-tool"), {QStringLiteral("clear"), QStringLiteral("service"),
                                                      QString::fromStdString("KyroZand.plugin." + id),
                                                      QStringLiteral("account"), QStringLiteral("ada")});
}

TEST_F(PluginKitProgramTest, ClientReadsTwoSegmentsThroughTheProviderAfterAGrant) {
    const std::string provider = "com.example.speaker", client = "com.example.reader";
    launch(provider, R"({"log":"speaker.log","kit":{"speechProvider":true}})", false);
    // The two plugins log to separate files, so what the client asked and what the provider spoke
    // can be checked apart. 2049 letters is one more than fits the first segment expected below.
    launch(client, R"({"log":"reader.log","kit":{"speechClient":{"letters":2049}}})", false);
    ASSERT_TRUE(running(provider));
    ASSERT_TRUE(running(client));

    const zand::PluginCatalogEntry speaker({provider, "speak_text"}, zand::PluginSpeechContract::speak());
    auto& router = store->actionRouter();
    // The provider can be running before its action is exported, and the grant below names that
    // exact entry.
    ASSERT_TRUE(waitUntil([&] {
        const auto exported = router.exported();
        return std::find(exported.begin(), exported.end(), speaker) != exported.end();
    }));
    // Until the user allows it, the reader's catalog lists no provider. (Its answer is
    // awaited: a catalog arriving during a reading would end it.)
    ASSERT_TRUE(waitUntil([&] {
        return logHas(log("reader.log"), "kit speech Choose an allowed speech provider.");
    })) << kitLines(log("reader.log"));
    EXPECT_FALSE(logHas(log("speaker.log"), "kit spoke"));
    router.setAllowed(client, speaker, true);

    ASSERT_TRUE(waitUntil([&] { return logHas(log("reader.log"), "kit speech Reading finished"); }))
        << kitLines(log("reader.log")) << kitLines(log("speaker.log"));
    std::vector<std::string> spoken;
    // "kit spoke " is ten characters long, so substr(10) leaves the segment's length, in the order
    // spoken: 2049 letters arrive as 2048 and then 1.
    for (const auto& line : pluginLog(log("speaker.log")))
        if (line.starts_with("kit spoke "))
            spoken.push_back(line.substr(10));
    EXPECT_EQ(spoken, (std::vector<std::string>{"2048", "1"}));
    EXPECT_TRUE(logHas(log("reader.log"), "kit speech Preparing local speech"));
    EXPECT_FALSE(logHas(log("reader.log"), "kit speech refused"));
}

} // namespace
} // namespace kyrozand::test

// The same plugin in the running program: the settings window's plugin row asks for the
// plugin's own window, and another program finds the credential it saved.
namespace kyrozand::test {
namespace {

TEST(PluginKitProgramApp, SettingsGearOpensThePluginsWindowAndSecretToolFindsItsCredential) {
    if (qgetenv("KYROZAND_PLUGIN_KIT_SESSION") != "1")
        GTEST_SKIP() << "needs the session keyring (ctest -R plugin-kit.program)";
    testing::useTemporaryUserFolders();
    QTemporaryDir scratch;
    const fs::path root(scratch.path().toStdString());
    fs::create_directories(root / "tmp");
    const QByteArray previousTemporary = qgetenv("TMPDIR");
    // Set before the application starts, so that the plugin's log lands under this test's root.
    qputenv("TMPDIR", QByteArray::fromStdString((root / "tmp").string()));

    KyroZandApp app;
    app.launch();
    NativePluginStore& store = NativePluginStore::shared();
    const std::string id = "com.example.appkit";
    TestPluginSetup setup;
    setup.id = id;
    setup.launchMode = "application";
    setup.scenario = R"({"kit":{"credential":{"account":"grace","value":"hopper"},
        "window":{"title":"App Kit Settings"}}})";
    ASSERT_EQ(install(store, makeTestPluginBundle(root / "bundles", setup)), std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return store.status(id) == QStringLiteral("Running"); }))
        << store.status(id)->toStdString();
    // This scenario names no log, so the file has the test plugin's default name.
    const fs::path log = root / "tmp/test-plugin.log";
    ASSERT_TRUE(waitUntil([&] { return logHas(log, "kit credential saved"); })) << kitLines(log);
    // Shared by the lookup and the final clear, so both address the same entry.
    const QStringList lookup{QStringLiteral("service"), QString::fromStdString("KyroZand.plugin." + id),
                             QStringLiteral("account"), QStringLiteral("grace")};
    EXPECT_EQ(output(QStringLiteral("secret-tool"), QStringList{QStringLiteral("lookup")} + lookup),
              QStringLiteral("hopper"));

    QWidget* settings = app.openWindow(KyroZandApp::workbench);
    ASSERT_NE(settings, nullptr);
    auto* sidebar = settings->findChild<SettingsSidebar*>();
    ASSERT_NE(sidebar, nullptr);
    QListWidgetItem* modules = sidebar->row(SettingsPane::modules);
    ASSERT_NE(modules, nullptr);
    // An item view takes mouse events on its viewport, and visualItemRect() is in the viewport's
    // coordinates, so the click lands in the middle of the row.
    QTest::mouseClick(sidebar->viewport(), Qt::LeftButton, {}, sidebar->visualItemRect(modules).center());
    QAbstractButton* gear = nullptr;
    // Other buttons of this name may sit in panes that are not showing, so one must be visible and
    // enabled to be clicked.
    ASSERT_TRUE(waitUntil([&] {
        for (auto* each : settings->findChildren<QAbstractButton*>(QStringLiteral("pluginSettings")))
            if (each->isVisible() && each->isEnabled())
                gear = each;
        return gear != nullptr;
    }));
    gear->click();
    ASSERT_TRUE(waitUntil([&] { return logHas(log, "kit window shown App Kit Settings new"); }))
        << kitLines(log);
    EXPECT_TRUE(waitUntil([&] {
        return !output(QStringLiteral("xdotool"),
                       {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                        QStringLiteral("^App Kit Settings$")})
                    .isEmpty();
    }));

    app.terminate();
    QProcess::execute(QStringLiteral("secret-tool"), QStringList{QStringLiteral("clear")} + lookup);
    // The environment belongs to the whole process, so tests run after this one would otherwise
    // inherit a folder that is deleted with scratch.
    qputenv("TMPDIR", previousTemporary);
}

} // namespace
} // namespace kyrozand::test
