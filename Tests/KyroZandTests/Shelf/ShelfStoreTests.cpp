/*
 * Checks how ShelfStore keeps its list of entries and the files behind them on disk. The tests
 * work through a ShelfFixture, which hands out the paths and opens and closes the store, so a test
 * can write the shelf file by hand, open the store on it and then look at entries, bytes, modes or
 * inodes. Where a test closes the fixture and opens it again, the second store has nothing but the
 * saved file to go by. New entries go to the front, so first() is the newest and the expected
 * lists of names read backwards from the calls that made them.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QFileInfo>
#include <QImage>
#include <QMimeData>
#include <QRegularExpression>

#include <cstdio>

#include <sys/stat.h>

#include "Features/Shelf/ShelfBookmark.h"
#include "Shelf/ShelfTestSupport.h"
#include "Shell/ShellTestSupport.h"

namespace kyrozand {
namespace {

using testing::names;
using testing::ShelfFixture;

// Sorted by name, so the result can be compared with a fixed list whatever order the file system
// gives.
QStringList storedFiles(const ShelfFixture& f) {
    return QDir(f.storage()).entryList(QDir::Files, QDir::Name);
}

// Four entries are made and two of them added again. After the first four calls the order is
// mailto, example.org, note, a.txt; adding a.txt again and then "note" brings each to the front in
// turn, which gives note, a.txt, mailto, example.org.
TEST(ShelfStore, ReAddingMovesTheEntryToTheFrontAndKeepsIt) {
    ShelfFixture f;
    ShelfStore& store = f.open();
    const QString a = f.makeUserFile(QStringLiteral("a.txt"));
    store.addFile(a);
    store.addText(QStringLiteral("  note \n"));
    store.addLink(QUrl(QStringLiteral("https://example.org/x")));
    store.addLink(QUrl(QStringLiteral("mailto:someone@example.org")));
    // The oldest entry is last, so this is the id of a.txt. Finding it again at index 1 shows that
    // the entry was moved, not removed and made anew.
    const zand::Uuid first = store.items().last().id;
    // The same file under another spelling, with "./" and "files/../files/" in its path. It must
    // be recognised as the entry already there, which keeps its plain path.
    store.addFile(f.userFile(QStringLiteral("./a.txt"))
                      .replace(QStringLiteral("files/"), QStringLiteral("files/../files/")));
    // Text is compared without the white space around it, so this matches "  note \n". The blank
    // text and the missing file after it add nothing.
    store.addText(QStringLiteral("note"));
    store.addText(QStringLiteral(" \n\t "));
    store.addFile(f.userFile(QStringLiteral("missing.txt")));
    EXPECT_EQ(names(store), (QStringList{"note", "a.txt", "mailto:someone@example.org", "example.org"}));
    EXPECT_EQ(store.items().at(1).id, first);
    EXPECT_EQ(store.items().at(1).filePath(), a);

    f.close();
    EXPECT_EQ(names(f.open()), (QStringList{"note", "a.txt", "mailto:someone@example.org", "example.org"}));
}

TEST(ShelfStore, FilesArePrivate) {
    ShelfFixture f;
    ShelfStore& store = f.open();
    store.addData("bytes", QStringLiteral("text/plain"), QStringLiteral("n.txt"));
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(f.storage()).constData(), &info), 0);
    // The mask drops the file type bits that st_mode also holds, leaving the permissions: the
    // owner alone may enter the folder or read the shelf file.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(QFile::encodeName(f.path()).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST(ShelfStore, StoredCopyNamesAndNumbers) {
    ShelfFixture f;
    ShelfStore& store = f.open();
    // The extension follows the type, not the suggested name: photo.jpeg as image/png becomes
    // photo.png, and the second one takes a number. Slashes turn into dashes, an unknown or absent
    // type gives .bin, 100 letters are cut to 80, and only the last suffix of archive.tar.gz is
    // replaced. The empty data at the end makes no entry, so seven calls leave six names.
    store.addData("png", QStringLiteral("image/png"), QStringLiteral("photo.jpeg"));
    store.addData("png", QStringLiteral("image/png"), QStringLiteral("photo.jpeg"));
    store.addData("x", QStringLiteral("text/plain"), QStringLiteral("a/b.txt"));
    store.addData("x", QStringLiteral("application/x-no-such-type"), QStringLiteral("///"));
    store.addData("x", std::nullopt, QString(QLatin1Char('x')).repeated(100) + QStringLiteral(".txt"));
    store.addData("x", QStringLiteral("text/plain"), QStringLiteral("archive.tar.gz"));
    store.addData(QByteArray(), QStringLiteral("text/plain"), QStringLiteral("empty.txt"));
    EXPECT_EQ(names(store), (QStringList{"archive.tar.txt", QString(80, QLatin1Char('x')) + ".bin", "---.bin",
                                         "a-b.txt", "photo 2.png", "photo.png"}));
    for (const ShelfItem& item : store.items()) {
        EXPECT_TRUE(item.isStoredCopy);
        EXPECT_EQ(QFileInfo(*item.filePath()).absolutePath(), f.storage());
    }
    // With neither a type nor a name, the name is made from the date and time. The clock is not
    // fixed here, so only the shape is checked.
    store.addData("x", std::nullopt, std::nullopt);
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^Dropped \\d{4}-\\d\\d-\\d\\d at \\d\\d\\.\\d\\d\\.\\d\\d\\.bin$"))
            .match(store.items().first().displayName())
            .hasMatch())
        << store.items().first().displayName().toStdString();

    // A free name beside an occupied one is taken.
    ShelfFixture g;
    QDir().mkpath(g.storage());
    ShelfFixture::write(g.storage() + QStringLiteral("/X 2.png"), "old");
    // X.png itself is free, so it is used without a number, and the old "X 2.png" is left alone.
    g.open().addData("new", QStringLiteral("image/png"), QStringLiteral("X.png"));
    EXPECT_EQ(storedFiles(g), (QStringList{"X 2.png", "X.png"}));
}

// All four entries claim to be stored copies, yet clearing may delete only the one whose path
// really lies in the storage folder. The sibling folder's path begins with the same characters as
// the storage folder's, so comparing bare prefixes would wrongly accept it; the path with "/../"
// starts inside and ends outside; the link lies inside but points to a user's file, which must
// survive.
TEST(ShelfStore, RemovingDeletesOnlyStoredCopiesInsideTheStorageFolder) {
    ShelfFixture f;
    QDir().mkpath(f.storage());
    QDir().mkpath(f.support() + QStringLiteral("/ShelfStorage2"));
    const QString inside = f.storage() + QStringLiteral("/x");
    const QString sibling = f.support() + QStringLiteral("/ShelfStorage2/x");
    const QString outside = f.support() + QStringLiteral("/x");
    const QString link = f.storage() + QStringLiteral("/link");
    for (const QString& file : {inside, sibling, outside})
        ShelfFixture::write(file, "keep?");
    QFile::link(f.makeUserFile(QStringLiteral("target.txt")), link);
    const QString paths[] = {inside, sibling, f.storage() + QStringLiteral("/../x"), link};
    // The entries are written straight into the shelf file, so isStoredCopy can be set on paths
    // outside the storage folder.
    zand::json::Value array = zand::json::array();
    for (const QString& path : paths) {
        ShelfItem item;
        item.id = zand::Uuid::random();
        item.setKind(ShelfItem::Kind::file({}));
        item.setDisplayName(QFileInfo(path).fileName());
        item.addedAt = zand::Date::now();
        item.setFilePath(path);
        item.isStoredCopy = true;
        array.push_back(item.toJson());
    }
    ShelfFixture::write(f.path(), QByteArray::fromStdString(zand::json::write(array)));
    ShelfStore& store = f.open();
    // All four must have loaded. Had the load dropped one, its file would survive the clear
    // without the check on deletion ever being tried.
    ASSERT_EQ(store.items().size(), 4);
    store.clear();
    EXPECT_TRUE(store.items().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(inside));
    EXPECT_TRUE(QFileInfo::exists(sibling));
    EXPECT_TRUE(QFileInfo::exists(outside));
    EXPECT_TRUE(QFileInfo::exists(f.userFile(QStringLiteral("target.txt"))));
    EXPECT_EQ(ShelfFixture::read(f.path()).trimmed(), QByteArray("[]"));

    // An entry for a file where it lies is never deleted, and an empty clear writes nothing.
    const QString mine = f.makeUserFile(QStringLiteral("mine.txt"));
    store.addFile(mine);
    store.clear();
    EXPECT_TRUE(QFileInfo::exists(mine));
    // With the shelf file gone, a write by the next clear would bring it back, so its absence
    // afterwards shows that nothing was written.
    QFile::remove(f.path());
    store.clear();
    EXPECT_FALSE(QFileInfo::exists(f.path()));
}

// Removing an entry and deleting its stored file are separate effects: with StoredCopies::kept the
// entry leaves the list and the file stays where it was.
TEST(ShelfStore, RemovalAfterACopyingDragKeepsTheStoredFile) {
    ShelfFixture f;
    ShelfStore& store = f.open();
    store.addData("a", QStringLiteral("text/plain"), QStringLiteral("a.txt"));
    const QString path = *store.items().first().filePath();
    store.remove({store.items().first().id}, ShelfStore::StoredCopies::kept);
    EXPECT_TRUE(store.items().isEmpty());
    EXPECT_TRUE(QFileInfo::exists(path));
}

// Each file that cannot be decoded is kept beside, the shelf starts empty and nothing
// is written until the first change.
TEST(ShelfStore, AFileThatCannotBeDecodedIsMovedAsideAndKept) {
    // A valid empty list padded with spaces to exactly kFileSizeLimit bytes: 2 for the brackets
    // and the rest blank. One more space makes it too large while the JSON stays valid, so that
    // case can fail on size alone.
    QByteArray atLimit = "[]";
    atLimit.append(QByteArray(ShelfStore::kFileSizeLimit - 2, ' '));
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"not json", "[{"},
        {"not a list", "{}"},
        {"item without isStoredCopy",
         R"([{"addedAt":"2026-12-10T19:22:11Z","displayName":"x","id":"00000000-0000-4000-8000-000000000001","kind":{"text":{"string":"x"}}}])"},
        {"two kinds",
         R"([{"addedAt":"2026-12-10T19:22:11Z","displayName":"x","id":"00000000-0000-4000-8000-000000000001","isStoredCopy":false,"kind":{"text":{"string":"x"},"link":{"url":"https://a"}}}])"},
        {"16 MiB and 1", atLimit + ' '},
    };
    // Each case has a fixture of its own, so exactly one backup is expected each time.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ShelfFixture f;
        ShelfFixture::write(f.path(), c.bytes);
        ShelfStore& store = f.open();
        EXPECT_TRUE(store.items().isEmpty());
        ASSERT_EQ(f.backups().size(), 1);
        // The file was moved, not copied: its bytes are now in the backup and its old path stays
        // empty until the first change, here addText, writes a new list there.
        EXPECT_FALSE(QFileInfo::exists(f.path()));
        EXPECT_EQ(ShelfFixture::read(f.support() + QLatin1Char('/') + f.backups().first()), c.bytes);
        store.addText(QStringLiteral("new"));
        EXPECT_TRUE(QFileInfo(f.path()).isFile());
    }
    // The limit itself is allowed: a file of exactly that size loads and is not moved aside.
    ShelfFixture exact;
    ShelfFixture::write(exact.path(), atLimit);
    exact.open();
    EXPECT_TRUE(exact.backups().isEmpty());
    EXPECT_EQ(ShelfFixture::read(exact.path()).trimmed(), QByteArray("[]")); // a loaded file is rewritten
}

// When the unreadable file cannot be moved aside (here: made immutable), nothing is
// written over it for the rest of the run.
TEST(ShelfStore, AFileThatCannotBeMovedAsideIsNeverWrittenOver) {
    ShelfFixture f;
    ShelfFixture::write(f.path(), "[{ not json");
    int code = -1;
    testing::run(QStringLiteral("chattr"), {QStringLiteral("+i"), f.path()}, &code);
    if (code != 0)
        GTEST_SKIP() << "needs chattr +i (root on ext4)";
    // Clears the immutable flag when the test ends, also when an ASSERT returns early. It is
    // declared after the fixture and so destroyed before it; while the flag is set, the file can
    // be neither renamed nor deleted.
    struct Unlock {
        QString path;
        ~Unlock() { testing::run(QStringLiteral("chattr"), {QStringLiteral("-i"), path}); }
    } unlock{f.path()};
    ShelfStore& store = f.open();
    EXPECT_FALSE(store.isWritable());
    store.addText(QStringLiteral("new"));
    // The list in memory still takes the entry; only the saving is held back.
    EXPECT_EQ(store.items().size(), 1);
    EXPECT_EQ(ShelfFixture::read(f.path()), QByteArray("[{ not json"));
    EXPECT_TRUE(f.backups().isEmpty());
}

TEST(ShelfStore, AnAddThatWouldPassTheSizeLimitIsNotMade) {
    ShelfFixture f;
    ShelfStore& store = f.open();
    // Each text is 1000 characters over half the limit, so one fits, but two come to the limit
    // plus 2000 even before any JSON around them.
    const QString big(ShelfStore::kFileSizeLimit / 2 + 1000, QLatin1Char('a'));
    store.addText(big);
    ASSERT_EQ(store.items().size(), 1);
    // The added letter makes this a different text. The same text again would only move the first
    // entry, and the count of 1 would then say nothing about the limit.
    store.addText(big + QLatin1Char('b'));
    EXPECT_EQ(store.items().size(), 1);
    EXPECT_LE(QFileInfo(f.path()).size(), ShelfStore::kFileSizeLimit);
    f.close();
    EXPECT_EQ(f.open().items().size(), 1);
}

TEST(ShelfStore, BookmarksResolveRepairAndFail) {
    ShelfFixture f;
    ShelfStore& store = f.open();
    const QString path = f.makeUserFile(QStringLiteral("doc.txt"));
    store.addFile(path);
    const QByteArray original = store.items().first().bookmark();
    ASSERT_FALSE(original.isEmpty());
    // An unchanged file resolves without its bookmark being remade.
    EXPECT_EQ(store.resolveURL(store.items().first()), QUrl::fromLocalFile(path));
    EXPECT_EQ(store.items().first().bookmark(), original);

    // Made anew at the same path: another inode, a stale bookmark, remade and saved.
    // (Written beside and renamed over, so the file system cannot hand out the old inode.)
    const QString aside = f.makeUserFile(QStringLiteral("doc.txt.new"));
    ASSERT_EQ(std::rename(QFile::encodeName(aside).constData(), QFile::encodeName(path).constData()), 0);
    EXPECT_EQ(store.resolveURL(store.items().first()), QUrl::fromLocalFile(path));
    const QByteArray remade = store.items().first().bookmark();
    EXPECT_NE(remade, original);
    EXPECT_FALSE(ShelfBookmark::resolve(remade)->stale);
    f.close();
    EXPECT_EQ(f.open().items().first().bookmark(), remade);

    // Gone: no location, the entry stays as it was.
    QFile::remove(path);
    // A copy, taken so that the entry can be compared with its state before the failed lookup. The
    // store is asked of the fixture again because the one opened at the start was closed above.
    const ShelfItem before = f.store().items().first();
    EXPECT_FALSE(f.store().resolveURL(before).has_value());
    EXPECT_EQ(f.store().items().first(), before);
}

// The load alone makes the repair: the bookmark is checked right after opening, with no resolveURL
// in between, and the file on disk must already hold the new one.
TEST(ShelfStore, ADamagedBookmarkIsRepairedFromThePath) {
    ShelfFixture f;
    const QString path = f.makeUserFile(QStringLiteral("doc.txt"));
    ShelfFixture::write(f.path(),
                        QStringLiteral(R"([{"addedAt":"2026-12-10T19:22:11Z","displayName":"doc.txt",
        "filePath":"%1","id":"00000000-0000-4000-8000-000000000001","isStoredCopy":false,
        "kind":{"file":{"bookmark":"AAECAwQ="}}}])")
                            .arg(path)
                            .toUtf8());
    ShelfStore& store = f.open();
    ASSERT_EQ(store.items().size(), 1);
    EXPECT_EQ(ShelfBookmark::resolve(store.items().first().bookmark())->path, path);
    // Compared as stored values: the file's writer escapes the slashes Base64 may hold.
    const zand::json::Value saved = zand::json::parse(ShelfFixture::read(f.path()).toStdString());
    EXPECT_EQ(saved.at(0).at("kind").at("file").at("bookmark"),
              store.items().first().kind().toJson()["file"]["bookmark"]);
}

// A load writes the file back only when the refreshed entries differ from it, and then
// exactly what the pretty writer makes of them; a file that already holds that is not
// written (its inode stays: a write replaces the file).
TEST(ShelfStore, ALoadWritesBackOnlyWhatDiffersFromTheFile) {
    // Gives 0 when the file cannot be looked at.
    const auto inode = [](const QString& path) {
        struct stat info {};
        return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_ino : ino_t(0);
    };
    // The bytes a write by the store should leave: its entries in their order, through the pretty
    // writer.
    const auto pretty = [](const ShelfStore& store) {
        zand::json::Value array = zand::json::array();
        for (const ShelfItem& item : store.items())
            array.push_back(item.toJson());
        return QByteArray::fromStdString(zand::json::writePretty(array));
    };
    ShelfFixture f;
    const QString doc = f.makeUserFile(QStringLiteral("doc.txt"));
    const QString gone = f.makeUserFile(QStringLiteral("gone.txt"));
    ShelfStore& made = f.open();
    made.addFile(doc);
    made.addFile(gone);
    // The text holds a slash, quotes, a letter outside ASCII, a backslash and a control character,
    // so the comparison of bytes also covers how each of them is escaped.
    made.addText(QString::fromUtf8("a/b \"q\" caf\xC3\xA9 \\ \x01"));
    made.addLink(QUrl(QStringLiteral("https://example.org/p?q=1")));
    const std::string id = made.items().first().id.text();
    const std::string added = made.items().first().addedAt.iso8601();
    f.close();
    // The entry of the missing file stays on the list, and a lost file alone must not make a load
    // write, as the first case below checks.
    QFile::remove(gone);
    const QByteArray canonical = ShelfFixture::read(f.path());
    ASSERT_TRUE(canonical.contains("\"a\\/b"));
    ASSERT_TRUE(canonical.contains(id.c_str()));

    // Gives a changed copy and leaves canonical as it is. The check that the old piece occurs
    // matters: without a match the case would quietly test the unchanged file.
    const auto replaced = [&](const char* from, const QByteArray& to) {
        EXPECT_TRUE(canonical.contains(from)) << from;
        return QByteArray(canonical).replace(from, to);
    };
    const QByteArray lowerId = QByteArray::fromStdString(id).toLower();
    const struct {
        const char* name;
        QByteArray bytes;
        bool written;
    } cases[] = {
        {"as written, a file missing", canonical, false},
        {"empty", "[]", false},
        {"empty with a space", "[ ]", true},
        {"compact", QByteArray::fromStdString(zand::json::write(zand::json::parse(canonical.toStdString()))),
         true},
        {"a slash unescaped", replaced("\"a\\/b", "\"a/b"), true},
        {"a letter escaped", replaced("caf", "\\u0063af"), true},
        {"a lower-case id", replaced(id.c_str(), lowerId), true},
        {"a date past its ranges", replaced(added.c_str(), "2026-02-31T00:00:60Z"), true},
        {"an unknown key", replaced("\"isStoredCopy\"", "\"other\" : 1,\n    \"isStoredCopy\""), true},
        {"no line break at the end", canonical.chopped(2) + "]", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ShelfFixture::write(f.path(), c.bytes);
        // Taken after the test's own write and before the load, so a different inode afterwards
        // comes from the store.
        const ino_t before = inode(f.path());
        const ShelfStore& store = f.open();
        EXPECT_EQ(inode(f.path()) != before, c.written);
        EXPECT_EQ(ShelfFixture::read(f.path()), c.written ? pretty(store) : c.bytes);
        f.close();
    }
    // Dates past their ranges are carried over, not refused. February 2026 has 28 days, so day 31
    // is 3 March, and second 60 becomes 00:01:00.
    ShelfFixture::write(f.path(), replaced(added.c_str(), "2026-02-31T00:00:60Z"));
    f.open();
    EXPECT_TRUE(ShelfFixture::read(f.path()).contains("\"2026-03-03T00:01:00Z\""));
    f.close();

    // A file made anew at its path: its entry's bookmark is remade and written back.
    ShelfFixture::write(f.path(), canonical);
    const QString aside = f.makeUserFile(QStringLiteral("doc.txt.new"));
    ASSERT_EQ(std::rename(QFile::encodeName(aside).constData(), QFile::encodeName(doc).constData()), 0);
    const ino_t before = inode(f.path());
    const ShelfStore& store = f.open();
    EXPECT_NE(inode(f.path()), before);
    // Index 3 is the oldest of the four: the link, the text and gone.txt were added after doc.txt
    // and stand before it.
    const ShelfItem& remade = store.items().at(3);
    ASSERT_EQ(remade.filePath(), doc);
    EXPECT_FALSE(ShelfBookmark::resolve(remade.bookmark())->stale);
    EXPECT_EQ(ShelfFixture::read(f.path()), pretty(store));
    // The first case showed that these bytes load without a write, so the difference comes from
    // the remade bookmark.
    EXPECT_NE(ShelfFixture::read(f.path()), canonical);
}

// Text becomes a link only when, without the white space around it, it is a single http or https
// address. The scheme may be in capitals; a space, tab or line break inside, another scheme or
// none at all leaves it as text.
TEST(ShelfStore, TextOrLink) {
    const struct {
        const char* text;
        bool link;
    } cases[] = {
        {"https://example.org/a", true},
        {"  HTTP://Example.org/a \n", true},
        {"https://example.org/a more", false},
        {"https://example.org/a\nb", false},
        {"ftp://example.org/a", false},
        {"example.org", false},
        {"https://a\tb", false},
        {"plain words", false},
    };
    for (const auto& c : cases) {
        ShelfFixture f;
        ShelfStore& store = f.open();
        store.addTextOrLink(QString::fromUtf8(c.text));
        ASSERT_EQ(store.items().size(), 1) << c.text;
        EXPECT_EQ(store.items().first().isLink(), c.link) << c.text;
    }
    ShelfFixture f;
    // Nothing but white space makes no entry at all.
    f.open().addTextOrLink(QStringLiteral(" \n \r\n"));
    EXPECT_TRUE(f.store().items().isEmpty());
}

TEST(ShelfStore, DropsBecomeEntries) {
    ShelfFixture f;
    ShelfStore& store = f.open();
    const QString file = f.makeUserFile(QStringLiteral("dropped.txt"));
    QMimeData urls;
    // Three addresses give two entries: the existing file, and the gopher address as a link named
    // by its host. The missing file is skipped, and the text carried along is not used because
    // there are addresses.
    urls.setUrls({QUrl::fromLocalFile(file), QUrl::fromLocalFile(f.userFile(QStringLiteral("gone.txt"))),
                  QUrl(QStringLiteral("gopher://example.org/"))});
    urls.setText(QStringLiteral("never used"));
    store.ingest(ShelfStore::providers(urls));
    EXPECT_EQ(names(store), (QStringList{"example.org", "dropped.txt"}));

    QMimeData text;
    // A text type with a charset is accepted too, and its content goes through the same choice
    // between link and text.
    text.setData(QStringLiteral("text/plain;charset=utf-8"), "https://kde.org");
    store.ingest(ShelfStore::providers(text));
    EXPECT_TRUE(store.items().first().isLink());

    QMimeData bytes;
    // Bytes of an image type are stored as they come, without being decoded, which is why this
    // content is good enough. The suggested name gives "shot" and the type gives ".png".
    bytes.setData(QStringLiteral("image/png"), "not really a png");
    bytes.setData(QStringLiteral("application/x-kde-suggestedfilename"), "shot.jpeg");
    store.ingest(ShelfStore::providers(bytes));
    EXPECT_EQ(store.items().first().displayName(), QStringLiteral("shot.png"));
    EXPECT_EQ(ShelfFixture::read(*store.items().first().filePath()), QByteArray("not really a png"));

    const auto count = store.items().size();
    QMimeData nothing;
    store.ingest(ShelfStore::providers(nothing));
    EXPECT_EQ(store.items().size(), count);
}

// The first kind found decides, and the later ones are then ignored. The count grows from 1 file
// to 3 with two images and to 4 with the link.
TEST(ShelfStore, PastesTakeFilesThenImagesThenLinksThenText) {
    ShelfFixture f;
    ShelfStore& store = f.open();
    const QString one = f.makeUserFile(QStringLiteral("one.txt"));
    QMimeData files;
    // In this format the first line names the operation and the locations follow, one on each
    // line. The location that does not exist is left out, and so is the plain text.
    files.setData(QStringLiteral("x-special/gnome-copied-files"),
                  "copy\n" + QUrl::fromLocalFile(one).toEncoded() + "\nfile:///no/such/file");
    files.setText(QStringLiteral("one.txt"));
    store.paste(files);
    EXPECT_EQ(names(store), (QStringList{"one.txt"}));

    QMimeData goneFiles;
    // Files that no longer exist still count as files: the paste adds nothing and does not fall
    // back to the text.
    goneFiles.setUrls({QUrl::fromLocalFile(f.userFile(QStringLiteral("gone")))});
    goneFiles.setText(QStringLiteral("text that is not used"));
    store.paste(goneFiles);
    EXPECT_EQ(store.items().size(), 1);

    QImage image(3, 2, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bmp;
    QBuffer buffer(&bmp);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "BMP");
    QMimeData picture;
    picture.setData(QStringLiteral("image/bmp"), bmp);
    store.paste(picture);
    // The same picture pasted twice makes two entries, unlike a file or text added again, which
    // only moves.
    store.paste(picture);
    ASSERT_EQ(store.items().size(), 3);
    const QString pasted = store.items().first().displayName();
    EXPECT_TRUE(pasted.startsWith(QStringLiteral("Pasted Image "))) << pasted.toStdString();
    EXPECT_TRUE(pasted.endsWith(QStringLiteral(".png")));
    // Reading the stored file back shows that the BMP was turned into a real PNG of the same size,
    // not just renamed.
    EXPECT_EQ(QImage(*store.items().first().filePath()).size(), QSize(3, 2));

    QMimeData link;
    link.setUrls({QUrl(QStringLiteral("https://example.org/page"))});
    store.paste(link);
    EXPECT_TRUE(store.items().first().isLink());
    QMimeData empty;
    store.paste(empty);
    EXPECT_EQ(store.items().size(), 4);
}

// A copy of several entries offers each in the forms it has: the file and the link as addresses,
// all three as lines of text in list order, and the file alone in the file manager's format.
// carried receives the ids of the entries that went into the data.
TEST(ShelfStore, CopiedItemsCarryUrisAndText) {
    ShelfFixture f;
    ShelfStore& store = f.open();
    const QString file = f.makeUserFile(QStringLiteral("c.txt"));
    store.addText(QStringLiteral("words"));
    store.addLink(QUrl(QStringLiteral("https://example.org/")));
    store.addFile(file);
    QList<zand::Uuid> carried;
    // The caller owns the returned data, so it is held in a unique_ptr.
    std::unique_ptr<QMimeData> data(store.mimeData(store.items(), true, &carried));
    ASSERT_TRUE(data);
    EXPECT_EQ(data->urls(),
              (QList<QUrl>{QUrl::fromLocalFile(file), QUrl(QStringLiteral("https://example.org/"))}));
    EXPECT_EQ(data->text(), file + QStringLiteral("\nhttps://example.org/\nwords"));
    EXPECT_EQ(data->data(QStringLiteral("x-special/gnome-copied-files")),
              "copy\n" + QUrl::fromLocalFile(file).toEncoded());
    EXPECT_EQ(carried.size(), 3);

    // The newest entry is the file just removed. With nothing left to carry, the result is a null
    // pointer, not empty data.
    QFile::remove(file);
    EXPECT_EQ(store.mimeData({store.items().first()}, false), nullptr);
}

} // namespace
} // namespace kyrozand
