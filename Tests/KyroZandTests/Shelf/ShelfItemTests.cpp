/*
 * Checks how a shelf entry is identified, stored in memory, written as JSON and read back. Most of
 * the work is comparison between two routes to one answer: `isSameEntry` against equal identity
 * keys, `appendPretty` against `toJson` with the pretty writer, and `listFromPretty` against the
 * JSON parser with `fromJson`. A change to one route therefore has to be matched in the other.
 * `textItem` and `referenceTo` build inputs for several of the checks, and the literal keys and
 * the literal JSON pin formats that a matching change on both sides would otherwise let drift.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <optional>
#include <vector>

#include "Features/Shelf/ShelfItem.h"
#include "Features/Shelf/ShelfPath.h"

namespace kyrozand {
namespace {

// Leaves the id, date and shown name at their defaults. That is enough for the key checks, because
// a text's key depends on its text alone.
ShelfItem textItem(const QString& text) {
    ShelfItem item;
    item.setKind(ShelfItem::Kind::text(text));
    return item;
}

TEST(ShelfItem, IdentityKeysAndTheirHash) {
    // The key is the kind, a colon and the 64-bit hash of the text in lower-case hex.
    EXPECT_EQ(textItem(QStringLiteral("abc")).identityKey(), QStringLiteral("text:e71fa2190541574b"));
    // A leading zero digit is not written: 15 digits.
    EXPECT_EQ(textItem(QString::fromUtf8("\xC3\xA9")).identityKey(), QStringLiteral("text:ac21707b7181e01"));
    // With nothing to hash, the result is the starting value itself, the offset basis of 64-bit
    // FNV.
    EXPECT_EQ(ShelfItem::stableHash(QString()), 0xcbf29ce484222325ULL);
    // No normalisation: composed and decomposed forms differ, as does letter case.
    EXPECT_NE(textItem(QString::fromUtf8("\xC3\xA9")).identityKey(),
              textItem(QString::fromUtf8("e\xCC\x81")).identityKey());
    EXPECT_NE(textItem(QStringLiteral("Abc")).identityKey(), textItem(QStringLiteral("abc")).identityKey());

    ShelfItem file;
    // Parsed from lower case on purpose: the key below has to show the id in upper case, so the
    // spelling that was read must not leak into it.
    file.id = *zand::Uuid::parse("6f1c1f6e-2b5b-4c39-9d7a-0e8f3c2a1b4d");
    file.setKind(ShelfItem::Kind::file({}));
    // Without a path a file is known by its id. Once `setFilePath` has given it one, the path
    // takes the id's place in the key, so the key of one and the same entry changes here.
    EXPECT_EQ(file.identityKey(), QStringLiteral("file:6F1C1F6E-2B5B-4C39-9D7A-0E8F3C2A1B4D"));
    file.setFilePath(QStringLiteral("/home/u/a b.txt"));
    EXPECT_EQ(file.identityKey(), QStringLiteral("file:/home/u/a b.txt"));
    ShelfItem link;
    link.setKind(ShelfItem::Kind::link(QUrl(QStringLiteral("https://example.org/x?y=1"))));
    EXPECT_EQ(link.identityKey(), QStringLiteral("link:https://example.org/x?y=1"));

    // The store compares entries without making keys: the same answers.
    ShelfItem pathless;
    pathless.setKind(ShelfItem::Kind::file({}));
    const ShelfItem all[] = {file, link, pathless, textItem(QStringLiteral("abc")),
                             textItem(QStringLiteral("Abc"))};
    // All 25 ordered pairs are compared, each entry with itself included, so the answer must also
    // be the same with the two sides swapped.
    for (const ShelfItem& a : all)
        for (const ShelfItem& b : all)
            EXPECT_EQ(a.isSameEntry(b), a.identityKey() == b.identityKey())
                << a.identityKey().toStdString() << " " << b.identityKey().toStdString();
}

// A reference of either layout to `path`: its fixed part (with zero bytes and slashes in
// it, as real ones have) and the path's bytes.
QByteArray referenceTo(const QByteArray& path, bool older = false) {
    // The fixed part is 4 + 16 = 20 bytes in the older layout and 4 + 33 = 37 in the current one;
    // the path starts right after it and runs to the end, with no length or terminator.
    QByteArray fixed = older ? QByteArray("KZB\x01", 4) : QByteArray("KZB\x02", 4);
    // The filler repeats zero, slash, and a byte above ASCII (0xA2 for i = 2). The first slash
    // thus stands at offset 5, long before the path, so code that searched for a slash or stopped
    // at a zero byte would cut the reference in the wrong place.
    for (int i = 0; i < (older ? 16 : 33); ++i)
        fixed.append(char(i % 3 == 0 ? 0 : i % 3 == 1 ? '/' : 0xA0 + i));
    return fixed + path;
}

// However an entry is kept (a file whose reference names its path compactly, anything
// else as it is), it gives back exactly the parts it was made of, through a copy, a
// change of another part, the JSON and the store's own layout.
TEST(ShelfItem, EveryFormGivesBackItsParts) {
    const QByteArray odd("/tmp/\xff\xfe.txt");
    // Each row is one file entry: its reference, its path and the name shown. The reference and
    // the path are given separately so that they can disagree.
    const struct {
        const char* what;
        QByteArray bookmark;
        std::optional<QString> path;
        QString shown;
        // Whether `isCompact` must hold. In the rows where it does, the reference has its whole
        // fixed part and ends in exactly the bytes of an absolute path, and the name shown is
        // valid UTF-16. The damaged row has 4 + 13 = 17 bytes, fewer than the 37 its layout needs,
        // so it must be kept as it is.
        bool compact;
    } cases[] = {
        {"a file under its own name", referenceTo("/home/u/Report 1.pdf"), QStringLiteral("/home/u/Report 1.pdf"),
         QStringLiteral("Report 1.pdf"), true},
        {"another name shown", referenceTo("/home/u/a.txt"), QStringLiteral("/home/u/a.txt"),
         QStringLiteral("Notes (copy)"), true},
        {"no name shown", referenceTo("/home/u/a.txt"), QStringLiteral("/home/u/a.txt"), QString(), true},
        {"the older reference", referenceTo("/srv/x/y", true), QStringLiteral("/srv/x/y"), QStringLiteral("y"), true},
        {"a file at the top", referenceTo("/top"), QStringLiteral("/top"), QStringLiteral("top"), true},
        {"a folder", referenceTo("/home/u/"), QStringLiteral("/home/u/"), QStringLiteral("u"), true},
        {"letters beyond ASCII", referenceTo("/home/\xC3\xBC/\xC3\xA9 \xE2\x82\xAC.txt"),
         QString::fromUtf8("/home/\xC3\xBC/\xC3\xA9 \xE2\x82\xAC.txt"), QString::fromUtf8("\xC3\xA9 \xE2\x82\xAC.txt"),
         true},
        {"a reference to another path", referenceTo("/home/u/old.txt"), QStringLiteral("/home/u/new.txt"),
         QStringLiteral("new.txt"), false},
        {"no reference", QByteArray(), QStringLiteral("/home/u/a.txt"), QStringLiteral("a.txt"), false},
        {"a damaged reference", QByteArray("KZB\x02/home/u/a.txt"), QStringLiteral("/home/u/a.txt"),
         QStringLiteral("a.txt"), false},
        {"no path", referenceTo("/home/u/a.txt"), std::nullopt, QStringLiteral("a.txt"), false},
        {"a relative path", referenceTo("a.txt"), QStringLiteral("a.txt"), QStringLiteral("a.txt"), false},
        {"bytes that are not UTF-8", referenceTo(odd), ShelfPath::fromNative(odd),
         ShelfPath::displayName(ShelfPath::fromNative(odd)), false},
        {"a character that stands for a byte", referenceTo("/tmp/\xEE\xBE\x80.txt"),
         QString::fromUtf8("/tmp/\xEE\xBE\x80.txt"), QString::fromUtf8("\xEE\xBE\x80.txt"), false},
        {"a lone surrogate shown", referenceTo("/home/u/a.txt"), QStringLiteral("/home/u/a.txt"),
         QString(QChar(0xD800)) + QStringLiteral("x"), false},
    };
    // Fixed rather than random, because the row without a path has its identity key made from this
    // id.
    const auto id = *zand::Uuid::parse("6f1c1f6e-2b5b-4c39-9d7a-0e8f3c2a1b4d");
    // A whole second: the JSON drops fractions, so any other date would make the comparison after
    // the round trip fail.
    const auto added = zand::Date::fromUnixSeconds(1796056947);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const ShelfItem item(id, ShelfItem::Kind::file(c.bookmark), c.shown, added, c.path, true);
        EXPECT_EQ(item.isCompact(), c.compact);
        EXPECT_TRUE(item.isFile());
        EXPECT_EQ(item.bookmark(), c.bookmark);
        EXPECT_EQ(item.kind(), ShelfItem::Kind::file(c.bookmark));
        EXPECT_EQ(item.filePath(), c.path);
        EXPECT_EQ(item.hasFilePath(), c.path.has_value());
        EXPECT_EQ(item.nativePath(), c.path ? ShelfPath::toNative(*c.path) : QByteArray());
        EXPECT_EQ(item.displayName(), c.shown);
        EXPECT_EQ(item.identityKey(),
                  c.path ? QStringLiteral("file:") + *c.path : QStringLiteral("file:6F1C1F6E-2B5B-4C39-9D7A-0E8F3C2A1B4D"));

        // Built anew from the same parts instead of copied, so equality has to come from the
        // contents and cannot rest on storage shared with `item`.
        const ShelfItem again(id, ShelfItem::Kind::file(c.bookmark), c.shown, added, c.path, true);
        EXPECT_EQ(again, item);
        EXPECT_TRUE(again.isSameEntry(item));

        // Renaming a copy and then giving it its old name back must end in an entry equal to the
        // original, with the reference and path untouched at each step. Whatever form the entry
        // passes through on the way must not show in the comparison.
        ShelfItem renamed = item;
        renamed.setDisplayName(QStringLiteral("Renamed"));
        EXPECT_NE(renamed, item);
        EXPECT_EQ(renamed.bookmark(), c.bookmark);
        EXPECT_EQ(renamed.filePath(), c.path);
        EXPECT_EQ(renamed.displayName(), QStringLiteral("Renamed"));
        renamed.setDisplayName(c.shown);
        EXPECT_EQ(renamed, item);

        ShelfItem moved = item;
        moved.setFile(referenceTo("/home/v/moved.txt"), QStringLiteral("/home/v/moved.txt"));
        // The new reference and path agree, so the name carried over is the one thing left that
        // can prevent the compact form. Rows that began otherwise, such as the one without a
        // reference, become compact here; the one with a lone surrogate does not.
        EXPECT_EQ(moved.isCompact(), c.shown.isValidUtf16());
        EXPECT_EQ(moved.filePath(), QStringLiteral("/home/v/moved.txt"));
        EXPECT_EQ(moved.displayName(), c.shown);
        // The change was made on a copy and must not reach the entry it was copied from, even if
        // the two share storage.
        EXPECT_EQ(item.filePath(), c.path);

        if (!c.shown.isValidUtf16())
            continue; // the file keeps text, which a lone surrogate is not
        EXPECT_EQ(ShelfItem::fromJson(item.toJson()), item);
        // `appendPretty` writes one object with the indentation it has inside an array. The
        // brackets, the line breaks next to them and the commas between entries are the caller's
        // to add.
        std::string file = "[\n";
        item.appendPretty(file);
        file += "\n]";
        zand::json::Value array = zand::json::array();
        array.push_back(item.toJson());
        EXPECT_EQ(file, zand::json::writePretty(array));
        const auto read = ShelfItem::listFromPretty(file);
        // These two stop the test instead of letting it go on, since the lines after them read the
        // optional and the first element.
        ASSERT_TRUE(read.has_value());
        ASSERT_EQ(read->size(), 1);
        EXPECT_EQ(read->front(), item);
    }
}

// Entries made one after another in one folder keep its path once; an entry is the
// same one whatever form it is kept in.
TEST(ShelfItem, EntriesOfOneFolderShareItsPath) {
    // Every call draws a new id, so two entries made here for the same path can be the same entry
    // only through that path.
    const auto file = [](const QByteArray& path, QByteArray bookmark) {
        return ShelfItem(zand::Uuid::random(), ShelfItem::Kind::file(std::move(bookmark)), QStringLiteral("shown"),
                         zand::Date::now(), QString::fromUtf8(path), false);
    };
    const ShelfItem a = file("/home/u/docs/a.pdf", referenceTo("/home/u/docs/a.pdf"));
    const ShelfItem b = file("/home/u/docs/b.pdf", referenceTo("/home/u/docs/b.pdf"));
    // The same 18 characters as b's folder with a's name, but with the slash one place earlier.
    // Comparing folder and name run together, `docs` + `a.pdf` against `doc` + `sa.pdf`, would
    // take the two for one.
    const ShelfItem elsewhere = file("/home/u/doc/sa.pdf", referenceTo("/home/u/doc/sa.pdf"));
    // Made after an entry of another folder has come in between, so its sameness with `a` must not
    // depend on both using one stored folder.
    const ShelfItem later = file("/home/u/docs/a.pdf", referenceTo("/home/u/docs/a.pdf"));
    // Without a reference the entry is not compact, so it shares no folder with `a` although its
    // path is identical; it must still count as the same entry.
    const ShelfItem unreferenced = file("/home/u/docs/a.pdf", QByteArray());
    EXPECT_TRUE(a.sharesFolderWith(b));
    EXPECT_FALSE(a.sharesFolderWith(elsewhere));
    EXPECT_FALSE(a.sharesFolderWith(unreferenced));

    const ShelfItem all[] = {a, b, elsewhere, later, unreferenced};
    for (const ShelfItem& x : all)
        for (const ShelfItem& y : all)
            EXPECT_EQ(x.isSameEntry(y), x.identityKey() == y.identityKey())
                << x.identityKey().toStdString() << " " << y.identityKey().toStdString();
    EXPECT_TRUE(a.isSameEntry(later));
    EXPECT_TRUE(a.isSameEntry(unreferenced));
}

TEST(ShelfItem, DisplayNamesOfTexts) {
    const QString forty(40, QLatin1Char('x'));
    // The name is the first line that is not empty, trimmed at its ends, with inner spaces kept. A
    // line of blanks is not empty: it is chosen, trims to nothing and gives the fallback, and the
    // search does not go on to the next line. U+2028 ends a line as well. Exactly 40 characters
    // stay whole; 41 become 40 and an ellipsis. A flag is four UTF-16 units, so 40 of them keep
    // 160 units.
    const struct {
        QString text;
        QString name;
    } cases[] = {
        {QStringLiteral("\n\n  two  words  \nmore"), QStringLiteral("two  words")},
        {QStringLiteral("   \nword"), QStringLiteral("Text snippet")},
        {QString(), QStringLiteral("Text snippet")},
        {forty, forty},
        {forty + QStringLiteral("y"), forty + QChar(0x2026)},
        {QStringLiteral("first") + QChar(0x2028) + QStringLiteral("second"), QStringLiteral("first")},
        {QStringLiteral("\r\n\tone\r\ntwo"), QStringLiteral("one")},
        // Characters, not code units: 41 flags are cut after 40.
        {QString::fromUtf8("\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA").repeated(41),
         QString::fromUtf8("\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA").repeated(40) + QChar(0x2026)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ShelfItem::displayNameForText(c.text), c.name) << c.text.toStdString();
}

TEST(ShelfItem, GoldenJsonAndBack) {
    ShelfItem file;
    file.id = *zand::Uuid::parse("6f1c1f6e-2b5b-4c39-9d7a-0e8f3c2a1b4d");
    // Chosen so that the Base64 has a slash: 01 02 ff splits into the six-bit values 0, 16, 11 and
    // 63, which are A, Q, L and /. The slash must then appear escaped in the output.
    file.setKind(ShelfItem::Kind::file(QByteArray("\x01\x02\xff", 3)));
    file.setDisplayName(QStringLiteral("a/b.txt"));
    file.addedAt = *zand::Date::fromIso8601("2026-12-10T19:22:11Z");
    file.addedAt.secondsSinceReference += 0.75; // fractions are not written
    file.setFilePath(QStringLiteral("/tmp/a/b.txt"));
    ShelfItem link;
    link.id = *zand::Uuid::parse("00000000-0000-4000-8000-000000000001");
    link.setKind(ShelfItem::Kind::link(QUrl(QStringLiteral("https://example.org/p"))));
    link.setDisplayName(QStringLiteral("example.org"));
    link.addedAt = *zand::Date::fromIso8601("2026-01-02T03:04:05Z");
    zand::json::Value array = zand::json::array();
    array.push_back(file.toJson());
    array.push_back(link.toJson());
    // Pins the layout byte by byte: keys in alphabetical order, two spaces per level, a space on
    // both sides of the colon, slashes escaped, ids in upper case. The link has no path, so its
    // `filePath` key is left out rather than written as null.
    EXPECT_EQ(zand::json::writePretty(array), R"([
  {
    "addedAt" : "2026-12-10T19:22:11Z",
    "displayName" : "a\/b.txt",
    "filePath" : "\/tmp\/a\/b.txt",
    "id" : "6F1C1F6E-2B5B-4C39-9D7A-0E8F3C2A1B4D",
    "isStoredCopy" : false,
    "kind" : {
      "file" : {
        "bookmark" : "AQL\/"
      }
    }
  },
  {
    "addedAt" : "2026-01-02T03:04:05Z",
    "displayName" : "example.org",
    "id" : "00000000-0000-4000-8000-000000000001",
    "isStoredCopy" : false,
    "kind" : {
      "link" : {
        "url" : "https:\/\/example.org\/p"
      }
    }
  }
])");
    const ShelfItem back = ShelfItem::fromJson(array[0]);
    EXPECT_EQ(back.kind(), file.kind());
    EXPECT_EQ(back.filePath(), file.filePath());
    EXPECT_NE(back, file); // the fraction of a second is gone
    // This entry's date is a whole second, so unlike the first it comes back equal in full.
    EXPECT_EQ(ShelfItem::fromJson(array[1]), link);
}

// The store writes items without building JSON values first: the same bytes.
TEST(ShelfItem, DirectPrettyFormMatchesThePrettyWriter) {
    ShelfItem text;
    text.id = zand::Uuid::random();
    // One of each sort the escaping must tell apart: characters with a short escape, a control
    // character without one (0x07), and letters of two and four UTF-8 bytes.
    text.setKind(ShelfItem::Kind::text(
        QString::fromUtf8("quote \" back \\ slash / tab \t nl \n bell \x07 \xC3\xA9 \xF0\x9F\x98\x80")));
    text.setDisplayName(QStringLiteral("</script>"));
    text.addedAt = zand::Date::now();
    text.isStoredCopy = true;
    ShelfItem link;
    link.id = zand::Uuid::random();
    link.setKind(ShelfItem::Kind::link(QUrl(QStringLiteral("https://example.org/a b?q=\u00e9"))));
    link.setDisplayName(QStringLiteral("example.org"));
    ShelfItem file;
    file.setKind(ShelfItem::Kind::file({}));
    file.setFilePath(QString::fromUtf8("/tmp/\xE2\x80\xA8odd\x01name"));
    zand::json::Value array = zand::json::array();
    std::string direct = "[\n";
    for (const ShelfItem* item : {&text, &link, &file}) {
        array.push_back(item->toJson());
        // The comma goes before each entry but the first, because an entry does not know whether
        // another follows it.
        if (item != &text)
            direct += ",\n";
        item->appendPretty(direct);
    }
    direct += "\n]";
    EXPECT_EQ(direct, zand::json::writePretty(array));
}

// The direct form escapes ASCII names and paths from UTF-16, writes references in
// Base64 with their slashes escaped and dates without the C library: each against the
// pretty writer, over names, references and dates at the edges of those paths.
TEST(ShelfItem, DirectPrettyFormMatchesThePrettyWriterForEveryField) {
    // U+007F beside U+0080 puts the last ASCII character and the first one beyond it into a single
    // string. The lone surrogate has no UTF-8 form, so both writers must put the same bytes in its
    // place.
    const QString names[] = {
        QString(),
        QStringLiteral("plain name.pdf"),
        QString::fromUtf8("ctl \x01\x1f\x7f \b\f\n\r\t \" \\ / //"),
        QString::fromUtf8("/only/slashes/"),
        QString::fromUtf8("caf\xC3\xA9 \xE2\x80\xA8 \xF0\x9F\x98\x80 / \""),
        QString(QChar(0x7f)) + QChar(0x80),
        QString(QChar(0xD800)) + QStringLiteral("lone"),
    };
    // The lengths reach each kind of Base64 ending: one byte gives `/w==`, two `//8=`, three
    // `////`. The five-byte one gives `////++8=`, with both characters outside letters and digits.
    // Each slash grows to two characters once escaped.
    const QByteArray bookmarks[] = {
        QByteArray(),
        QByteArray("\xff"),
        QByteArray("\xff\xff"),
        QByteArray("\xff\xff\xff"),
        QByteArray("\xff\xff\xff\xfb\xef"),
        QByteArray("KZB\x01", 4) + QByteArray(16, '\0') + QByteArray("/tmp/a b/c.pdf"),
    };
    // The large values lie on both sides of the four-digit years: -30610224000 is the first second
    // of the year 1000 and 253402300799 the last of 9999. The value -0.25 falls before 1970 by
    // less than a second, where rounding down and cutting off the fraction give different seconds.
    const double dates[] = {0, -0.25, 1796056947.75, -30610224000.0, -30610224001.0, 253402300799.0,
                            253402300800.0};
    std::vector<ShelfItem> items;
    for (const QString& name : names) {
        ShelfItem file;
        file.id = zand::Uuid::random();
        // The list's length serves as the counter. Two entries are added per name, so it runs from
        // 0 to 13 and each of the seven dates is used twice.
        file.setKind(ShelfItem::Kind::file(bookmarks[items.size() % std::size(bookmarks)]));
        file.setDisplayName(name);
        // The name goes into the path too, so both fields have to escape every one of these
        // strings.
        file.setFilePath(QStringLiteral("/home/u/") + name);
        file.addedAt = zand::Date::fromUnixSeconds(dates[items.size() % std::size(dates)]);
        items.push_back(file);
        ShelfItem text;
        text.setKind(ShelfItem::Kind::text(name));
        text.setDisplayName(name);
        text.addedAt = zand::Date::fromUnixSeconds(dates[items.size() % std::size(dates)]);
        items.push_back(text);
    }
    // The loop above picks references at even lengths of the list only, which reach places 0, 2
    // and 4. This one brings in the others as well.
    for (const QByteArray& bookmark : bookmarks) {
        ShelfItem file;
        file.setKind(ShelfItem::Kind::file(bookmark));
        items.push_back(file);
    }
    for (const double date : dates) {
        ShelfItem text;
        text.addedAt = zand::Date::fromUnixSeconds(date);
        items.push_back(text);
    }
    for (const ShelfItem& item : items) {
        zand::json::Value array = zand::json::array();
        array.push_back(item.toJson());
        std::string direct = "[\n";
        item.appendPretty(direct);
        direct += "\n]";
        EXPECT_EQ(direct, zand::json::writePretty(array));
    }
}

// The store reads its own layout without building the JSON document: whatever that
// reading takes must give the entries the JSON reader and `fromJson` give, and the file
// must go to the reader whenever that reading would differ or the reader refuses it.
TEST(ShelfItem, ThePrettyLayoutIsReadAsTheJsonReaderReadsIt) {
    // The yardstick for the fast reading: parse the whole document, then decode every entry. One
    // entry that fails to decode gives up the entire list, so a result is never partial.
    const auto general = [](const std::string& file) -> std::optional<QList<ShelfItem>> {
        try {
            const zand::json::Value document = zand::json::parse(file);
            if (!document.is_array())
                return std::nullopt;
            QList<ShelfItem> out;
            for (const zand::json::Value& entry : document)
                out.append(ShelfItem::fromJson(entry));
            return out;
        } catch (const std::exception&) {
            return std::nullopt;
        }
    };
    ShelfItem file;
    file.id = zand::Uuid::random();
    file.setKind(ShelfItem::Kind::file(QByteArray("KZB\x01", 4) + QByteArray(16, '\xff') + "/a/b c.pdf"));
    file.setDisplayName(QStringLiteral("b c.pdf"));
    file.setFilePath(QStringLiteral("/a/b c.pdf"));
    file.addedAt = zand::Date::fromUnixSeconds(1796056947);
    ShelfItem bare;
    bare.id = zand::Uuid::random();
    bare.setKind(ShelfItem::Kind::file({}));
    bare.isStoredCopy = true;
    ShelfItem text;
    text.id = zand::Uuid::random();
    // Ends in a null character, so writing and reading must go by the string's length and not stop
    // at a terminator.
    text.setKind(ShelfItem::Kind::text(QString::fromUtf8("caf\xC3\xA9 \" \\ / \t\n\x01 \xF0\x9F\x98\x80 \xE2\x82\xAC") +
                                      QChar(0)));
    // The plain `caf` is a handle for the edits below. `displayName` is written before `kind`, so
    // the first match of `caf` is this name and not the text itself.
    text.setDisplayName(QStringLiteral("caf"));
    ShelfItem link;
    link.id = zand::Uuid::random();
    link.setKind(ShelfItem::Kind::link(QUrl(QStringLiteral("https://example.org/a b?q=\u00e9#f"))));
    link.setDisplayName(QStringLiteral("example.org"));
    std::string written = "[\n";
    for (const ShelfItem* item : {&file, &bare, &text, &link}) {
        if (item != &file)
            written += ",\n";
        item->appendPretty(written);
    }
    written += "\n]";
    // Replaces the first match only, so an edit to a key that all entries have lands in the first
    // entry. A pattern that is not found is reported, as the row would otherwise check the
    // unedited bytes.
    const auto with = [&](const std::string& from, const std::string& to) {
        std::string out = written;
        const std::size_t at = out.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return at == std::string::npos ? out : out.replace(at, from.size(), to);
    };
    const std::string bareId = bare.id.text();
    // Three outcomes occur: both readers take the bytes, only the JSON reader does, or neither
    // does. No row has `pretty` without `readable`, since the fast reading must not accept what
    // the JSON reader refuses.
    const struct {
        const char* name;
        std::string bytes;
        bool pretty;   // read without the document
        bool readable; // read by the JSON reader
    } cases[] = {
        {"as written", written, true, true},
        {"empty", "[]", true, true},
        {"a letter escaped", with("caf", "\\u0063af"), true, true},
        {"non-ASCII escaped, upper-case hex", with("\xE2\x82\xAC", "\\u20AC"), true, true},
        {"a slash unescaped", with("\\/a\\/b c.pdf\"", "/a/b c.pdf\""), true, true},
        {"a lower-case id", with(bareId, QString::fromStdString(bareId).toLower().toStdString()), true, true},
        {"an escaped pair", with("\xF0\x9F\x98\x80", "\\ud83d\\ude00"), true, true},
        {"compact", zand::json::write(zand::json::parse(written)), false, true},
        {"a byte-order mark", "\xEF\xBB\xBF" + written, false, true},
        {"a line break at the end", written + "\n", false, true},
        {"an unknown key", with("\"id\"", "\"other\" : 1,\n    \"id\""), false, true},
        {"filePath null", with("\"filePath\" : \"\\/a\\/b c.pdf\"", "\"filePath\" : null"), false, true},
        {"an empty list with a space", "[ ]", false, true},
        {"a lone surrogate", with("caf", "\\ud800"), false, false},
        {"a raw control", with("caf", "\x01"), false, false},
        {"ill-formed UTF-8", with("caf", "\xC3("), false, false},
        {"an overlong form", with("caf", "\xC0\xAF"), false, false},
        {"an encoded surrogate", with("caf", "\xED\xA0\x80"), false, false},
        {"an unknown escape", with("caf", "\\x"), false, false},
        {"a bad id", with(bareId, "nope"), false, false},
        {"a bad date", with("\"addedAt\" : \"", "\"addedAt\" : \"x"), false, false},
        {"bad Base64", with("\"bookmark\" : \"", "\"bookmark\" : \"*"), false, false},
        {"an empty URL", with("\"url\" : \"", "\"url\" : \"\", \"x\" : \""), false, false},
        {"cut short", written.substr(0, written.size() - 3), false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto fast = ShelfItem::listFromPretty(c.bytes);
        const auto slow = general(c.bytes);
        EXPECT_EQ(fast.has_value(), c.pretty);
        EXPECT_EQ(slow.has_value(), c.readable);
        if (fast && slow) {
            EXPECT_EQ(*fast, *slow);
            // The shorter length is the bound because the comparison above does not stop the test
            // when it fails, and `at` must stay inside both lists.
            for (qsizetype i = 0; i < std::min(fast->size(), slow->size()); ++i) {
                std::string a, b;
                // Writing both entries out again compares them byte by byte, which would also show
                // a difference that `==` does not look at.
                fast->at(i).appendPretty(a);
                slow->at(i).appendPretty(b);
                EXPECT_EQ(a, b);
            }
        }
    }
}

TEST(ShelfItem, DecodingFailures) {
    const char* base =
        R"({"addedAt":"2026-12-10T19:22:11Z","displayName":"x","id":"00000000-0000-4000-8000-000000000001",
                           "isStoredCopy":false,"kind":{"text":{"string":"x"}}})";
    // Parses the base anew on every call, so each case differs from a valid entry in a single key
    // and no edit carries over to the next.
    const auto with = [&](const char* key, zand::json::Value value) {
        zand::json::Value v = zand::json::parse(base);
        // A discarded value is no JSON content, so it can mark a key to be removed, while
        // `nullptr` is stored as a real null.
        if (value.is_discarded())
            v.erase(key);
        else
            v[key] = std::move(value);
        return v;
    };
    const zand::json::Value gone(zand::json::Value::value_t::discarded);
    // A null path is read as no path at all, the same as a missing key.
    EXPECT_NO_THROW((void)ShelfItem::fromJson(with("filePath", nullptr)));
    EXPECT_FALSE(ShelfItem::fromJson(with("filePath", nullptr)).filePath().has_value());
    // Required keys may not be missing, and types are not converted: 1 is no boolean. `kind` must
    // hold exactly one known key, so two kinds that are each valid are refused together.
    const zand::json::Value broken[] = {
        with("isStoredCopy", gone),
        with("isStoredCopy", 1),
        with("id", "not-a-uuid"),
        with("addedAt", "yesterday"),
        with("displayName", gone),
        with("kind", zand::json::parse(R"({"file":{"bookmark":""},"text":{"string":"x"}})")),
        with("kind", zand::json::parse(R"({"other":{}})")),
        with("kind", zand::json::parse(R"({"file":{"bookmark":"***"}})")),
        with("kind", zand::json::parse(R"({"link":{"url":""}})")),
        with("kind", zand::json::parse(R"({"text":{}})")),
    };
    // Bad ids, dates, Base64 and URLs must all surface as the same exception type as missing keys,
    // so a caller needs to handle only that one for an entry that does not decode.
    for (const auto& value : broken)
        EXPECT_THROW((void)ShelfItem::fromJson(value), zand::json::DecodeError) << value.dump();
    try {
        (void)ShelfItem::fromJson(with("kind", zand::json::parse(R"({})")));
    } catch (const zand::json::DecodeError& e) {
        EXPECT_NE(std::string(e.what()).find("Invalid number of keys found, expected one."),
                  std::string::npos);
    }
}

} // namespace
} // namespace kyrozand
