// The Tray's hold on its files: files renamed or moved while on it, and names that are
// not UTF-8, on real files and the kernel's own notice of renames.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QMimeData>

#include <cstdio>
#include <functional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Features/Shelf/ShelfBookmark.h"
#include "Features/Shelf/ShelfMoveWatcher.h"
#include "Features/Shelf/ShelfPath.h"
#include "Shelf/ShelfTestSupport.h"
#include "Shell/ShellTestSupport.h"

namespace kyrozand {
namespace {

using testing::ShelfFixture;
using testing::waitUntil;

// Files named by their bytes, beside the fixture's "files/" folder.
QByteArray nativeFile(const ShelfFixture& f, const QByteArray& relative) {
    return QFile::encodeName(QDir::cleanPath(f.userFile(QStringLiteral("..")))) + '/' + relative;
}

void writeNative(const QByteArray& path, const QByteArray& bytes) {
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0) << path.toHex().constData();
    ASSERT_EQ(::write(fd, bytes.constData(), bytes.size()), bytes.size());
    ::close(fd);
}

// Removes a file Qt's own folder removal cannot see (its name is not UTF-8) at the end
// of a test.
struct Unlinked {
    QByteArray path;
    ~Unlinked() { ::unlink(path.constData()); }
};

void renameNative(const QByteArray& from, const QByteArray& to) {
    ASSERT_EQ(std::rename(from.constData(), to.constData()), 0) << from.constData() << " " << to.constData();
}

QByteArray nativePathOf(const ShelfItem& item) {
    return item.hasFilePath() ? ShelfPath::toNative(*item.filePath()) : QByteArray();
}

const ShelfItem* entryNamed(const ShelfStore& store, const QString& name) {
    for (const ShelfItem& item : store.items())
        if (item.displayName() == name)
            return &item;
    return nullptr;
}

// An entry follows its file: renamed in its folder or moved to any other folder of its
// file system while the Tray runs (the kernel's rename notices tell, the hold on the
// file says where it went), renamed while it was not running (found again in its folder
// at the next start). A file moved elsewhere while it was not running is not followed;
// a file put aside and made anew at its path (an editor's save) keeps the entry at its
// path. All of it also where the kernel gives no watch: the Tray's looks find the same.
TEST(ShelfFollow, EntriesFollowTheirFiles) {
    struct Case {
        const char* name;
        bool stopped; // the rename happens while no store runs
        std::function<void(const ShelfFixture&)> change;
        const char* expected; // where the entry then points, beside "files/"
        bool reachable;
    };
    const auto move = [](const char* from, const char* to) {
        return [=](const ShelfFixture& f) { renameNative(nativeFile(f, from), nativeFile(f, to)); };
    };
    const Case cases[] = {
        {"renamed in its folder", false, move("files/a.txt", "files/b.txt"), "files/b.txt", true},
        {"moved to another watched folder", false, move("files/a.txt", "other/a.txt"), "other/a.txt", true},
        {"renamed twice", false,
         [](const ShelfFixture& f) {
             renameNative(nativeFile(f, "files/a.txt"), nativeFile(f, "files/b.txt"));
             renameNative(nativeFile(f, "files/b.txt"), nativeFile(f, "other/c.txt"));
         },
         "other/c.txt", true},
        {"its folder renamed", false, move("files", "renamed"), "renamed/a.txt", true},
        {"renamed while stopped", true, move("files/a.txt", "files/b.txt"), "files/b.txt", true},
        {"moved to another folder while stopped", true, move("files/a.txt", "other/a.txt"), "files/a.txt",
         false},
        {"moved to a folder that holds no Tray file", false, move("files/a.txt", "away/a.txt"), "away/a.txt",
         true},
        {"moved out of the watched folders twice", false,
         [](const ShelfFixture& f) {
             renameNative(nativeFile(f, "files/a.txt"), nativeFile(f, "away/b.txt"));
             renameNative(nativeFile(f, "away/b.txt"), nativeFile(f, "away/deeper/c.txt"));
         },
         "away/deeper/c.txt", true},
        {"put aside and made anew", false,
         [](const ShelfFixture& f) {
             renameNative(nativeFile(f, "files/a.txt"), nativeFile(f, "files/a.txt~"));
             writeNative(nativeFile(f, "files/a.txt"), "new");
         },
         "files/a.txt", true},
    };
    for (const auto watching : {ShelfStore::Watching::kernel, ShelfStore::Watching::none})
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            SCOPED_TRACE(watching == ShelfStore::Watching::kernel ? "watched" : "without a watch");
            ShelfFixture f(watching);
            for (const char* folder : {"other", "away", "away/deeper", "third"})
                QDir().mkpath(QFile::decodeName(nativeFile(f, folder)));
            writeNative(nativeFile(f, "files/a.txt"), "the file");
            writeNative(nativeFile(f, "other/o.txt"), "keeps other/ watched");
            writeNative(nativeFile(f, "third/s.txt"), "a later rename: all before it is seen");
            writeNative(nativeFile(f, "r.txt"), "keeps the folder of files/ watched");
            ShelfStore& store = f.open();
            store.addFile(QFile::decodeName(nativeFile(f, "r.txt")));
            store.addFile(QFile::decodeName(nativeFile(f, "other/o.txt")));
            store.addFile(QFile::decodeName(nativeFile(f, "third/s.txt")));
            store.addFile(QFile::decodeName(nativeFile(f, "files/a.txt")));
            if (c.stopped)
                f.close();
            c.change(f);
            if (c.stopped) {
                f.open();
            } else {
                // The kernel's notices come in order: once the later rename is followed,
                // the change before it has been seen too.
                renameNative(nativeFile(f, "third/s.txt"), nativeFile(f, "third/s2.txt"));
                ASSERT_TRUE(testing::followed(f.store(), [&] {
                    return nativePathOf(*entryNamed(f.store(), QStringLiteral("s.txt"))).endsWith("s2.txt");
                }));
            }
            const ShelfItem* entry = entryNamed(f.store(), QStringLiteral("a.txt"));
            ASSERT_NE(entry, nullptr);
            EXPECT_EQ(nativePathOf(*entry), nativeFile(f, c.expected));
            const auto url = f.store().resolveURL(*entry);
            EXPECT_EQ(url.has_value(), c.reachable);
            if (url) {
                EXPECT_EQ(*url, QUrl::fromLocalFile(QFile::decodeName(nativeFile(f, c.expected))));
            }
            // Kept in the shelf file: the next start finds the entry where it is now.
            f.close();
            const ShelfItem* reloaded = entryNamed(f.open(), QStringLiteral("a.txt"));
            ASSERT_NE(reloaded, nullptr);
            EXPECT_EQ(nativePathOf(*reloaded), nativeFile(f, c.expected));
        }
}

