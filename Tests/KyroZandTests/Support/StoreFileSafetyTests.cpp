// Store files in awkward places: a settings file that cannot be read or saved, a
// store file that is a symbolic link, and temporary files an interrupted save left.

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <functional>
#include <string_view>

#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <gtest/gtest.h>

#include "KyroZandApp.h"
#include "Modules/ModuleStore.h"
#include "Modules/ModuleTestSupport.h"
#include "Support/AtomicFile.h"
#include "Support/FileNoticeBanner.h"
#include "Support/LeftoverFiles.h"
#include "Support/SettingsNotice.h"
#include "Support/UserDefaults.h"
#include "zand/FileStore.h"

using namespace kyrozand;

namespace {

void endTurn() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
}

void setModified(const QString& path, const QDateTime& when) {
    const utimbuf times{static_cast<time_t>(when.toSecsSinceEpoch()),
                        static_cast<time_t>(when.toSecsSinceEpoch())};
    ASSERT_EQ(::utime(QFile::encodeName(path).constData(), &times), 0);
}

// A folder that belongs to someone else. Only root can make one.
bool giveAway(const QString& folder) {
    return ::geteuid() == 0 && ::chown(QFile::encodeName(folder).constData(), 65534, 65534) == 0;
}

struct Notified {
    QStringList bodies;
    SettingsNotice::Notifier notifier() {
        return [this](const QString&, const QString& body) { bodies.append(body); };
    }
};

} // namespace

// A settings file that cannot be read at all is not damaged: it stays where it is, for
// the user to mend, nothing is written over it, and the user is told once.
TEST(StoreFileSafety, AnUnreadableSettingsFileStaysInPlaceAndIsToldOnceInTheWindowAndTheDesktop) {
    const struct {
        const char* name;
        std::function<void(const QString&)> make;
        std::function<bool(const QString&)> stillThere;
        const char* reason;
    } cases[] = {
        {"a FIFO", [](const QString& p) { ASSERT_EQ(::mkfifo(QFile::encodeName(p).constData(), 0600), 0); },
         [](const QString& p) {
             struct stat st {};
             return ::lstat(QFile::encodeName(p).constData(), &st) == 0 && S_ISFIFO(st.st_mode);
         },
         "not a regular file"},
        {"no permission",
         [](const QString& p) {
             kyrozand::test::writeAll(p, "{\"openOnHover\":false}");
             ASSERT_EQ(::chmod(QFile::encodeName(p).constData(), 0), 0);
         },
         [](const QString& p) { return QFileInfo(p).isFile() && QFileInfo(p).size() > 0; },
         "Permission denied"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (::geteuid() == 0 && std::string_view(c.name) == "no permission")
            continue; // root reads it anyway
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("defaults.json"));
        c.make(path);

        UserDefaults defaults(path);
        EXPECT_FALSE(defaults.isWritable());
        const QString expected =
            QStringLiteral(
                "KyroZand could not read its settings in %1 (%2) and started with the defaults. The "
                "file is kept as it is and is not written over: changes last only until KyroZand "
                "quits.")
                .arg(path, QLatin1String(c.reason));
        EXPECT_EQ(defaults.problem(), expected);

        Notified notified;
        SettingsNotice notice(defaults, notified.notifier());
        FileNoticeBanner banner(notice);
        EXPECT_EQ(banner.text(), expected);
        EXPECT_FALSE(banner.isHidden());
        notice.announce();
        notice.announce();
        EXPECT_EQ(notified.bodies, QStringList{expected});

        defaults.setBoolean(QStringLiteral("openOnHover"), true);
        defaults.flush();
        EXPECT_TRUE(c.stillThere(path));
        EXPECT_EQ(
            QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
            QStringList{QStringLiteral("defaults.json")})
            << "nothing moved aside or written beside";
    }
}

