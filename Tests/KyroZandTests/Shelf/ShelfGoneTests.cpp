// A Tray entry whose file is gone: never turned into another file that has the old
// number, shown as gone, and every action on it says so and does nothing else. And many
// files at once: one change, written once.

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QSignalSpy>
#include <QTimer>

#include <cstdio>

#include "Features/Shelf/ShelfBookmark.h"
#include "Features/Shelf/ShelfPath.h"
#include "Shelf/ShelfTestSupport.h"
#include "Shell/ShellTestSupport.h"

namespace kyrozand {
namespace {

using testing::ShelfFixture;
using testing::waitUntil;

// A reference to `old` as if `other` had been given its inode number after `old` was
// deleted: the number and device of `other`, the path of `old`, and the proof `old`
// had (or none at all, as references made before the proof was kept).
QByteArray reusedNumberReference(const QString& other, const QString& old, bool withProof) {
    const QByteArray made = *ShelfBookmark::make(other);
    const QByteArray path = ShelfPath::toNative(old);
    QByteArray out = made.left(made.size() - ShelfPath::toNative(other).size());
    if (withProof) {
        // The proof of a file born a second before: not the file that now has the number.
        QByteArray proof = out.mid(20, 17);
        proof[1] = char(proof.at(1) - 1);
        out.replace(20, 17, proof);
        return out + path;
    }
    out[3] = 1;
    return out.left(20) + path;
}

QByteArray shelfFileOf(const ShelfItem& entry) {
    zand::json::Value array = zand::json::array();
    array.push_back(entry.toJson());
    return QByteArray::fromStdString(zand::json::writePretty(array));
}

// A deleted file's number passed to a new file in the same folder never makes the entry
// that file: not at the start, whether or not the reference holds a proof (the new file
// has the number; the proof, if any, is the old file's), and not while the Tray runs.
// The entry is gone and says so; nothing hands out the other file.
TEST(ShelfGone, AReusedNumberIsAnotherFile) {
    const auto expectGone = [](ShelfFixture& f, const QString& old) {
        ShelfStore& store = f.store();
        ASSERT_EQ(store.items().size(), 1);
        EXPECT_EQ(store.items().first().filePath(), old);
        EXPECT_FALSE(store.resolveURL(store.items().first()).has_value());
        EXPECT_TRUE(store.isGone(store.items().first().id));
        EXPECT_EQ(std::unique_ptr<QMimeData>(store.mimeData(store.items(), true)), nullptr);
        EXPECT_TRUE(store.sharePayload(store.items()).isEmpty());
        EXPECT_FALSE(ShelfFixture::read(f.path()).contains("bank-statement"));
    };
    for (const bool withProof : {true, false}) {
        SCOPED_TRACE(withProof ? "with proof" : "a reference without proof");
        ShelfFixture f;
        const QString old = f.userFile(QStringLiteral("old-report.txt"));
        const QString bank = f.makeUserFile(QStringLiteral("bank-statement.txt"), "account 12345");
        ShelfItem entry;
        entry.id = zand::Uuid::random();
        entry.setKind(ShelfItem::Kind::file(reusedNumberReference(bank, old, withProof)));
        entry.setDisplayName(QStringLiteral("old-report.txt"));
        entry.addedAt = zand::Date::now();
        entry.setFilePath(old);
        ShelfFixture::write(f.path(), shelfFileOf(entry));
        f.open();
        expectGone(f, old);
    }
    {
        SCOPED_TRACE("while running");
        ShelfFixture f;
        const QString old = f.makeUserFile(QStringLiteral("old-report.txt"), "old");
        ShelfStore& store = f.open();
        store.addFile(old);
        QFile::remove(old);
        // The deletion is seen; the number is free from now on.
        ASSERT_TRUE(testing::followed(store, [&] { return store.isGone(store.items().first().id); }));
        // ext4 hands a freed number to the next new file, often in the same folder.
        for (int i = 0; i < 20; ++i)
            f.makeUserFile(QStringLiteral("bank-statement-%1.txt").arg(i), "account 12345");
        expectGone(f, old);
    }
}

// Copy, drag, preview, open and send on a gone file: the Tray's line says so, and
// nothing else happens; the clipboard keeps what it had, so a paste elsewhere is never
// taken for the copy.
TEST(ShelfGone, ActionsOnAGoneFileSaySoAndDoNothing) {
    ShelfFixture f;
    const QString file = f.makeUserFile(QStringLiteral("old-report.txt"));
    ShelfStore& store = f.open();
    store.addFile(file);
    store.addText(QStringLiteral("kept"));
    QFile::remove(file);
    const ShelfItem gone = store.items().last();
    int opened = 0;
    store.setOpener([&](const QUrl&) { ++opened; });
    QApplication::clipboard()->setText(QStringLiteral("copied before"));
    const QString said = QStringLiteral("The file \u201Cold-report.txt\u201D is no longer there.");

    const std::pair<const char*, std::function<void()>> actions[] = {
        {"copy", [&] { store.copyToPasteboard({gone}); }},
        {"drag", [&] { EXPECT_EQ(std::unique_ptr<QMimeData>(store.mimeData({gone}, false)), nullptr); }},
        {"preview", [&] { EXPECT_TRUE(store.quickLookURLs({gone}).isEmpty()); }},
        {"open", [&] { store.open({gone}); }},
        {"send", [&] { EXPECT_TRUE(store.sharePayload({gone}).isEmpty()); }},
    };
    for (const auto& [name, act] : actions) {
        SCOPED_TRACE(name);
        store.addText(QStringLiteral("an action that works clears the line"));
        store.copyToPasteboard({store.items().first()});
        EXPECT_TRUE(store.problem().isEmpty());
        QApplication::clipboard()->setText(QStringLiteral("copied before"));
        act();
        EXPECT_EQ(store.problem(), said);
        EXPECT_TRUE(store.isGone(gone.id));
        EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("copied before"));
        EXPECT_EQ(opened, 0);
    }
    // With a file still there, the action goes on for it and names the one left out.
    store.copyToPasteboard(store.items());
    EXPECT_EQ(store.problem(), said);
    EXPECT_TRUE(QApplication::clipboard()->text().contains(QStringLiteral("kept")));
    // Made again at its path, the entry works again.
    ShelfFixture::write(file, "new");
    EXPECT_TRUE(store.resolveURL(gone).has_value());
    EXPECT_FALSE(store.isGone(gone.id));
}

// Pasting or dropping many files is one change: the entries come in together (a slice
// of them per turn of the event loop), in the order sequential adds would give, with
// one change told and the file written once, also for files already on the Tray.
TEST(ShelfIntake, ManyFilesAreOneChange) {
    ShelfFixture f;
    const int count = 2 * ShelfStore::kIntakeSlice + 17;
    QList<QUrl> urls;
    for (int i = 0; i < count; ++i)
        urls.append(QUrl::fromLocalFile(f.makeUserFile(QStringLiteral("f%1.txt").arg(i))));
    urls.append(QUrl::fromLocalFile(f.userFile(QStringLiteral("missing.txt"))));
    urls.append(urls.at(3)); // twice in one paste
    f.open().addFile(urls.at(5).toLocalFile());
    // A paste, then a drop of the same files, now all on the Tray already.
    for (const bool drop : {false, true}) {
        SCOPED_TRACE(drop ? "drop" : "paste");
        ShelfStore& store = f.open();
        QSignalSpy changes(&store, &ShelfStore::itemsChanged);
        QSignalSpy writes(&store, &ShelfStore::saved);
        QMimeData data;
        data.setUrls(urls);
        if (drop)
            store.ingest(ShelfStore::providers(data));
        else
            store.paste(data);
        EXPECT_TRUE(store.isTakingIn());
        ASSERT_TRUE(waitUntil([&] { return !store.isTakingIn(); }));
        EXPECT_EQ(changes.size(), 1);
        EXPECT_EQ(writes.size(), 1);
        ASSERT_EQ(store.items().size(), count);
        EXPECT_EQ(store.items().at(0).displayName(), QStringLiteral("f3.txt"));
        EXPECT_EQ(store.items().at(1).displayName(), QStringLiteral("f%1.txt").arg(count - 1));
        EXPECT_EQ(store.items().last().displayName(), QStringLiteral("f0.txt"));
        f.close();
        EXPECT_EQ(f.open().items().size(), count);
    }
}

// What happens to the Tray while many files are being added lands in order, whatever
// turn of the adding it meets: entries removed meanwhile stay removed (the adding, worked
// out on the entries before, begins again), a later paste or text goes in front of the
// earlier paste, and a quit meanwhile writes them all.
TEST(ShelfIntake, ChangesWhileManyFilesAreAddedKeepTheirPlace) {
    enum class Meanwhile { removeEachTurn, pasteAgain, addText, quit };
    for (const Meanwhile meanwhile :
         {Meanwhile::removeEachTurn, Meanwhile::pasteAgain, Meanwhile::addText, Meanwhile::quit}) {
        SCOPED_TRACE(static_cast<int>(meanwhile));
        ShelfFixture f;
        const int count = ShelfStore::kIntakeSlice + 17;
        QList<QUrl> urls;
        for (int i = 0; i < count; ++i)
            urls.append(QUrl::fromLocalFile(f.makeUserFile(QStringLiteral("f%1.txt").arg(i))));
        ShelfStore* store = &f.open();
        constexpr int kept = 40;
        for (int i = 0; i < kept; ++i)
            store->addText(QStringLiteral("kept %1").arg(i));
        QSignalSpy changes(store, &ShelfStore::itemsChanged);
        QMimeData data;
        data.setUrls(urls);
        store->paste(data);
        ASSERT_TRUE(store->isTakingIn());

        // What the Tray should end with, front first.
        QStringList expected;
        int expectedChanges = 1;
        QTimer remover;
        QStringList removed;
        switch (meanwhile) {
        case Meanwhile::removeEachTurn:
            // One kept text removed every turn until the paste is in: some land while
            // the files are looked at, some while they are added.
            QObject::connect(&remover, &QTimer::timeout, [&] {
                const ShelfItem last = store->items().last();
                if (!store->isTakingIn() || !last.isText())
                    return;
                removed.append(last.displayName());
                store->remove({last.id});
            });
            remover.start(0);
            break;
        case Meanwhile::pasteAgain: {
            QMimeData again;
            again.setUrls({urls.at(0), QUrl::fromLocalFile(f.makeUserFile(QStringLiteral("new.txt")))});
            store->paste(again);
            expected = {QStringLiteral("new.txt"), QStringLiteral("f0.txt")};
            break;
        }
        case Meanwhile::addText:
            store->addText(QStringLiteral("later"));
            expected = {QStringLiteral("later")};
            break;
        case Meanwhile::quit:
            f.close();
            store = &f.open();
            break;
        }
        if (meanwhile != Meanwhile::quit) {
            ASSERT_TRUE(waitUntil([&] { return !store->isTakingIn(); }));
        }
        remover.stop();
        for (int i = count - 1; i >= 0; --i)
            if (!expected.contains(QStringLiteral("f%1.txt").arg(i)))
                expected.append(QStringLiteral("f%1.txt").arg(i));
        for (int i = kept - 1; i >= 0; --i)
            if (!removed.contains(QStringLiteral("kept %1").arg(i)))
                expected.append(QStringLiteral("kept %1").arg(i));
        if (meanwhile == Meanwhile::removeEachTurn)
            expectedChanges += static_cast<int>(removed.size());
        const auto names = [](const QList<ShelfItem>& items) {
            QStringList out;
            for (const ShelfItem& item : items)
                out.append(item.displayName());
            return out;
        };
        EXPECT_EQ(names(store->items()), expected);
        if (meanwhile != Meanwhile::quit) {
            // The paste and whatever came with it are one change; each removal another.
            EXPECT_EQ(changes.size(), expectedChanges);
        }
        f.close();
        EXPECT_EQ(names(f.open().items()), expected);
    }
}

// The program's store writes on a thread of its own: a change is on disk once the
// write tells it is, changes made meanwhile follow in one more write, and a store that
// goes writes what it still holds.
TEST(ShelfIntake, TheProgramsStoreWritesOnItsOwnThread) {
    ShelfFixture f;
    {
        ShelfStore store(f.path(), f.storage(), nullptr, ShelfStore::Threading::background);
        QSignalSpy writes(&store, &ShelfStore::saved);
        store.addText(QStringLiteral("one"));
        store.addText(QStringLiteral("two"));
        store.addText(QStringLiteral("three"));
        ASSERT_TRUE(waitUntil([&] { return !store.dirty() && writes.size() >= 1; }));
        ASSERT_TRUE(waitUntil([&] { return ShelfFixture::read(f.path()).contains("three"); }));
        EXPECT_LE(writes.size(), 2);
        store.addText(QStringLiteral("four"));
    }
    EXPECT_TRUE(ShelfFixture::read(f.path()).contains("four"));
}

} // namespace
} // namespace kyrozand
