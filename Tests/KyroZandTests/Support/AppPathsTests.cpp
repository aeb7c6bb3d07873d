/*
 * Checks which paths the program derives from its environment for data, settings, plugins,
 * autostart and temporary files, where its loadable modules are found, and how small files are
 * written and read back. The path tests change environment variables through a guard object and
 * then ask for the path, so they depend on the path functions reading the environment anew after
 * each change. The guard undoes the changes when the test ends, which keeps one test's folders out
 * of the next. Permission checks go through a helper that looks at the entry itself and not at
 * what a link points to.
 */
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "Features/Automations/AutomationWebView.h"
#include "Features/Calendar/CalendarManager.h"
#include "Features/Mirror/MirrorManager.h"
#include "Features/Shelf/ShelfPdfPages.h"
#include "Plugins/Views/PluginCustomViewHost.h"
#include "Support/AppPaths.h"
#include "Support/AtomicFile.h"

using namespace kyrozand;

namespace {

// Sets environment variables for one test and puts the old values back.
class ScopedEnvironment {
public:
    // A null value removes the variable, while an empty but non-null one would set it to the empty
    // string. The name is kept as a bare pointer until destruction, so it must outlive this
    // object; the tests pass string literals.
    void set(const char* name, const QByteArray& value) {
        // The old state has to be recorded before the change below overwrites it.
        saved_.append({name, qEnvironmentVariableIsSet(name), qgetenv(name)});
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    ~ScopedEnvironment() {
        // Undone newest first, because a test may set one variable twice. For XDG_DATA_HOME set to
        // "/data/home" and then unset, the first step back restores "/data/home" and the second
        // the value from before the test; in forward order "/data/home" would be left behind.
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->wasSet)
                qputenv(it->name, it->value);
            else
                qunsetenv(it->name);
        }
    }

private:
    struct Saved {
        const char* name;
        // Tells a variable that was set but empty from one that was not set, which the value alone
        // does not do reliably.
        bool wasSet;
        QByteArray value;
    };
    QList<Saved> saved_;
};

// Permission bits of the entry at the path, links not followed. The failure value 0xFFFF lies
// above the largest masked result, 07777, so a missing file can't pass for any expected mode.
unsigned modeOf(const QString& path) {
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return 0xFFFF;
    return st.st_mode & 07777;
}

} // namespace

TEST(AppPaths, FollowTheXdgBaseDirectories) {
    ScopedEnvironment env;
    env.set("XDG_DATA_HOME", "/data/home");
    // The trailing slash is deliberate: the paths expected below hold no double slash.
    env.set("XDG_CONFIG_HOME", "/config/home/");
    EXPECT_EQ(AppPaths::applicationSupport(), QStringLiteral("/data/home/KyroZand"));
    // Plugin storage lies in a folder beside the program's own data folder, not inside it.
    EXPECT_EQ(AppPaths::pluginStorage(QStringLiteral("com.example.clock")),
              QStringLiteral("/data/home/KyroZandPlugins/com.example.clock"));
    EXPECT_EQ(AppPaths::userDefaultsFile(), QStringLiteral("/config/home/KyroZand/defaults.json"));
    EXPECT_EQ(AppPaths::autostartFile(), QStringLiteral("/config/home/autostart/kyrozand.desktop"));

    // Unset or relative values fall back below the home folder.
    env.set("XDG_DATA_HOME", QByteArray());
    env.set("XDG_CONFIG_HOME", "relative/config");
    EXPECT_EQ(AppPaths::applicationSupport(), QDir::homePath() + QStringLiteral("/.local/share/KyroZand"));
    EXPECT_EQ(AppPaths::configuration(), QDir::homePath() + QStringLiteral("/.config/KyroZand"));
}

TEST(AppPaths, PluginIdsThatCouldLeaveTheFolderHaveNoStorage) {
    // An empty id or "." would name the shared plugin folder itself and ".." its parent; the
    // others hold a separator, a line break or a NUL character.
    for (const QString& id :
         {QString(), QStringLiteral("."), QStringLiteral(".."), QStringLiteral("a/b"), QStringLiteral("a\\b"),
          QStringLiteral("a\nb"), QStringLiteral("a\u2028b"), QString(QChar(0))})
        EXPECT_FALSE(AppPaths::pluginStorage(id).has_value()) << id.toStdString();
    // Two leading dots alone are no reason to refuse: "..a" is an ordinary folder name.
    EXPECT_TRUE(AppPaths::pluginStorage(QStringLiteral("..a")).has_value());
}