TEST(StoreFileSafety, AFailedSaveIsToldAndAWorkingOneClearsIt) {
    QTemporaryDir dir;
    const QString theirs = dir.filePath(QStringLiteral("theirs"));
    ASSERT_TRUE(QDir().mkpath(theirs));
    if (!giveAway(theirs))
        GTEST_SKIP() << "needs root to make a folder of another user";
    const QString path = dir.filePath(QStringLiteral("defaults.json"));
    ASSERT_TRUE(QFile::link(theirs + QStringLiteral("/defaults.json"), path));

    UserDefaults defaults(path);
    Notified notified;
    SettingsNotice notice(defaults, notified.notifier());
    FileNoticeBanner banner(notice);
    EXPECT_TRUE(banner.isHidden());
    defaults.setBoolean(QStringLiteral("openOnHover"), false);
    endTurn();
    ASSERT_EQ(notified.bodies.size(), 1);
    EXPECT_TRUE(notified.bodies[0].startsWith(QStringLiteral("KyroZand could not save its settings (")))
        << notified.bodies[0].toStdString();
    EXPECT_EQ(banner.text(), notified.bodies[0]);
    EXPECT_FALSE(banner.isHidden());
    EXPECT_TRUE(QFileInfo(path).isSymLink()) << "the link is never replaced";

    // The same failure again is not told twice; a save that works clears the notice.
    defaults.setBoolean(QStringLiteral("openOnHover"), true);
    endTurn();
    EXPECT_EQ(notified.bodies.size(), 1);
    ASSERT_TRUE(QFile::remove(path));
    defaults.setBoolean(QStringLiteral("openOnHover"), false);
    endTurn();
    EXPECT_TRUE(notice.text().isEmpty());
    EXPECT_TRUE(banner.isHidden());
}

TEST(StoreFileSafety, ALinkedStoreFileKeepsItsLinkAndItsTargetGetsTheChanges) {
    QTemporaryDir dir;
    const QString dotfiles = dir.filePath(QStringLiteral("dotfiles"));
    ASSERT_TRUE(QDir().mkpath(dotfiles));
    ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("KyroZand"))));
    const QString target = dotfiles + QStringLiteral("/modules.json");
    const QString file = dir.filePath(QStringLiteral("KyroZand/modules-v1.json"));
    ASSERT_TRUE(QFile::link(target, file)); // dangling until the first save

    ModuleStore store(file, QStringLiteral("/nonexistent/ZandModuleRunner"));
    store.install(kyrozand::test::package("zq.kyro.one"));
    ASSERT_EQ(store.modules().size(), 1u);
    EXPECT_TRUE(QFileInfo(file).isSymLink());
    EXPECT_EQ(QFileInfo(file).symLinkTarget(), target);
    EXPECT_TRUE(QFile(target).size() > 0);
    store.remove("zq.kyro.one");
    EXPECT_TRUE(QFileInfo(file).isSymLink());
    EXPECT_EQ(ModuleStore(file, QStringLiteral("/nonexistent/ZandModuleRunner")).modules().size(), 0u);
    EXPECT_EQ(QDir(dotfiles).entryList(QDir::Files | QDir::Hidden).size(), 1) << "no temporary file is left";

    // A link into another user's folder is refused, not followed.
    const QString theirs = dir.filePath(QStringLiteral("theirs"));
    ASSERT_TRUE(QDir().mkpath(theirs));
    if (giveAway(theirs)) {
        const QString linked = dir.filePath(QStringLiteral("other.json"));
        ASSERT_TRUE(QFile::link(theirs + QStringLiteral("/other.json"), linked));
        EXPECT_TRUE(AtomicFile::write(linked, "{}").has_value());
        EXPECT_FALSE(QFile::exists(theirs + QStringLiteral("/other.json")));
    }
}

// Only temporaries this program made (they carry its mark) are removed, and only when
// older than the instance; a user's own files that look alike stay, beside the store and
// beside the target of a linked store file.
TEST(StoreFileSafety, LeftoverTemporaryFilesOlderThanTheInstanceAreRemoved) {
    QTemporaryDir dir;
    const QString config = dir.filePath(QStringLiteral("config"));
    const QString data = dir.filePath(QStringLiteral("data"));
    const QString elsewhere = dir.filePath(QStringLiteral("elsewhere"));
    for (const QString& folder : {config, data, elsewhere})
        ASSERT_TRUE(QDir().mkpath(folder));
    const QDateTime started = QDateTime::currentDateTimeUtc();
    const QDateTime before = started.addSecs(-60);
    const QDateTime after = started.addSecs(60);
    const struct {
        QString path;
        QDateTime modified;
        bool removed;
    } files[] = {
        {config + QStringLiteral("/.defaults.json.kyrozand-tmp-Ab12Cd"), before, true},
        {config + QStringLiteral("/.defaults.json.kyrozand-tmp-Zz99Yy"), after, false}, // being written now
        {config + QStringLiteral("/.defaults.json.kyrozand-tmp-toolong1"), before, false},
        {config + QStringLiteral("/.defaults.json.kyrozand-tmp-Ab_2Cd"), before, false},
        {config + QStringLiteral("/.grants.json.kyrozand-tmp-Ab12Cd"), before, false}, // another store's
        {config + QStringLiteral("/.defaults.json.backup"), before, false},            // the user's own
        {config + QStringLiteral("/.defaults.json.Ab12Cd"), before, false},            // no mark of ours
        {data + QStringLiteral("/.modules-v1.json.kyrozand-tmp-Q1w2E3"), before, true},
        {data + QStringLiteral("/.modules-v1.json.before"), before, false},
        // Beside the target of the linked store file, a dotfiles folder.
        {elsewhere + QStringLiteral("/.modules.json.kyrozand-tmp-R4t5Y6"), before, true},
        {elsewhere + QStringLiteral("/.modules.json.backup"), before, false},
        {elsewhere + QStringLiteral("/.modules.json.before"), before, false},
    };
    for (const auto& file : files) {
        kyrozand::test::writeAll(file.path, "leftover");
        setModified(file.path, file.modified);
    }
    ASSERT_TRUE(
        QFile::link(elsewhere + QStringLiteral("/modules.json"), data + QStringLiteral("/modules-v1.json")));
    // A link that looks like a leftover is never followed or removed.
    kyrozand::test::writeAll(elsewhere + QStringLiteral("/victim"), "someone's");
    ASSERT_TRUE(QFile::link(elsewhere + QStringLiteral("/victim"),
                            config + QStringLiteral("/.defaults.json.kyrozand-tmp-Lnk123")));

    const int removed = LeftoverFiles::removeStaleTemporaries(
        {config + QStringLiteral("/defaults.json"), data + QStringLiteral("/modules-v1.json")}, started);
    EXPECT_EQ(removed, 3);
    for (const auto& file : files)
        EXPECT_EQ(QFileInfo::exists(file.path), !file.removed) << file.path.toStdString();
    EXPECT_TRUE(QFileInfo(config + QStringLiteral("/.defaults.json.kyrozand-tmp-Lnk123")).isSymLink());
    EXPECT_TRUE(QFile::exists(elsewhere + QStringLiteral("/victim")));
}