// A file on another mount (a removable disk, a share) is not held, so the mount can be
// unmounted: moved out of the folders that hold Tray files, it is gone, and says so.
TEST(ShelfFollow, AFileOnAnotherMountIsGoneOnceOutOfReach) {
    QTemporaryDir other(QStringLiteral("/dev/shm/kyrozand-tray-XXXXXX"));
    struct stat mount {};
    struct stat root {};
    if (!other.isValid() || ::stat("/dev/shm", &mount) != 0 || ::stat("/", &root) != 0 ||
        mount.st_dev == root.st_dev)
        GTEST_SKIP() << "no writable /dev/shm on a file system of its own";
    for (const auto watching : {ShelfStore::Watching::kernel, ShelfStore::Watching::none}) {
        SCOPED_TRACE(watching == ShelfStore::Watching::kernel ? "watched" : "without a watch");
        ShelfFixture f(watching);
        QDir(other.path()).mkpath(QStringLiteral("in"));
        QDir(other.path()).mkpath(QStringLiteral("away"));
        const QString file = other.filePath(QStringLiteral("in/a.txt"));
        ShelfFixture::write(file, "on another mount");
        ShelfStore& store = f.open();
        store.addFile(file);
        const zand::Uuid id = store.items().first().id;
        renameNative(QFile::encodeName(file),
                     QFile::encodeName(other.filePath(QStringLiteral("away/a.txt"))));
        ASSERT_TRUE(testing::followed(store, [&] { return store.isGone(id); }));
        EXPECT_EQ(store.items().first().filePath(), file);
        EXPECT_FALSE(store.resolveURL(store.items().first()).has_value());
        renameNative(QFile::encodeName(other.filePath(QStringLiteral("away/a.txt"))),
                     QFile::encodeName(file));
        f.close();
    }
}

