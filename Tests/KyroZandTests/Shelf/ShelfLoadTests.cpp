// The program's Tray store reads its file on a thread of its own, made at start: its
// views say that it loads, changes made meanwhile wait and go on top of the entries,
// nothing is written before the file is read, the entries' files are held from the
// start, refusals are told once the file is read, and a quit waits for the file only
// when changes wait for it.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QMimeData>

#include <memory>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Features/Shelf/ShelfBookmark.h"
#include "Features/Shelf/ShelfView.h"
#include "Shelf/ShelfTestSupport.h"
#include "Shell/ShellTestSupport.h"
#include "Support/FileNotice.h"
#include "Support/UserDefaults.h"
#include "zand/Json.h"

namespace kyrozand {
namespace {

using testing::names;
using testing::ShelfFixture;
using testing::waitUntil;

// A Tray of two files and two texts, front first: "removed while loading", "kept",
// b.txt, a.txt; the id of the first.
zand::Uuid makeTray(ShelfFixture& f) {
    ShelfStore& store = f.open();
    store.addFile(f.makeUserFile(QStringLiteral("a.txt")));
    store.addFile(f.makeUserFile(QStringLiteral("b.txt")));
    store.addText(QStringLiteral("kept"));
    store.addText(QStringLiteral("removed while loading"));
    const zand::Uuid removed = store.items().first().id;
    f.close();
    return removed;
}

TEST(ShelfLoad, ChangesMadeWhileTheFileIsReadGoOnTopOfItAndNothingIsWrittenBefore) {
    ShelfFixture f;
    const zand::Uuid removed = makeTray(f);
    const QString pasted = f.makeUserFile(QStringLiteral("c.txt"));
    const QByteArray before = ShelfFixture::read(f.path());
    UserDefaults defaults(f.userFile(QStringLiteral("defaults.json")));

    ShelfStore& store = f.openAside();
    ShelfView view(store, defaults);
    view.resize(620, 264);
    view.show();
    // Until the event loop takes the entries in, the store loads, whatever the reader's pace.
    ASSERT_TRUE(store.isLoading());
    EXPECT_TRUE(store.items().isEmpty());
    auto* loading = view.findChild<QWidget*>(QStringLiteral("shelfLoading"));
    ASSERT_NE(loading, nullptr);
    EXPECT_FALSE(loading->isHidden());
    EXPECT_FALSE(view.isEmptyStateShown());

    store.addText(QStringLiteral("typed while loading"));
    store.remove({removed});
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(pasted)});
    store.paste(data);
    EXPECT_TRUE(store.items().isEmpty());
    EXPECT_EQ(ShelfFixture::read(f.path()), before);

    ASSERT_TRUE(waitUntil([&] { return !store.isLoading(); }));
    EXPECT_EQ(names(store),
              (QStringList{QStringLiteral("c.txt"), QStringLiteral("typed while loading"),
                           QStringLiteral("kept"), QStringLiteral("b.txt"), QStringLiteral("a.txt")}));
    EXPECT_TRUE(loading->isHidden());
    EXPECT_EQ(view.tiles().size(), 5);
    ASSERT_TRUE(waitUntil([&] {
        const QByteArray now = ShelfFixture::read(f.path());
        return !store.dirty() && now.contains("typed while loading") && now.contains("c.txt") &&
               !now.contains("removed while loading");
    }));
    f.close();
    EXPECT_EQ(names(f.open()).size(), 5);
}

// A file on the Tray is held from the start, with no view made: moved to a folder that
// holds no Tray file, its entry follows it and the file says so. A file of the older
// reference layout is written back renewed only once its files are held, so a move
// right after that write is followed too.
TEST(ShelfLoad, TheEntriesFilesAreHeldFromTheStartWithoutAView) {
    for (const bool older : {false, true}) {
        SCOPED_TRACE(older ? "older layout" : "current layout");
        ShelfFixture f;
        QDir(f.userFile({})).mkpath(QStringLiteral("Docs"));
        QDir(f.userFile({})).mkpath(QStringLiteral("Else"));
        const QString file = f.makeUserFile(QStringLiteral("Docs/report.txt"));
        f.open().addFile(file);
        f.close();
        if (older) {
            // "KZB", version 1, device and inode, the path: without what proves a file
            // the same one.
            const auto identity = ShelfBookmark::identity(*ShelfBookmark::make(file));
            ASSERT_TRUE(identity);
            QByteArray bookmark("KZB\x01", 4);
            bookmark.append(reinterpret_cast<const char*>(&identity->first), 8);
            bookmark.append(reinterpret_cast<const char*>(&identity->second), 8);
            bookmark.append(QFile::encodeName(file));
            ShelfItem item = f.open().items().first();
            f.close();
            item.setKind(ShelfItem::Kind::file(bookmark));
            zand::json::Value array = zand::json::array();
            array.push_back(item.toJson());
            ShelfFixture::write(f.path(), QByteArray::fromStdString(zand::json::writePretty(array)));
        }
        const QByteArray before = ShelfFixture::read(f.path());

        ShelfStore& store = f.openAside();
        if (older)
            ASSERT_TRUE(waitUntil([&] { return ShelfFixture::read(f.path()) != before; }));
        else
            ASSERT_TRUE(waitUntil([&] { return !store.isLoading() && !store.isTakingHold(); }));
        ASSERT_EQ(store.items().size(), 1);
        const QString moved = f.userFile(QStringLiteral("Else/report.txt"));
        ASSERT_TRUE(QFile::rename(file, moved));
        ASSERT_TRUE(testing::followed(store, [&] { return store.items().first().filePath() == moved; }));
        EXPECT_FALSE(store.isGone(store.items().first().id));
        ASSERT_TRUE(waitUntil([&] { return ShelfFixture::read(f.path()).contains("Else\\/report.txt"); }));
    }
}