TEST(AppPaths, ThePrivateTemporaryFolderIsClosedToOthers) {
    // Declared before the guard, so the environment is restored before this folder is deleted.
    QTemporaryDir dir;
    ScopedEnvironment env;
    env.set("XDG_RUNTIME_DIR", QFile::encodeName(dir.path()));
    const auto runtime = AppPaths::privateTemporary();
    ASSERT_TRUE(runtime.has_value());
    EXPECT_EQ(*runtime, dir.path() + QStringLiteral("/KyroZand"));
    EXPECT_EQ(modeOf(*runtime), 0700u);

    // A folder made too open is tightened; a link in its place is refused.
    ::chmod(QFile::encodeName(*runtime).constData(), 0755);
    EXPECT_TRUE(AppPaths::privateTemporary().has_value());
    EXPECT_EQ(modeOf(*runtime), 0700u);
    // The real folder has to go first, since QFile::link does not replace an existing entry. The
    // link leads to a folder that exists and is usable, so the refusal below comes from the link
    // and not from a broken target.
    QDir(*runtime).removeRecursively();
    ASSERT_TRUE(QFile::link(dir.path(), *runtime));
    EXPECT_FALSE(AppPaths::privateTemporary().has_value());

    // Without a runtime folder: an unguessable folder in TMPDIR, the same for the whole run.
    env.set("XDG_RUNTIME_DIR", QByteArray());
    env.set("TMPDIR", QFile::encodeName(dir.path()));
    const auto fallback = AppPaths::privateTemporary();
    ASSERT_TRUE(fallback.has_value());
    EXPECT_TRUE(fallback->startsWith(dir.path() + QStringLiteral("/KyroZand-")));
    // The X's of the name pattern must have been replaced by a generated part.
    EXPECT_NE(*fallback, dir.path() + QStringLiteral("/KyroZand-XXXXXX"));
    EXPECT_EQ(modeOf(*fallback), 0700u);
    EXPECT_EQ(AppPaths::privateTemporary(), fallback);
}

// Every module is found one way. This program runs from another folder of the build
// tree than the application, with nothing installed beside it, so each is found in the
// build tree's module folder.
TEST(AppPaths, EveryModuleIsFoundTheOneWay) {
    const std::vector<std::pair<QString, QString>> modules = {
        {AutomationWebView::installedModule(), QStringLiteral("libkyrozand_automation_web.so")},
        {PluginCustomViewHost::installedModule(), QStringLiteral("libkyrozand_plugin_web.so")},
        {MirrorManager::installedCaptureModule(), QStringLiteral("libkyrozand_mirror_capture.so")},
        {ShelfPdfPages::installedModule(), QStringLiteral("libkyrozand_pdf_preview.so")},
        {CalendarManager::defaultModulePath(), QStringLiteral("libkyrozand_calendar_eds.so")},
    };
    for (const auto& [found, name] : modules) {
        SCOPED_TRACE(name.toStdString());
        // The first check ties each feature to the shared lookup, the second pins the folder
        // itself; with the first alone, both sides could agree on a wrong place.
        EXPECT_EQ(found, AppPaths::moduleFile(name));
        EXPECT_EQ(found, QStringLiteral(KYROZAND_BUILD_DIR "/lib/kyrozand/") + name);
    }
}

TEST(AtomicFile, WritesWholeFilesAndReadsWithinALimit) {
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/new/folder/file.json");
    // The result of a write holds a value only on failure, so an empty one means success. Neither
    // "new" nor "new/folder" exists yet: the write creates both.
    ASSERT_FALSE(AtomicFile::write(path, "12345").has_value());
    EXPECT_EQ(modeOf(path), 0600u);
    EXPECT_EQ(modeOf(dir.path() + QStringLiteral("/new/folder")), 0700u);
    // Hidden files are counted too, so a leftover with a leading dot would show up here.
    EXPECT_EQ(QDir(dir.path() + QStringLiteral("/new/folder")).entryList(QDir::Files | QDir::Hidden).size(),
              1)
        << "no temporary file is left behind";

    // The limit is inclusive: five bytes are read with a limit of 5, while a limit of 4 reports
    // TooLarge instead of returning the first four bytes.
    auto read = AtomicFile::read(path, 5);
    EXPECT_EQ(read.status, AtomicFile::ReadResult::Status::Read);
    EXPECT_EQ(read.bytes, QByteArray("12345"));
    EXPECT_EQ(AtomicFile::read(path, 4).status, AtomicFile::ReadResult::Status::TooLarge);
    EXPECT_EQ(AtomicFile::read(path + QStringLiteral(".none"), 4).status,
              AtomicFile::ReadResult::Status::Missing);
    // A folder exists but can't be read as a file, so it counts as Failed and not as Missing.
    EXPECT_EQ(AtomicFile::read(dir.path(), 4).status, AtomicFile::ReadResult::Status::Failed);

    // A file in the folder's place makes the write fail and leaves that file alone.
    ASSERT_FALSE(AtomicFile::write(dir.path() + QStringLiteral("/blocker"), "x").has_value());
    EXPECT_TRUE(AtomicFile::write(dir.path() + QStringLiteral("/blocker/file"), "y").has_value());
    EXPECT_EQ(AtomicFile::read(dir.path() + QStringLiteral("/blocker"), 10).bytes, QByteArray("x"));
}