// What interrupted saves of every store left (named by the very helper the saves use,
// as a kill during a save leaves them), removed at the start of the one running
// instance; newer ones, links and the user's look-alike files stay.
TEST(StoreFileSafety, AStartRemovesTheLeftoverTemporariesOfEveryStore) {
    QTemporaryDir home;
    const QString config = home.filePath(QStringLiteral("config"));
    const QString data = home.filePath(QStringLiteral("data"));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config));
    qputenv("XDG_DATA_HOME", QFile::encodeName(data));
    const QString app = data + QStringLiteral("/KyroZand");
    const QStringList stores = {
        config + QStringLiteral("/KyroZand/defaults.json"),
        app + QStringLiteral("/modules-v1.json"),
        app + QStringLiteral("/notes.json"),
        app + QStringLiteral("/notes.json.corrupt"),
        app + QStringLiteral("/todos.json"),
        app + QStringLiteral("/shelf.json"),
        app + QStringLiteral("/Automations/workflows-v1.json"),
        app + QStringLiteral("/Automations/history-v1.json"),
        app + QStringLiteral("/Plugins/installed-v1.json"),
    };
    const QDateTime started = QDateTime::currentDateTimeUtc();
    const auto temporary = [](const QString& store) {
        std::string name = zand::files::temporaryTemplate(QFile::encodeName(store).toStdString());
        const int fd = ::mkstemp(name.data());
        EXPECT_GE(fd, 0);
        ::close(fd);
        return QFile::decodeName(name.c_str());
    };
    QStringList old;
    QStringList kept;
    for (const QString& store : stores) {
        const QFileInfo info(store);
        ASSERT_TRUE(QDir().mkpath(info.absolutePath()));
        const QString leftover = temporary(store);
        setModified(leftover, started.addSecs(-60));
        old.append(leftover);
        const QString recent = temporary(store);
        setModified(recent, started.addSecs(60));
        kept.append(recent);
        for (const char* own : {".backup", ".before"}) {
            const QString mine =
                info.absolutePath() + QStringLiteral("/.") + info.fileName() + QLatin1String(own);
            kyrozand::test::writeAll(mine, "the user's own");
            setModified(mine, started.addSecs(-60));
            kept.append(mine);
        }
    }
    const QString victim = home.filePath(QStringLiteral("victim"));
    kyrozand::test::writeAll(victim, "someone's");
    const QString link = app + QStringLiteral("/.todos.json.kyrozand-tmp-Lnk123");
    ASSERT_TRUE(QFile::link(victim, link));

    EXPECT_EQ(KyroZandApp::removeLeftoverTemporaries(started), stores.size());
    for (const QString& leftover : old)
        EXPECT_FALSE(QFileInfo::exists(leftover)) << leftover.toStdString();
    for (const QString& recent : kept)
        EXPECT_TRUE(QFileInfo::exists(recent)) << recent.toStdString();
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_TRUE(QFileInfo::exists(victim));
}