// A file that is damaged or too large is moved aside once it has been read, the Tray
// says so, and what was added meanwhile starts the file anew.
TEST(ShelfLoad, RefusalsOfTheFileAreToldOnceItIsRead) {
    struct Case {
        const char* name;
        std::function<void(const QString& path)> make;
    };
    const Case cases[] = {
        {"damaged", [](const QString& path) { ShelfFixture::write(path, "[{\"not\": \"an entry\"}]"); }},
        {"too large",
         [](const QString& path) {
             QFile file(path);
             ASSERT_TRUE(file.open(QIODevice::WriteOnly));
             ASSERT_TRUE(file.resize(ShelfStore::kFileSizeLimit + 1));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ShelfFixture f;
        c.make(f.path());
        ShelfStore& store = f.openAside();
        store.announceNotice();
        EXPECT_TRUE(store.notice().text().isEmpty());
        // What the Tray says as the read ends: the first save of the new file, which the
        // addition below brings at once, takes the line back, as a save that works does.
        QString toldAtLoad;
        QObject::connect(&store, &ShelfStore::loaded, &store, [&] { toldAtLoad = store.notice().text(); });
        store.addText(QStringLiteral("added while loading"));
        ASSERT_TRUE(waitUntil([&] { return !store.isLoading(); }));
        EXPECT_TRUE(toldAtLoad.contains(QStringLiteral("could not read the Tray's file"))) << toldAtLoad.toStdString();
        EXPECT_EQ(f.backups().size(), 1);
        EXPECT_EQ(names(store), QStringList{QStringLiteral("added while loading")});
        ASSERT_TRUE(waitUntil([&] { return ShelfFixture::read(f.path()).contains("added while loading"); }));
    }
}

// At quit, changes made while the file is still read wait for it (a little) and are
// saved on top of it, a clear included; without changes the quit does not wait.
TEST(ShelfLoad, AQuitWaitsForTheFileOnlyWhenChangesWaitForIt) {
    ShelfFixture f;
    makeTray(f);
    const QByteArray before = ShelfFixture::read(f.path());
    {
        ShelfStore& store = f.openAside();
        store.saveAtQuit();
        EXPECT_TRUE(store.isLoading());
        EXPECT_EQ(ShelfFixture::read(f.path()), before);
        ASSERT_TRUE(waitUntil([&] { return !store.isLoading(); }));
    }
    {
        ShelfStore& store = f.openAside();
        store.addText(QStringLiteral("typed just before the quit"));
        store.saveAtQuit();
        EXPECT_FALSE(store.isLoading());
        EXPECT_EQ(store.items().size(), 5);
        EXPECT_TRUE(ShelfFixture::read(f.path()).contains("typed just before the quit"));
    }
    // "Clear the Tray at quit" with the file still being read: its stored copies go too.
    f.open().addData("png", QStringLiteral("image/png"), QStringLiteral("Pasted"));
    const QString copy = *f.store().items().first().filePath();
    ASSERT_TRUE(QFile::exists(copy));
    f.close();
    {
        ShelfStore& store = f.openAside();
        store.clear();
        store.flush();
        EXPECT_TRUE(store.items().isEmpty());
        EXPECT_EQ(ShelfFixture::read(f.path()).trimmed(), QByteArray("[]"));
        EXPECT_FALSE(QFile::exists(copy));
    }
}

// Where no thread can start (the user's limit of processes reached), the program's
// store reads and writes its file on the calling thread. In a child process under
// another user with no process left to start, as root's own processes know no limit.
TEST(ShelfLoad, AStoreWithoutAThreadReadsAndWritesItsFileItself) {
    ShelfFixture f;
    makeTray(f);
    for (const QString& path : {f.support() + QStringLiteral("/.."), f.support(), f.userFile({})})
        QFile::setPermissions(path, QFile::Permissions(0x7777));
    QFile::setPermissions(f.path(), QFile::Permissions(0x6666));
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::getuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(3);
        const struct rlimit none { 0, 0 };
        if (::setrlimit(RLIMIT_NPROC, &none) != 0)
            ::_exit(4);
        ShelfStore store(f.path(), f.storage(), nullptr, ShelfStore::Threading::background);
        if (store.isLoading() || store.items().size() != 4)
            ::_exit(5);
        store.addText(QStringLiteral("written without a thread"));
        if (store.dirty() || !ShelfFixture::read(f.path()).contains("written without a thread"))
            ::_exit(6);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

} // namespace
} // namespace kyrozand