// Where the kernel gives no watch, nothing tells of a move until the Tray looks: each use
// of an entry (a copy, a drag, opening, a preview) asks its hold first, so the entry is
// used at its file's new place and kept there; a file deleted is gone on its first use.
TEST(ShelfFollow, WithoutAWatchEachUseFindsTheFileWhereItIs) {
    ShelfFixture f(ShelfStore::Watching::none);
    QDir(f.userFile({})).mkpath(QStringLiteral("moved"));
    const QString file = f.makeUserFile(QStringLiteral("a.txt"));
    const QString deleted = f.makeUserFile(QStringLiteral("b.txt"));
    ShelfStore& store = f.open();
    EXPECT_FALSE(store.followsByWatch());
    store.addFile(file);
    store.addFile(deleted);
    const QString moved = f.userFile(QStringLiteral("moved/a.txt"));
    ASSERT_TRUE(QFile::rename(file, moved));
    ASSERT_TRUE(QFile::remove(deleted));
    const ShelfItem* entry = entryNamed(store, QStringLiteral("a.txt"));
    EXPECT_EQ(entry->filePath(), file); // nothing told the Tray yet
    EXPECT_EQ(store.resolveURL(*entry), QUrl::fromLocalFile(moved));
    EXPECT_EQ(entryNamed(store, QStringLiteral("a.txt"))->filePath(), moved);
    EXPECT_FALSE(store.isGone(entry->id));
    EXPECT_TRUE(waitUntil([&] { return ShelfFixture::read(f.path()).contains("moved\\/a.txt"); }));
    const ShelfItem* gone = entryNamed(store, QStringLiteral("b.txt"));
    EXPECT_FALSE(store.resolveURL(*gone).has_value());
    EXPECT_TRUE(store.isGone(gone->id));
}

// The store watches exactly the folders of its files, and a folder no entry needs any
// more is let go.
TEST(ShelfFollow, TheWatchKeepsToTheFoldersOfTheEntries) {
    ShelfFixture f;
    const QString a = f.makeUserFile(QStringLiteral("a.txt"));
    ShelfStore& store = f.open();
    if (!store.moveWatcher().isActive())
        GTEST_SKIP() << "no inotify instance left for this user";
    store.addText(QStringLiteral("not a file"));
    EXPECT_TRUE(store.moveWatcher().watched().isEmpty());
    store.addFile(a);
    EXPECT_EQ(store.moveWatcher().watched(),
              QSet<QByteArray>{QFile::encodeName(QFileInfo(a).absolutePath())});
    store.remove({store.items().first().id});
    EXPECT_TRUE(store.moveWatcher().watched().isEmpty());
}

