#include <QFileInfo>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "Features/Notes/NotesCharacterCount.h"
#include "Features/Notes/NotesRelativeDate.h"
#include "Features/Notes/NotesSortOrder.h"
#include "Notes/NotesTestSupport.h"
#include "Support/FileNotice.h"
#include "Support/HeldReadings.h"
#include "Support/LocaleDates.h"
#include "Support/LogCapture.h"
#include "zand/JsonString.h"

namespace kyrozand {
namespace {

using namespace std::chrono_literals;
using testing::NotesFixture;
using testing::waitUntil;

const QByteArray kOneNote =
    R"({"notes":[{"createdAt":"2026-01-02T03:04:05Z","id":"5B0C3F0E-8D5B-4C47-9E45-1F6C4F7E2A10","text":"one","updatedAt":"2026-01-02T03:04:05Z"}],"version":1})";

zand::Uuid uuid(const char* text) {
    return *zand::Uuid::parse(text);
}

NotesItem item(const QString& text, double created, double updated, const char* id = nullptr) {
    return NotesItem{id ? uuid(id) : zand::Uuid::random(), text, zand::Date{created}, zand::Date{updated}};
}

TEST(NotesStore, ABurstOfChangesIsWrittenOnceHalfASecondAfterTheLast) {
    NotesFixture f;
    NotesStore& store = f.open();
    const NotesItem note = store.createNote(QString());
    for (int i = 1; i <= 5; ++i) {
        f.scheduler.advance(200ms);
        store.updateText(QString(i, QLatin1Char('x')), note.id);
        EXPECT_FALSE(QFileInfo::exists(f.path())) << i;
    }
    f.scheduler.advance(499ms);
    EXPECT_FALSE(QFileInfo::exists(f.path()));
    EXPECT_TRUE(store.dirty());
    f.scheduler.advance(1ms);
    EXPECT_TRUE(f.fileBytes().contains("\"xxxxx\""));
    EXPECT_FALSE(store.dirty());
    EXPECT_EQ(f.scheduler.pending(), 0);
}

// The texts of the notes in the file, in its order; none when it cannot be read.
QStringList textsOnDisk(const NotesFixture& f) {
    QStringList texts;
    try {
        const QByteArray bytes = f.fileBytes();
        const auto document =
            zand::json::parse(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
        for (const auto& note : document.at("notes"))
            texts.append(QString::fromStdString(note.at("text").get<std::string>()));
    } catch (const std::exception&) {
    }
    return texts;
}

// Typing without a pause never lets the quiet-time save fall due; the file still never
// lags the typing by more than two seconds, and the pause after it is saved as before.
TEST(NotesStore, TypingWithoutAPauseIsWrittenAtLeastEveryTwoSeconds) {
    NotesFixture f;
    NotesStore& store = f.open();
    const NotesItem note = store.createNote(QString());
    f.scheduler.advance(500ms);
    ASSERT_EQ(textsOnDisk(f), QStringList{QString()});
    QString text;
    int writes = 0;
    // Eight seconds of typing, a key every 100 ms.
    for (int key = 1; key <= 80; ++key) {
        const qsizetype before = textsOnDisk(f).value(0).size();
        f.scheduler.advance(100ms);
        text += QLatin1Char('x');
        store.updateText(text, note.id);
        const qsizetype saved = textsOnDisk(f).value(0).size();
        if (saved != before)
            ++writes;
        // At most two seconds of keys (20) are not on disk yet.
        ASSERT_LE(key - saved, 20) << "after key " << key;
    }
    EXPECT_EQ(writes, 3) << "one write every two seconds, not one per key";
    EXPECT_TRUE(store.dirty());
    f.scheduler.advance(500ms);
    EXPECT_EQ(textsOnDisk(f).value(0), text);
    EXPECT_FALSE(store.dirty());
    EXPECT_EQ(f.scheduler.pending(), 0);
}

// A door the writing thread waits at until the test opens it.
struct Gate {
    std::mutex lock;
    std::condition_variable opened;
    bool open = true;
    std::thread::id passedBy;
    void close() {
        const std::lock_guard guard(lock);
        open = false;
    }
    void letThrough() {
        const std::lock_guard guard(lock);
        open = true;
        opened.notify_all();
    }
    void pass() {
        std::unique_lock guard(lock);
        passedBy = std::this_thread::get_id();
        opened.wait(guard, [&] { return open; });
    }
};

// The program's store, each of its writes waiting at `gate` before it starts.
struct GatedWrites {
    explicit GatedWrites(NotesFixture& f)
        : store(f.open(NotesStore::Threading::background)), ended(&store, &NotesStore::backgroundWriteEnded) {
        store.setBeforeBackgroundWrite([door = gate] { door->pass(); });
    }
    // Until the next write has ended.
    bool writeEnds() {
        const qsizetype seen = ended.size();
        // The entry's own time limit is the deadline; a write ends well before it.
        return waitUntil([&] { return ended.size() > seen; });
    }
    NotesStore& store;
    std::shared_ptr<Gate> gate = std::make_shared<Gate>();
    QSignalSpy ended;
};

// The program's store lays out and writes the file on a thread of its own. A save on
// the main thread (as at quit) while such a write is still on its way lands first and
// is not written over by the older copy; a change made during a write keeps the store
// dirty until its own save.
TEST(NotesStore, ScheduledSavesAreWrittenOffTheMainThreadAndNeverOverANewerOne) {
    NotesFixture f;
    GatedWrites held(f);
    NotesStore& store = held.store;
    const std::shared_ptr<Gate>& gate = held.gate;
    const auto writeEnds = [&] { return held.writeEnds(); };

    const NotesItem note = store.createNote(QStringLiteral("first"));
    f.scheduler.advance(500ms);
    ASSERT_TRUE(writeEnds());
    EXPECT_NE(gate->passedBy, std::this_thread::get_id());
    EXPECT_EQ(textsOnDisk(f), QStringList{"first"});
    EXPECT_FALSE(store.dirty());

    // Held at the door: the copy of "second" waits while the user goes on.
    gate->close();
    store.updateText(QStringLiteral("second"), note.id);
    f.scheduler.advance(500ms);
    EXPECT_TRUE(store.writing());
    store.updateText(QStringLiteral("third"), note.id);
    store.saveNow();
    EXPECT_EQ(textsOnDisk(f), QStringList{"third"});
    EXPECT_FALSE(store.dirty());
    gate->letThrough();
    ASSERT_TRUE(writeEnds());
    EXPECT_EQ(textsOnDisk(f), QStringList{"third"}) << "the older copy was written over the newer one";
    EXPECT_FALSE(store.dirty());

    // A change while a write is on its way waits for a save of its own.
    gate->close();
    store.updateText(QStringLiteral("fourth"), note.id);
    f.scheduler.advance(500ms);
    store.updateText(QStringLiteral("fifth"), note.id);
    gate->letThrough();
    ASSERT_TRUE(writeEnds());
    EXPECT_EQ(textsOnDisk(f), QStringList{"fourth"});
    EXPECT_TRUE(store.dirty());
    f.scheduler.advance(500ms);
    ASSERT_TRUE(writeEnds());
    EXPECT_EQ(textsOnDisk(f), QStringList{"fifth"});
    EXPECT_FALSE(store.dirty());

}

// Keys typed into a long note while a write of it waits on its thread: the write lays
// out the text it was made with, and the store keeps every key, round after round (from
// the second on, the store's own text is made in memory an earlier write let go of).
TEST(NotesStore, KeysTypedIntoALongNoteWhileItsWriteWaitsAreAllKept) {
    NotesFixture f;
    GatedWrites held(f);
    NotesStore& store = held.store;
    const std::shared_ptr<Gate>& gate = held.gate;
    const auto writeEnds = [&] { return held.writeEnds(); };
    QString expected;
    for (int line = 0; expected.size() < 300'000; ++line)
        expected += QStringLiteral("line %1 of the note\n").arg(line);
    const NotesItem note = store.createNote(expected);
    f.scheduler.advance(500ms);
    ASSERT_TRUE(writeEnds());

    struct Edit {
        qsizetype position;
        qsizetype removed;
        QString added;
    };
    const qsizetype end = expected.size();
    // The first edit of a round goes into the write, the others come while it waits.
    const std::vector<std::vector<Edit>> rounds = {
        {{end, 0, QStringLiteral("x")}, {end + 1, 0, QStringLiteral("x")}, {0, 0, QStringLiteral("y")}},
        {{0, 0, QStringLiteral("y")}, {5, 3, QStringLiteral("\U0001F601")}, {end / 2, 0, QStringLiteral("mid")}},
        {{7, 1, QStringLiteral("z")}, {0, 4, QString()}, {100, 0, QStringLiteral("a")}},
        {{3, 0, QStringLiteral("b")}, {end - 10, 8, QStringLiteral("tail\n")}, {0, 1, QStringLiteral("B")}},
    };
    const auto type = [&](const Edit& edit) {
        ASSERT_TRUE(store.editText(note.id, edit.position, edit.removed, edit.added));
        expected.replace(edit.position, edit.removed, edit.added);
    };
    for (const auto& edits : rounds) {
        gate->close();
        type(edits.front());
        f.scheduler.advance(500ms);
        ASSERT_TRUE(store.writing());
        const QString written = expected;
        for (std::size_t i = 1; i < edits.size(); ++i)
            type(edits[i]);
        EXPECT_EQ(store.note(note.id)->text, expected);
        gate->letThrough();
        ASSERT_TRUE(writeEnds());
        EXPECT_TRUE(textsOnDisk(f) == QStringList{written}) << "the write laid out a text typed into meanwhile";
        f.scheduler.advance(500ms);
        ASSERT_TRUE(writeEnds());
        EXPECT_TRUE(textsOnDisk(f) == QStringList{expected});
        EXPECT_EQ(store.note(note.id)->text, expected);
    }
    EXPECT_FALSE(store.dirty());
}

// The program's store reads its file on a thread of its own. Until the file is in,
// the store says so, writes nothing (a save, the longest wait and a reveal all wait),
// and a note made meanwhile (the import at start) stands in front of the file's notes,
// with which it is then saved.
TEST(NotesStore, TheFileIsReadOffTheMainThreadAndNothingIsWrittenBeforeIt) {
    NotesFixture f;
    f.writeFile(kOneNote);
    testing::HeldReadings held;
    NotesStore& store = f.startOpening(NotesStore::Threading::background);
    QSignalSpy loaded(&store, &NotesStore::loaded);
    EXPECT_TRUE(store.loading());
    EXPECT_TRUE(store.notes().isEmpty());
    EXPECT_TRUE(store.notice().isLoading());
    EXPECT_EQ(store.notice().text(), QStringLiteral("Loading your notes\u2026"));
    store.createNote(QStringLiteral("made while reading"));
    store.revealInFileManager();
    f.scheduler.advance(2500ms);
    EXPECT_EQ(f.fileBytes(), kOneNote);
    EXPECT_TRUE(f.revealed.isEmpty());
    EXPECT_TRUE(store.dirty());

    held.letGo();
    ASSERT_TRUE(waitUntil([&] { return !loaded.isEmpty(); })) << "the reading never ended";
    EXPECT_NE(held.reader(), std::this_thread::get_id());
    EXPECT_FALSE(store.loading());
    EXPECT_FALSE(store.notice().isLoading());
    EXPECT_TRUE(store.notice().text().isEmpty());
    ASSERT_EQ(store.notes().size(), 2);
    EXPECT_EQ(store.notes().first().text, QStringLiteral("made while reading"));
    // The reveal waited for the file, and saved first.
    EXPECT_EQ(f.revealed, f.path());
    EXPECT_EQ(textsOnDisk(f), (QStringList{"made while reading", "one"}));
    EXPECT_FALSE(store.dirty());
}

// A quit while the file is read waits for the reading only when there is something to
// save with it; without changes it writes nothing and does not wait.
TEST(NotesStore, AQuitDuringTheReadingWaitsForItOnlyWithChangesToSave) {
    {
        NotesFixture f;
        f.writeFile(kOneNote);
        testing::HeldReadings held;
        NotesStore& store = f.startOpening(NotesStore::Threading::background);
        store.saveAtQuit();
        EXPECT_TRUE(store.loading());
        EXPECT_EQ(f.fileBytes(), kOneNote);
        held.letGo();
        ASSERT_TRUE(waitUntil([&] { return !store.loading(); }));
    }
    NotesFixture f;
    f.writeFile(kOneNote);
    testing::HeldReadings held;
    NotesStore& store = f.startOpening(NotesStore::Threading::background);
    store.createNote(QStringLiteral("typed at start"));
    // Let go from another thread once the reading waits at the hold, while the quit
    // already waits for it.
    std::thread opener([&] {
        while (held.arrived() == 0)
            std::this_thread::yield();
        held.letGo();
    });
    store.saveAtQuit();
    opener.join();
    EXPECT_FALSE(store.loading());
    EXPECT_FALSE(store.dirty());
    EXPECT_EQ(textsOnDisk(f), (QStringList{"typed at start", "one"}));
}

// Another view of a note follows an edit by its part: each edit is told as the
// characters it replaced and the ones it put in, whichever way it was made.
TEST(NotesStore, EditsAreToldAsTheirPart) {
    NotesFixture f;
    NotesStore& store = f.open();
    const NotesItem note = store.createNote(QStringLiteral("hello \U0001F600 world"));
    struct Part {
        qsizetype position;
        QString removed;
        QString added;
    };
    QList<Part> parts;
    QObject::connect(
        &store, &NotesStore::textEdited,
        [&](const zand::Uuid&, qsizetype position, const QString& removed, const QString& added) {
            parts.append({position, removed, added});
        });
    struct Edit {
        const char* what;
        std::function<void()> act;
        qsizetype position;
        QString removed;
        QString added;
    };
    const Edit edits[] = {
        {"a part", [&] { store.editText(note.id, 6, 2, QStringLiteral("\U0001F601")); }, 6,
         QStringLiteral("\U0001F600"), QStringLiteral("\U0001F601")},
        // The whole new text: only what differs between the common start and end, and a
        // surrogate pair is not split even where its first half is the same.
        {"whole, in the middle", [&] { store.updateText(QStringLiteral("hello \U0001F602 world"), note.id); },
         6, QStringLiteral("\U0001F601"), QStringLiteral("\U0001F602")},
        {"whole, at the end", [&] { store.updateText(QStringLiteral("hello \U0001F602 world!"), note.id); },
         14, QString(), QStringLiteral("!")},
        {"whole, repeated letters",
         [&] { store.updateText(QStringLiteral("hello \U0001F602 wworld!"), note.id); }, 10, QString(),
         QStringLiteral("w")},
        {"whole, emptied", [&] { store.updateText(QString(), note.id); }, 0,
         QStringLiteral("hello \U0001F602 wworld!"), QString()},
    };
    for (const Edit& edit : edits) {
        parts.clear();
        edit.act();
        ASSERT_EQ(parts.size(), 1) << edit.what;
        EXPECT_EQ(parts.first().position, edit.position) << edit.what;
        EXPECT_EQ(parts.first().removed, edit.removed) << edit.what;
        EXPECT_EQ(parts.first().added, edit.added) << edit.what;
    }

    // A long paste's outcome laid out ahead: taken and told as its part while nothing
    // changed since its basis; refused, changing nothing, once anything did or when it
    // is not the edit's outcome.
    store.updateText(QStringLiteral("hello world"), note.id);
    const std::uint64_t basis = store.changes();
    parts.clear();
    ASSERT_TRUE(store.takeEditMadeAhead(note.id, basis, 5, 0, QStringLiteral(" big"),
                                        QStringLiteral("hello big world")));
    EXPECT_EQ(store.note(note.id)->text, QStringLiteral("hello big world"));
    ASSERT_EQ(parts.size(), 1);
    EXPECT_EQ(parts.first().position, 5);
    EXPECT_EQ(parts.first().added, QStringLiteral(" big"));
    EXPECT_FALSE(
        store.takeEditMadeAhead(note.id, basis, 0, 0, QStringLiteral("x"), QStringLiteral("xhello world")))
        << "an outcome laid out from an older text";
    store.editText(note.id, 0, 1, QStringLiteral("H"));
    parts.clear();
    EXPECT_FALSE(
        store.takeEditMadeAhead(note.id, store.changes(), 0, 0, QStringLiteral("x"), QStringLiteral("x")))
        << "an outcome of another length";
    EXPECT_FALSE(store.takeEditMadeAhead(zand::Uuid::random(), store.changes(), 0, 0, QStringLiteral("x"),
                                         QStringLiteral("x")));
    EXPECT_EQ(store.note(note.id)->text, QStringLiteral("Hello big world"));
    EXPECT_TRUE(parts.isEmpty());
}

TEST(NotesStore, WritesThePrettyObjectFormWithSortedKeysAndWholeSecondDates) {
    NotesFixture f;
    // A bare list, a lower-case id and a date read back in whole seconds.
    f.writeFile(
        R"([{"id":"5b0c3f0e-8d5b-4c47-9e45-1f6c4f7e2a10","text":"caf\u00e9 a/b\n\"q\"","createdAt":"2026-01-02T03:04:05Z","updatedAt":"2026-01-02T03:04:06Z","extra":true}])");
    NotesStore& store = f.open();
    ASSERT_EQ(store.notes().size(), 1);
    store.saveNow();
    const QByteArray expected = "{\n"
                                "  \"notes\" : [\n"
                                "    {\n"
                                "      \"createdAt\" : \"2026-01-02T03:04:05Z\",\n"
                                "      \"id\" : \"5B0C3F0E-8D5B-4C47-9E45-1F6C4F7E2A10\",\n"
                                "      \"text\" : \"caf\xC3\xA9 a\\/b\\n\\\"q\\\"\",\n"
                                "      \"updatedAt\" : \"2026-01-02T03:04:06Z\"\n"
                                "    }\n"
                                "  ],\n"
                                "  \"version\" : 1\n"
                                "}";
    EXPECT_EQ(f.fileBytes(), expected);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(f.path()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// The file is laid out by hand for speed; it must stay byte for byte the pretty
// writer's form of the same document, whatever the texts hold.
TEST(NotesStore, SavedBytesAreThePrettyWritersFormOfTheNotes) {
    NotesFixture f;
    NotesStore& store = f.open();
    for (const QString& text : {QStringLiteral("plain"), QStringLiteral("tab\there \u0001 ctrl \\ back"),
                                QStringLiteral("\U0001F600 emoji, caf\u00e9 and a/b \"q\""), QString(),
                                QStringLiteral("line\r\nnext\f\b")})
        store.createNote(text);
    store.saveNow();
    zand::json::Value list = zand::json::array();
    for (const NotesItem& note : store.notes())
        list.push_back(note.toJson());
    zand::json::Value document = zand::json::object();
    document["notes"] = std::move(list);
    document["version"] = 1;
    EXPECT_EQ(f.fileBytes().toStdString(), zand::json::writePretty(document));
}

// The texts are written straight from UTF-16; the bytes must be those of the UTF-8 writer
// given the text's toUtf8(), as the file was always written. Specials sit at every place
// of the 16-unit blocks the plain runs are narrowed in, and the long texts cross the
// encoder's 4 KB buffer with escapes and characters of every length.
TEST(NotesStore, TextsEncodeFromUtf16AsTheirUtf8FormDid) {
    const auto viaUtf8 = [](const QString& text) {
        const QByteArray utf8 = text.toUtf8();
        std::string out = "x";
        zand::json::appendString(out,
                                 std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
        return out;
    };
    const auto viaUtf16 = [](const QString& text) {
        std::string out = "x";
        zand::json::appendString(
            out, std::u16string_view(QStringView(text).utf16(), static_cast<std::size_t>(text.size())));
        return out;
    };
    const auto units = [](std::initializer_list<char16_t> list) {
        QString text;
        for (const char16_t u : list)
            text.append(QChar(u));
        return text;
    };
    QList<QString> texts = {
        QString(),
        QStringLiteral("plain"),
        QStringLiteral("\"quoted\" back\\slash a/b </script>"),
        QStringLiteral("\b\f\n\r\t \u0001\u001f\u007f"),
        QStringLiteral("caf\u00e9 \u0080 \u07ff \u0800 \u20ac \ufeff \ufffd \ufffe \uffff"),
        QStringLiteral("\U0001F600 \U00010000 \U0010FFFF"),
        // Units whose low byte is a special or whose high byte is one.
        units({0x0122, 0x012F, 0x015C, 0x0100, 0x00FF, 0x2022, 0x222F, 0x5C5C, 0x8000, 0x7FFF}),
        // Lone surrogates: high at the end, high before plain text, before another high,
        // low alone, a pair reversed.
        units({u'a', 0xD83D}),
        units({0xD83D, u'a', u'b'}),
        units({0xD83D, 0xD83D, 0xDE00, u'/'}),
        units({0xDE00, u'a'}),
        units({0xDE00, 0xD83D, u'"'}),
        units({0xDBFF}),
    };
    QString all;
    for (int u = 0; u < 0x80; ++u)
        all.append(QChar(u));
    texts.append(all);
    const QList<QString> specials = {
        QStringLiteral("\""),     QStringLiteral("\\"),         QStringLiteral("/"),
        QStringLiteral("\n"),     QStringLiteral("\u0000"),     QStringLiteral("\u00e9"),
        QStringLiteral("\u20ac"), QStringLiteral("\U0001F600"), units({0xD83D}),
        units({0xDE00}),          QStringLiteral("\u007f")};
    for (const QString& special : specials) {
        for (int at = 0; at <= 40; ++at) {
            QString text(48, QLatin1Char('p'));
            texts.append(text.insert(at, special));
        }
    }
    QString mixed;
    for (int i = 0; mixed.size() < 40'000; ++i)
        mixed +=
            specials[i % specials.size()] + QString(i % 37, QLatin1Char(static_cast<char>('a' + i % 26)));
    texts.append(mixed);
    texts.append(QString(20'000, QChar(0x20ac)));
    texts.append(QString(20'000, QLatin1Char('\n')));
    // Where the bytes part, and a little of each from there: a diff of long texts takes ages.
    const auto sameBytes = [&](const QString& text) -> ::testing::AssertionResult {
        const std::string fast = viaUtf16(text);
        const std::string old = viaUtf8(text);
        if (fast == old)
            return ::testing::AssertionSuccess();
        const auto at = static_cast<std::size_t>(
            std::mismatch(fast.begin(),
                          fast.begin() + static_cast<std::ptrdiff_t>(std::min(fast.size(), old.size())),
                          old.begin())
                .first -
            fast.begin());
        return ::testing::AssertionFailure()
               << "at byte " << at << " of a text of " << text.size() << " units: \"" << fast.substr(at, 24)
               << "\" instead of \"" << old.substr(at, 24) << "\"";
    };
    for (const QString& text : texts)
        EXPECT_TRUE(sameBytes(text)) << text.left(60).toStdString();
    // Every single unit between plain runs, in and after a block.
    for (int u = 0; u <= 0xFFFF; ++u)
        ASSERT_TRUE(sameBytes(QStringLiteral("abcdefghijklmno") + QChar(u) + QStringLiteral("pq")))
            << std::hex << u;
}

TEST(NotesStore, DeletingTheLastNoteWritesAnEmptyList) {
    NotesFixture f;
    f.writeFile(kOneNote);
    NotesStore& store = f.open();
    store.deleteNote(store.notes().first().id);
    f.scheduler.advance(500ms);
    EXPECT_EQ(f.fileBytes(), "{\n  \"notes\" : [],\n  \"version\" : 1\n}");
}

struct BadFile {
    const char* name;
    QByteArray bytes;
    bool loads;
    const char* logged; // part of the load line, for files that do not load
};

class NotesStoreFiles : public ::testing::TestWithParam<BadFile> {};

TEST_P(NotesStoreFiles, LoadOrKeepTheFileAside) {
    const BadFile& c = GetParam();
    NotesFixture f;
    f.writeFile(c.bytes);
    LogCapture log;
    NotesStore& store = f.open();
    EXPECT_FALSE(store.dirty());
    if (c.loads) {
        EXPECT_EQ(store.notes().size(), 1);
        EXPECT_TRUE(LogCapture::lines().isEmpty());
        EXPECT_FALSE(QFileInfo::exists(f.backupPath()));
        return;
    }
    EXPECT_TRUE(store.notes().isEmpty());
    ASSERT_EQ(LogCapture::lines().size(), 1);
    EXPECT_TRUE(LogCapture::lines().first().startsWith(
        QStringLiteral("KyroZand Notes: load failed, keeping corrupt file aside: ")))
        << LogCapture::lines().first().toStdString();
    EXPECT_TRUE(LogCapture::lines().first().contains(QString::fromUtf8(c.logged)))
        << LogCapture::lines().first().toStdString();
    // The file itself is kept aside under the backup name, not copied.
    EXPECT_FALSE(QFileInfo::exists(f.path()));
    EXPECT_EQ(QFileInfo(f.backupPath()).size(), c.bytes.size());
    if (c.bytes.size() < 1024) {
        EXPECT_EQ(NotesFixture::readAll(f.backupPath()), c.bytes);
    }
    // The next save writes the object form in its place.
    store.createNote(QStringLiteral("new"));
    f.scheduler.advance(500ms);
    EXPECT_TRUE(f.fileBytes().contains("\"version\" : 1"));
    EXPECT_EQ(QFileInfo(f.backupPath()).size(), c.bytes.size());
}

QByteArray withNote(const char* note) {
    return QByteArray(R"({"notes":[)") + note + R"(],"version":1})";
}

INSTANTIATE_TEST_SUITE_P(
    Table, NotesStoreFiles,
    ::testing::Values(
        BadFile{"empty", "", false, "data"}, BadFile{"invalidJson", "{\"notes\": [", false, "data"},
        BadFile{"versionMissing", R"({"notes":[]})", false, "the key \u201Cversion\u201D is missing"},
        BadFile{"versionText", R"({"notes":[],"version":"1"})", false,
                "expected a whole number, found a text. (at version)"},
        // An object that fails is told by its own fault, field and value, never as a
        // list that was not found.
        BadFile{"versionTooLarge", R"({"notes":[],"version":1e308})", false,
                "fit its field: 1e+308. (at version)"},
        BadFile{"yearPastTheLastDate",
                QByteArray(kOneNote).replace("2026-01-02T03:04:05Z", "+275760-09-13T00:00:01Z"), false,
                "\u201C+275760-09-13T00:00:01Z\u201D is not a date in the form 2001-01-01T00:00:00Z (at "
                "notes.0."},
        BadFile{"yearBeforeTheFirstDate",
                QByteArray(kOneNote).replace("2026-01-02T03:04:05Z", "-271821-04-19T23:59:59Z"), false,
                "\u201C-271821-04-19T23:59:59Z\u201D is not a date in the form 2001-01-01T00:00:00Z (at "
                "notes.0."},
        BadFile{
            "month13", QByteArray(kOneNote).replace("2026-01-02T03:04:05Z", "2026-13-02T03:04:05Z"), false,
            "\u201C2026-13-02T03:04:05Z\u201D is not a date in the form 2001-01-01T00:00:00Z (at notes.0."},
        BadFile{"version2", QByteArray(kOneNote).replace("\"version\":1", "\"version\":2"), true, ""},
        BadFile{
            "bareArray",
            R"([{"createdAt":"2026-01-02T03:04:05Z","id":"5B0C3F0E-8D5B-4C47-9E45-1F6C4F7E2A10","text":"a","updatedAt":"2026-01-02T03:04:05Z"}])",
            true, ""},
        BadFile{
            "fractionalDateInBareArray",
            R"([{"createdAt":"2026-01-02T03:04:05.5Z","id":"5B0C3F0E-8D5B-4C47-9E45-1F6C4F7E2A10","text":"a","updatedAt":"2026-01-02T03:04:05Z"}])",
            false, "2026-01-02T03:04:05.5Z"},
        BadFile{
            "lowerCaseId",
            withNote(
                R"({"createdAt":"2026-01-02T03:04:05Z","id":"5b0c3f0e-8d5b-4c47-9e45-1f6c4f7e2a10","text":"a","updatedAt":"2026-01-02T03:04:05Z"})"),
            true, ""},
        BadFile{
            "notAnId",
            R"([{"createdAt":"2026-01-02T03:04:05Z","id":"5B0C3F0E","text":"a","updatedAt":"2026-01-02T03:04:05Z"}])",
            false, "is not a valid UUID"},
        BadFile{
            "missingText",
            R"([{"createdAt":"2026-01-02T03:04:05Z","id":"5B0C3F0E-8D5B-4C47-9E45-1F6C4F7E2A10","updatedAt":"2026-01-02T03:04:05Z"}])",
            false, "\u201Ctext\u201D is missing"},
        BadFile{
            "extraKeys",
            withNote(
                R"({"createdAt":"2026-01-02T03:04:05Z","id":"5B0C3F0E-8D5B-4C47-9E45-1F6C4F7E2A10","text":"a","updatedAt":"2026-01-02T03:04:05Z","pinned":true})")
                .replace("\"version\":1", "\"version\":1,\"theme\":\"dark\""),
            true, ""},
        BadFile{"tooLarge", QByteArray(NotesStore::kFileSizeLimit + 1, ' '), false, "larger than 64 MiB"}),
    [](const ::testing::TestParamInfo<BadFile>& info) { return std::string(info.param.name); });

TEST(NotesStore, NoSaveReplacesAnUnreadableFileBeforeItsBackupExists) {
    NotesFixture f;
    f.writeFile("not json");
    // A folder where the backup should go: the copy cannot be renamed onto it, even
    // for root.
    ASSERT_TRUE(QDir().mkpath(f.backupPath()));
    LogCapture log;
    NotesStore& store = f.open();
    store.createNote(QStringLiteral("kept in memory"));
    f.scheduler.advance(500ms);
    EXPECT_EQ(f.fileBytes(), "not json");
    EXPECT_TRUE(store.dirty());
    EXPECT_EQ(store.notes().size(), 1);
    ASSERT_FALSE(LogCapture::lines().isEmpty());
    EXPECT_TRUE(LogCapture::lines().last().startsWith(QStringLiteral("KyroZand Notes: save failed: ")))
        << LogCapture::lines().last().toStdString();
    // No stray temporary copy is left beside it.
    EXPECT_EQ(QDir(f.folder()).entryList(QDir::Files | QDir::Hidden).size(), 1);

    // Once the backup can be made, the next save makes it first.
    ASSERT_TRUE(QDir(f.backupPath()).removeRecursively());
    store.saveNow();
    EXPECT_FALSE(store.dirty());
    EXPECT_EQ(NotesFixture::readAll(f.backupPath()), "not json");
    EXPECT_TRUE(f.fileBytes().contains("kept in memory"));
}

// A damaged file is kept once, however often the program starts: the user's own file
// (its very inode) becomes the backup, nothing is copied, and a later start with the same
// damaged bytes back in place keeps no second copy of them. Different damage still
// keeps both.
TEST(NotesStore, ADamagedFileIsKeptOnceAcrossStarts) {
    NotesFixture f;
    const QByteArray damaged = QByteArray("{\"notes\": [") + QByteArray(200 * 1024, 'x');
    f.writeFile(damaged);
    const auto inode = [](const QString& path) {
        struct stat st {};
        return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : ino_t(0);
    };
    const ino_t original = inode(f.path());
    const auto entries = [&] {
        return QDir(f.folder()).entryList(QDir::Files | QDir::Hidden | QDir::System);
    };
    LogCapture log;

    f.open();
    EXPECT_EQ(inode(f.backupPath()), original);
    EXPECT_EQ(entries(), QStringList{QStringLiteral("notes.json.corrupt")});
    // A second start finds nothing damaged and keeps nothing more.
    f.open();
    EXPECT_EQ(entries(), QStringList{QStringLiteral("notes.json.corrupt")});
    EXPECT_EQ(NotesFixture::readAll(f.backupPath()), damaged);

    // The same damaged bytes back in place (restored by hand): still one copy.
    f.writeFile(damaged);
    f.open();
    EXPECT_EQ(entries(), QStringList{QStringLiteral("notes.json.corrupt")});
    EXPECT_EQ(NotesFixture::readAll(f.backupPath()), damaged);

    // Other damage: the earlier copy keeps a name of its own.
    f.writeFile("not json");
    f.open();
    const QStringList kept = entries();
    ASSERT_EQ(kept.size(), 2) << kept.join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(NotesFixture::readAll(f.backupPath()), "not json");
    for (const QString& name : kept)
        if (name != QStringLiteral("notes.json.corrupt")) {
            EXPECT_TRUE(name.startsWith(QStringLiteral("notes.json.corrupt-"))) << name.toStdString();
            EXPECT_EQ(NotesFixture::readAll(QDir(f.folder()).filePath(name)), damaged);
        }
}

TEST(NotesStore, AFifoInPlaceOfTheFileHangsNeitherTheLoadNorTheBackup) {
    NotesFixture f;
    QDir().mkpath(f.folder());
    ASSERT_EQ(::mkfifo(QFile::encodeName(f.path()).constData(), 0600), 0);
    LogCapture log;
    NotesStore& store = f.open();
    EXPECT_TRUE(store.notes().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(f.backupPath()));
    store.createNote(QStringLiteral("x"));
    store.saveNow();
    EXPECT_TRUE(store.dirty());
    struct stat st {};
    ASSERT_EQ(::lstat(QFile::encodeName(f.path()).constData(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST(NotesStore, OperationsOnUnknownIdsOrTheSameTextChangeNothing) {
    NotesFixture f;
    f.writeFile(kOneNote);
    NotesStore& store = f.open();
    const NotesItem before = store.notes().first();
    int changes = 0;
    QObject::connect(&store, &NotesStore::notesChanged, [&] { ++changes; });
    f.now = zand::Date{before.updatedAt.secondsSinceReference + 100};
    store.updateText(QStringLiteral("one"), before.id);
    const zand::Uuid unknown = zand::Uuid::random();
    store.updateText(QStringLiteral("x"), unknown);
    store.deleteNote(unknown);
    EXPECT_FALSE(store.duplicateNote(unknown));
    EXPECT_EQ(changes, 0);
    EXPECT_FALSE(store.dirty());
    EXPECT_EQ(f.scheduler.pending(), 0);
    EXPECT_EQ(store.notes().first(), before);

    store.updateText(QStringLiteral("two"), before.id);
    EXPECT_EQ(store.notes().first().updatedAt, f.now);
    EXPECT_EQ(store.notes().first().createdAt, before.createdAt);
    const auto copy = store.duplicateNote(before.id);
    ASSERT_TRUE(copy);
    EXPECT_EQ(store.notes().size(), 2);
    EXPECT_EQ(store.notes().first(), *copy);
    EXPECT_NE(copy->id, before.id);
    EXPECT_EQ(copy->text, QStringLiteral("two"));
    EXPECT_EQ(copy->createdAt, f.now);
}

TEST(NotesStore, DuplicateIdsLoadAsStored) {
    NotesFixture f;
    const char* note =
        R"({"createdAt":"2026-01-02T03:04:05Z","id":"5B0C3F0E-8D5B-4C47-9E45-1F6C4F7E2A10","text":"a","updatedAt":"2026-01-02T03:04:05Z"})";
    f.writeFile(QByteArray("[") + note + "," + QByteArray(note).replace("\"a\"", "\"b\"") + "]");
    NotesStore& store = f.open();
    ASSERT_EQ(store.notes().size(), 2);
    EXPECT_EQ(store.note(store.notes().first().id)->text, QStringLiteral("a"));
}

TEST(NotesStore, RevealWritesAFileFirstWhenThereIsNoneOrChangesWait) {
    NotesFixture f;
    NotesStore& store = f.open();
    store.revealInFileManager();
    EXPECT_EQ(f.revealed, f.path());
    EXPECT_TRUE(f.fileBytes().contains("\"notes\" : []"));
    store.createNote(QStringLiteral("waiting"));
    store.revealInFileManager();
    EXPECT_TRUE(f.fileBytes().contains("waiting"));
    EXPECT_FALSE(store.dirty());
}

TEST(NotesItem, PreviewIsTheFirstLineWithMoreThanBlanks) {
    const struct {
        QString text;
        QString preview;
    } cases[] = {
        {QString(), QStringLiteral("New Note")},
        {QStringLiteral("  \n\n"), QStringLiteral("New Note")},
        {QStringLiteral("\n   \n\t\n  Shopping  \nmilk"), QStringLiteral("Shopping")},
        {QStringLiteral("\u00A0\u2003title\u3000"), QStringLiteral("title")},
        {QStringLiteral("\r\nnext"), QStringLiteral("\r")},
        {QStringLiteral("one\ntwo"), QStringLiteral("one")},
    };
    for (const auto& c : cases)
        EXPECT_EQ((NotesItem{{}, c.text, {}, {}}).firstLinePreview(), c.preview) << c.text.toStdString();
    // Taken to a length: the title's start, trimmed at the cut as at a line's end.
    const NotesItem longLine{{}, QStringLiteral("\n  ") + QString(100000, QLatin1Char('H')), {}, {}};
    EXPECT_EQ(longLine.firstLinePreview(10), QString(10, QLatin1Char('H')));
    EXPECT_EQ((NotesItem{{}, QStringLiteral(" ab  cd\nef"), {}, {}}).firstLinePreview(4), QStringLiteral("ab"));
    EXPECT_EQ((NotesItem{{}, QStringLiteral(" ab\ncd"), {}, {}}).firstLinePreview(40), QStringLiteral("ab"));
}

// A count kept edit by edit from the part around each edit always equals a count of the
// whole text, whatever joins across the edit: CR LF, accents, skin tones, joined emoji,
// flags (pairs of regional indicators), Hangul, and runs without any ASCII.
TEST(NotesCharacterCount, ACountKeptByTheEditedPartEqualsTheWholeCount) {
    const QStringList pieces = {QStringLiteral("a"),
                                QStringLiteral(" "),
                                QStringLiteral("\n"),
                                QStringLiteral("\r"),
                                QStringLiteral("\r\n"),
                                QStringLiteral("\u0301"),
                                QStringLiteral("e\u0301"),
                                QStringLiteral("\U0001F44D"),
                                QStringLiteral("\U0001F3FD"),
                                QStringLiteral("\u200D"),
                                QStringLiteral("\U0001F469"),
                                QStringLiteral("\U0001F1E9"),
                                QStringLiteral("\U0001F1EA"),
                                QStringLiteral("\u1100"),
                                QStringLiteral("\u1161"),
                                QStringLiteral("\u672b"),
                                QStringLiteral("\u0915\u094D"),
                                QStringLiteral("\t")};
    std::uint32_t seed = 12345;
    const auto next = [&](std::uint32_t below) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % below;
    };
    const auto piece = [&] {
        QString text;
        for (std::uint32_t n = next(4); n > 0; --n)
            text += pieces[static_cast<qsizetype>(next(static_cast<std::uint32_t>(pieces.size())))];
        return text;
    };
    QString text;
    for (int i = 0; i < 60; ++i)
        text += piece();
    qint64 count = notesCharacterCount::whole(text);
    for (int edit = 0; edit < 3000; ++edit) {
        // Whole pieces only: an edit never splits a surrogate pair, as the editor's never do.
        qsizetype position = next(static_cast<std::uint32_t>(text.size() + 1));
        while (position > 0 && position < text.size() && text[position].isLowSurrogate())
            --position;
        qsizetype removed =
            next(std::min<std::uint32_t>(6, static_cast<std::uint32_t>(text.size() - position + 1)));
        while (position + removed < text.size() && text[position + removed].isLowSurrogate())
            ++removed;
        const QString added = piece();
        const notesCharacterCount::Span span = notesCharacterCount::around(text, position, removed);
        const qint64 before =
            notesCharacterCount::whole(QStringView(text).sliced(span.start, span.end - span.start));
        text.replace(position, removed, added);
        const qsizetype end = span.end - removed + added.size();
        count += notesCharacterCount::whole(QStringView(text).sliced(span.start, end - span.start)) - before;
        ASSERT_EQ(count, notesCharacterCount::whole(text)) << "edit " << edit;
    }
    // A long note counted a part at a time: the parts add up to the whole, and a long
    // line of letters is cut into parts too.
    const QString line = QString(QStringLiteral("\u0434\u043e\u043c \u672b\u672b")).repeated(2000);
    for (const QString* each : {static_cast<const QString*>(&text), &line}) {
        const QString& counted = *each;
        for (const qsizetype part : {1, 7, 64}) {
            qint64 parts = 0;
            qsizetype partsMade = 0;
            for (qsizetype from = 0; from < counted.size(); ++partsMade) {
                const qsizetype end = notesCharacterCount::partEnd(counted, from, part);
                ASSERT_GT(end, from);
                parts += notesCharacterCount::whole(QStringView(counted).sliced(from, end - from));
                from = end;
            }
            EXPECT_EQ(parts, notesCharacterCount::whole(counted)) << "parts of " << part;
            if (each == &line) {
                EXPECT_GT(partsMade, counted.size() / (part * 2)) << "parts of " << part;
            }
        }
    }
}

TEST(NotesSortOrder, OrdersAreStableAndUnknownTextsSortByEdit) {
    const NotesItem apple = item(QStringLiteral("apple"), 1, 5);
    const NotesItem b = item(QStringLiteral("b"), 3, 5);
    const NotesItem Apple = item(QStringLiteral("\nApple"), 2, 9);
    const QList<NotesItem> stored = {b, apple, Apple};
    using notesSortOrder::sorted;
    EXPECT_EQ(sorted(stored, NotesSortOrder::alphabetical), (QList<NotesItem>{apple, Apple, b}));
    EXPECT_EQ(sorted({Apple, apple, b}, NotesSortOrder::alphabetical), (QList<NotesItem>{Apple, apple, b}));
    EXPECT_EQ(sorted(stored, NotesSortOrder::recentlyEdited), (QList<NotesItem>{Apple, b, apple}));
    EXPECT_EQ(sorted(stored, NotesSortOrder::recentlyCreated), (QList<NotesItem>{b, Apple, apple}));
    EXPECT_EQ(notesSortOrder::fromStored(QStringLiteral("byColour")), NotesSortOrder::recentlyEdited);
    EXPECT_FALSE(notesSortOrder::fromRawValue(QStringLiteral("Alphabetical")));
    EXPECT_EQ(notesSortOrder::label(NotesSortOrder::alphabetical), QStringLiteral("Title (A\u2013Z)"));
}

TEST(NotesRelativeDate, UnderAMinuteOrInTheFutureIsJustNow) {
    const zand::Date now{1000000};
    const auto ago = [&](double seconds) {
        return NotesRelativeDate::string(zand::Date{now.secondsSinceReference - seconds}, now);
    };
    // The program's own words in every region.
    const QString present = QStringLiteral("just now");
    EXPECT_EQ(ago(59), present);
    EXPECT_EQ(ago(-3600), present);
    const QString minute = ago(60);
    EXPECT_NE(minute, present);
    EXPECT_TRUE(minute.contains(QLatin1Char('1'))) << minute.toStdString();
    EXPECT_TRUE(ago(2 * 3600 + 59 * 60).contains(QLatin1Char('2')));
    // Larger units take over at their whole lengths.
    EXPECT_NE(ago(7 * 86400), ago(6 * 86400 + 86399));
}

} // namespace
} // namespace kyrozand