// Names the way the file system has them, byte for byte: a name that is not UTF-8 (and
// names that only look odd) come in by paste and by drop, go out by copy as the same
// bytes, are readable for the preview, and are the same after a restart.
TEST(ShelfFollow, NamesKeepTheirBytes) {
    const QByteArray names[] = {
        "\xFF\xFE.txt",             // not UTF-8
        "caf\xC3\xA9 \xE2\x80\x94", // UTF-8
        "\xC3.txt",                 // a lone lead byte
        "\xEE\xBE\x80.txt",         // UTF-8 of a character the Tray keeps odd bytes as
        "%41 \"q\"\nline",          // characters a URI or the shelf file escapes
        "\xE6\x96\x87\xE4\xBB\xB6", // CJK
    };
    for (const QByteArray& name : names) {
        SCOPED_TRACE(name.toHex().toStdString());
        ShelfFixture f;
        const QByteArray path = nativeFile(f, "files/" + name);
        const QByteArray uri = "file://" + path.toPercentEncoding("/");
        writeNative(path, "content of " + name);
        const Unlinked cleanup{path};
        ShelfStore& store = f.open();

        QMimeData pasted;
        pasted.setData(QStringLiteral("text/uri-list"), uri + "\r\n");
        store.paste(pasted);
        ASSERT_EQ(store.items().size(), 1);
        EXPECT_EQ(nativePathOf(store.items().first()), path);
        EXPECT_EQ(store.items().first().displayName(), QString::fromUtf8(name));
        store.clear();
        QMimeData dropped;
        dropped.setData(QStringLiteral("text/uri-list"), uri + "\r\n");
        store.ingest(ShelfStore::providers(dropped));
        ASSERT_EQ(store.items().size(), 1);
        EXPECT_EQ(nativePathOf(store.items().first()), path);

        std::unique_ptr<QMimeData> copied(store.mimeData(store.items(), true));
        ASSERT_TRUE(copied);
        EXPECT_EQ(copied->data(QStringLiteral("text/uri-list")).trimmed(), uri);
        EXPECT_EQ(copied->data(QStringLiteral("x-special/gnome-copied-files")), "copy\n" + uri);
        const QList<QUrl> preview = store.quickLookURLs(store.items());
        ASSERT_EQ(preview.size(), 1);
        QFile readable(preview.first().toLocalFile());
        ASSERT_TRUE(readable.open(QIODevice::ReadOnly));
        EXPECT_EQ(readable.readAll(), "content of " + name);

        f.close();
        const ShelfStore& again = f.open();
        ASSERT_EQ(again.items().size(), 1);
        EXPECT_EQ(nativePathOf(again.items().first()), path);
        EXPECT_TRUE(
            ShelfBookmark::names(again.items().first().bookmark(), *again.items().first().filePath()));
        // The shelf file stays JSON of UTF-8 text.
        EXPECT_NO_THROW((void)zand::json::parse(ShelfFixture::read(f.path()).toStdString()));
    }
}

TEST(ShelfFollow, PathsComeBackToTheirBytes) {
    const QByteArray all = [] {
        QByteArray bytes;
        for (int b = 1; b < 256; ++b)
            bytes.append(char(b));
        return bytes;
    }();
    for (const QByteArray& bytes : {"/" + all, QByteArray("/plain/path"),
                                    QByteArray("/\xF0\x9F\x98\x80 \xED\xA0\x80 \xF4\x90\x80\x80 \xC0\xAF")}) {
        SCOPED_TRACE(bytes.toHex().toStdString());
        const QString kept = ShelfPath::fromNative(bytes);
        EXPECT_EQ(ShelfPath::toNative(kept), bytes);
        EXPECT_EQ(ShelfPath::fromUrl(ShelfPath::toUrl(kept)), kept);
    }
    // Valid UTF-8 is kept as its own text, as the shelf file always had it.
    EXPECT_EQ(ShelfPath::fromNative("/a/caf\xC3\xA9"), QString::fromUtf8("/a/caf\xC3\xA9"));
    EXPECT_TRUE(ShelfPath::isPlain(QString::fromUtf8("/a/caf\xC3\xA9")));
    EXPECT_FALSE(ShelfPath::isPlain(ShelfPath::fromNative("/a/\xFF")));
    EXPECT_FALSE(ShelfPath::fromUrl(QUrl(QStringLiteral("file://elsewhere/a"))).has_value());
}

} // namespace
} // namespace kyrozand
