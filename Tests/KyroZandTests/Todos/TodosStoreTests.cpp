#include "Todos/TodosTestSupport.h"

#include <QFileInfo>

#include <functional>
#include <thread>

#include <QSignalSpy>

#include <sys/stat.h>
#include <unistd.h>

#include "Features/Todos/TodosDocument.h"
#include "Shell/ShellTestSupport.h"
#include "Support/FileNotice.h"
#include "Support/HeldReadings.h"
#include "Support/LogCapture.h"

using namespace kyrozand;
using namespace kyrozand::test;

namespace {

constexpr const char* kA = "AAAAAAAA-0000-4000-8000-000000000001";
constexpr const char* kB = "BBBBBBBB-0000-4000-8000-000000000002";
constexpr const char* kC = "CCCCCCCC-0000-4000-8000-000000000003";
constexpr const char* kMissing = "DDDDDDDD-0000-4000-8000-000000000004";

QStringList titles(const std::vector<TodoItem>& items) {
    QStringList out;
    for (const TodoItem& item : items)
        out << item.title;
    return out;
}

} // namespace

class TodosStoreTest : public TodosFixture {};

// Each operation: what it does to the lists and whether it wrote the file.
TEST_F(TodosStoreTest, OperationsChangeTheListsAndSaveOnlyWhenTheyShould) {
    struct Case {
        const char* name;
        std::function<void(TodosStore&)> operation;
        QStringList active;
        QStringList archived;
        bool writes;
    };
    const std::vector<Case> cases = {
        {"add trims",
         [](TodosStore& s) { s.add(QStringLiteral("  buy milk \n")); },
         {"a", "b", "buy milk"},
         {"c"},
         true},
        {"add keeps inner blanks",
         [](TodosStore& s) { s.add(QStringLiteral("\tbuy  oat milk\r\n")); },
         {"a", "b", "buy  oat milk"},
         {"c"},
         true},
        {"add blank", [](TodosStore& s) { s.add(QStringLiteral(" \n\t \u2028")); }, {"a", "b"}, {"c"}, false},
        {"toggleDone", [](TodosStore& s) { s.toggleDone(id(kA)); }, {"a", "b"}, {"c"}, true},
        {"toggleDone missing", [](TodosStore& s) { s.toggleDone(id(kMissing)); }, {"a", "b"}, {"c"}, false},
        {"toggleFavorite", [](TodosStore& s) { s.toggleFavorite(id(kB)); }, {"a", "b"}, {"c"}, true},
        {"toggleFavorite missing", [](TodosStore& s) { s.toggleFavorite(id(kC)); }, {"a", "b"}, {"c"}, false},
        {"delete", [](TodosStore& s) { s.remove(id(kA)); }, {"b"}, {"c"}, true},
        {"delete missing", [](TodosStore& s) { s.remove(id(kMissing)); }, {"a", "b"}, {"c"}, true},
        {"restore", [](TodosStore& s) { s.restore(id(kC)); }, {"a", "b", "c"}, {}, true},
        {"restore missing", [](TodosStore& s) { s.restore(id(kA)); }, {"a", "b"}, {"c"}, false},
        {"deleteArchived", [](TodosStore& s) { s.deleteArchived(id(kC)); }, {"a", "b"}, {}, true},
        {"deleteArchived missing", [](TodosStore& s) { s.deleteArchived(id(kA)); }, {"a", "b"}, {"c"}, true},
        {"clearArchive", [](TodosStore& s) { s.clearArchive(); }, {"a", "b"}, {}, true},
        {"sweep with nothing due", [](TodosStore& s) { s.archiveSweep(noon()); }, {"a", "b"}, {"c"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TodosStore& store =
            storeWith({makeItem(kA, "a"), makeItem(kB, "b")},
                      {makeItem(kC, "c", true, true, hoursBefore(noon(), 50), hoursBefore(noon(), 30))});
        ASSERT_TRUE(QFile::remove(file()));
        int published = 0;
        QObject::connect(&store, &TodosStore::changed, [&] { ++published; });
        c.operation(store);
        EXPECT_EQ(titles(store.todos()), c.active);
        EXPECT_EQ(titles(store.archived()), c.archived);
        EXPECT_EQ(QFile::exists(file()), c.writes);
        EXPECT_EQ(published > 0, c.writes);
    }
}

// Due to-dos among others: only they move, in their order, and the rest keep theirs.
TEST_F(TodosStoreTest, ASweepMovesOnlyTheDueToDosAndKeepsTheOrderOfBoth) {
    const zand::Date long_ago = hoursBefore(noon(), 50);
    TodosStore& store = storeWith(
        {makeItem("00000000-0000-4000-8000-000000000011", "a"),
         makeItem("00000000-0000-4000-8000-000000000012", "due 1", true, false, long_ago, long_ago),
         makeItem("00000000-0000-4000-8000-000000000013", "done lately", true, false, long_ago,
                  hoursBefore(noon(), 1)),
         makeItem("00000000-0000-4000-8000-000000000014", "due 2", true, true, long_ago, long_ago),
         makeItem("00000000-0000-4000-8000-000000000015", "e")},
        {makeItem(kC, "c", true, true, long_ago, long_ago)});
    store.archiveSweep(noon());
    EXPECT_EQ(titles(store.todos()), QStringList({"a", "done lately", "e"}));
    EXPECT_EQ(titles(store.archived()), QStringList({"c", "due 1", "due 2"}));
}

TEST_F(TodosStoreTest, ItemsKeepTheirFieldsThroughEachOperation) {
    TodosStore& store =
        storeWith({makeItem(kA, "a", false, true, hoursBefore(noon(), 2))},
                  {makeItem(kC, "c", true, true, hoursBefore(noon(), 50), hoursBefore(noon(), 30))});
    now_ = hoursBefore(noon(), -1);
    store.toggleDone(id(kA));
    EXPECT_TRUE(store.todos()[0].done);
    EXPECT_EQ(store.todos()[0].completedAt, now_);
    store.toggleDone(id(kA));
    EXPECT_FALSE(store.todos()[0].done);
    EXPECT_FALSE(store.todos()[0].completedAt);
    EXPECT_EQ(store.todos()[0].createdAt, hoursBefore(noon(), 2));

    // A restored item is open again, at the end, with its old creation date and star.
    store.restore(id(kC));
    const TodoItem& restored = store.todos().back();
    EXPECT_FALSE(restored.done);
    EXPECT_FALSE(restored.completedAt);
    EXPECT_TRUE(restored.favorite);
    EXPECT_EQ(restored.createdAt, hoursBefore(noon(), 50));

    store.add(QStringLiteral("new"));
    const TodoItem& added = store.todos().back();
    EXPECT_EQ(added.createdAt, now_);
    EXPECT_FALSE(added.done || added.favorite || added.completedAt);
    EXPECT_NE(added.id, id(kA));
}

// To-dos added (and completed) within one second are listed in the same order before
// and after a restart: the file keeps whole seconds, and so does the store. Added
// within one second, the one added later comes first, as newest first says.
TEST_F(TodosStoreTest, ToDosOfOneSecondKeepTheirOrderThroughASaveAndALoad) {
    const auto at = [](double seconds) { return zand::Date{noon().secondsSinceReference + seconds}; };
    TodosStore& store = makeStore();
    const struct {
        double second;
        const char* title;
    } adds[] = {{-1.5, "Task 1"}, {0.1, "Task 2"}, {0.4, "Task 3"}, {0.7, "Task 4"}, {0.95, "Task 5"}};
    for (const auto& add : adds) {
        now_ = at(add.second);
        store.add(QString::fromLatin1(add.title));
    }
    now_ = at(2.2);
    store.toggleDone(store.todos()[1].id);
    now_ = at(2.8);
    store.toggleDone(store.todos()[2].id);
    // Open before done, newest first; within one second the later in the list first.
    const QStringList shown = titles(store.sortedTodos());
    EXPECT_EQ(shown, QStringList({"Task 5", "Task 4", "Task 1", "Task 3", "Task 2"}));
    TodosStore& restarted = makeStore();
    EXPECT_EQ(titles(restarted.sortedTodos()), shown);

    // The archive: completed within one second, listed in the order of the archive.
    now_ = at(3.3);
    restarted.toggleDone(restarted.todos()[3].id);
    now_ = at(3.6);
    restarted.toggleDone(restarted.todos()[4].id);
    now_ = at(24 * 3600 + 10);
    restarted.archiveSweep(now_);
    const QStringList archived = titles(restarted.sortedArchived());
    EXPECT_EQ(archived, QStringList({"Task 4", "Task 5", "Task 2", "Task 3"}));
    EXPECT_EQ(titles(restarted.sortedTodos()), QStringList({"Task 1"}));
    EXPECT_EQ(titles(makeStore().sortedArchived()), archived);
}

// The sweep takes an item completed exactly the delay ago, not one a second younger.
TEST_F(TodosStoreTest, SweepBoundaryAndDelays) {
    struct Case {
        const char* name;
        std::function<void(UserDefaults&)> delay;
        QStringList archived;
    };
    const auto number = [](double h) {
        return [h](UserDefaults& d) { d.setNumber(TodosStore::kAutoArchiveHoursKey, h); };
    };
    const std::vector<Case> cases = {
        {"missing: 24 h",
         [](UserDefaults& d) { d.remove(TodosStore::kAutoArchiveHoursKey); },
         {"exactly", "long ago"}},
        {"text: 24 h",
         [](UserDefaults& d) { d.setText(TodosStore::kAutoArchiveHoursKey, QStringLiteral("1")); },
         {"exactly", "long ago"}},
        {"24", number(24), {"exactly", "long ago"}},
        {"1", number(1), {"exactly", "second later", "long ago"}},
        {"0: never", number(0), {}},
        {"-1: never", number(-1), {}},
        {"1e308: nothing is ever due", number(1e308), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Off while the store is made, so the sweep under test is the one below.
        defaults_->setNumber(TodosStore::kAutoArchiveHoursKey, 0);
        TodosStore& store = storeWith({
            makeItem(kA, "exactly", true, false, hoursBefore(noon(), 48), hoursBefore(noon(), 24)),
            makeItem(kB, "second later", true, false, hoursBefore(noon(), 48),
                     zand::Date{hoursBefore(noon(), 24).secondsSinceReference + 1}),
            makeItem(kC, "no completion date", true, false, hoursBefore(noon(), 480)),
            makeItem(kMissing, "long ago", true, false, hoursBefore(noon(), 480), hoursBefore(noon(), 400)),
            makeItem("EEEEEEEE-0000-4000-8000-000000000005", "open", false, false, hoursBefore(noon(), 480)),
        });
        c.delay(*defaults_);
        store.archiveSweep(noon());
        EXPECT_EQ(titles(store.archived()), c.archived);
        // Moved items are unchanged: still done, completion date kept.
        for (const TodoItem& item : store.archived())
            EXPECT_TRUE(item.done && item.completedAt);
        EXPECT_EQ(store.todos().size() + store.archived().size(), 5u);
    }
}

TEST_F(TodosStoreTest, CreationSweepsAndStartsACoarseMinuteTimer) {
    TodosStore& store =
        storeWith({makeItem(kA, "due", true, false, hoursBefore(noon(), 30), hoursBefore(noon(), 25)),
                   makeItem(kB, "open")});
    EXPECT_EQ(titles(store.archived()), QStringList{"due"});
    EXPECT_EQ(titles(store.todos()), QStringList{"open"});
    EXPECT_TRUE(readFile(file()).contains("\"archived\" : [\n    {"));
    EXPECT_TRUE(store.sweepTimer().isActive());
    EXPECT_EQ(store.sweepTimer().interval(), 60000);
    EXPECT_EQ(store.sweepTimer().timerType(), Qt::CoarseTimer);
}

// Duplicate ids: loaded as stored; delete takes every copy; the sweep moves only the
// due copy and keeps the open one.
// The program's store reads its file on a thread of its own. Until it is in, the store
// says so, writes nothing and sweeps nothing; a to-do added meanwhile follows the
// file's, and the first sweep and the save come once the file is in. A quit in that
// time waits for the reading only with something to save.
TEST_F(TodosStoreTest, TheFileIsReadOffTheMainThreadAndNothingIsWrittenBeforeIt) {
    zand::json::Value document = zand::json::object();
    document["active"] = zand::json::encode(std::vector<TodoItem>{
        makeItem(kA, "a"), makeItem(kB, "b", true, false, noon(), hoursBefore(noon(), 25))});
    document["archived"] = zand::json::encode(std::vector<TodoItem>{});
    writeFile(QByteArray::fromStdString(zand::json::writePretty(document)));
    const QByteArray onDisk = readFile(file());
    {
        kyrozand::testing::HeldReadings held;
        TodosStore& store = makeStore(TodosStore::Threading::background);
        QSignalSpy loaded(&store, &TodosStore::loaded);
        EXPECT_TRUE(store.loading());
        EXPECT_TRUE(store.notice().isLoading());
        EXPECT_EQ(store.notice().text(), QStringLiteral("Loading your to-dos\u2026"));
        store.add(QStringLiteral("added while reading"));
        store.archiveSweep(now_);
        EXPECT_EQ(titles(store.todos()), QStringList{"added while reading"});
        EXPECT_EQ(readFile(file()), onDisk);
        EXPECT_TRUE(store.dirty());

        held.letGo();
        ASSERT_TRUE(kyrozand::testing::waitUntil([&] { return !loaded.isEmpty(); }))
            << "the reading never ended";
        EXPECT_NE(held.reader(), std::this_thread::get_id());
        EXPECT_FALSE(store.notice().isLoading());
        EXPECT_TRUE(store.notice().text().isEmpty());
        // The file's to-dos first; the one done 25 hours ago was swept once they were in.
        EXPECT_EQ(titles(store.todos()), (QStringList{"a", "added while reading"}));
        EXPECT_EQ(titles(store.archived()), QStringList{"b"});
        // Saved on the store's writing thread: clean once that write has landed.
        EXPECT_TRUE(kyrozand::testing::waitUntil([&] { return !store.dirty(); })) << "the save never landed";
    }
    TodosStore reread(file(), *defaults_, [this] { return now_; });
    EXPECT_EQ(titles(reread.todos()), (QStringList{"a", "added while reading"}));

    // A quit without changes neither waits nor writes; with a change it waits and saves.
    const QByteArray saved = readFile(file());
    {
        kyrozand::testing::HeldReadings held;
        TodosStore& store = makeStore(TodosStore::Threading::background);
        store.saveAtQuit();
        EXPECT_TRUE(store.loading());
        held.letGo();
        ASSERT_TRUE(kyrozand::testing::waitUntil([&] { return !store.loading(); }));
        EXPECT_EQ(readFile(file()), saved);
    }
    kyrozand::testing::HeldReadings held;
    TodosStore& store = makeStore(TodosStore::Threading::background);
    store.add(QStringLiteral("added at quit"));
    std::thread opener([&] {
        while (held.arrived() == 0)
            std::this_thread::yield();
        held.letGo();
    });
    store.saveAtQuit();
    opener.join();
    EXPECT_FALSE(store.loading());
    EXPECT_FALSE(store.dirty());
    TodosStore after(file(), *defaults_, [this] { return now_; });
    EXPECT_EQ(titles(after.todos()), (QStringList{"a", "added while reading", "added at quit"}));
}

TEST_F(TodosStoreTest, RepeatedIdsLoadAsStored) {
    TodosStore& store = storeWith({makeItem(kA, "first"), makeItem(kA, "second"), makeItem(kB, "other")});
    EXPECT_EQ(titles(store.todos()), QStringList({"first", "second", "other"}));
    store.toggleDone(id(kA));
    EXPECT_TRUE(store.todos()[0].done);
    EXPECT_FALSE(store.todos()[1].done);
    now_ = hoursBefore(noon(), -30);
    store.archiveSweep(now_);
    EXPECT_EQ(titles(store.todos()), QStringList({"second", "other"}));
    EXPECT_EQ(titles(store.archived()), QStringList({"first"}));
    store.add(QStringLiteral("x"));
    store.restore(id(kA));
    store.remove(id(kA));
    EXPECT_EQ(titles(store.todos()), QStringList({"other", "x"}));
}

TEST_F(TodosStoreTest, SortOrders) {
    const zand::Date t = noon();
    TodosStore& store = storeWith(
        {
            makeItem(kA, "old open", false, false, hoursBefore(t, 3)),
            makeItem(kB, "new done", true, false, hoursBefore(t, 1), hoursBefore(t, 0.5)),
            makeItem(kC, "old favourite done", true, true, hoursBefore(t, 5), hoursBefore(t, 0.5)),
            makeItem(kMissing, "new open", false, false, hoursBefore(t, 1)),
            makeItem("EEEEEEEE-0000-4000-8000-000000000005", "same second", false, false, hoursBefore(t, 1)),
            makeItem("FFFFFFFF-0000-4000-8000-000000000006", "favourite", false, true, hoursBefore(t, 9)),
        },
        {
            makeItem(kA, "completed first", true, false, hoursBefore(t, 90), hoursBefore(t, 80)),
            makeItem(kB, "no date, created late", true, false, hoursBefore(t, 30)),
            makeItem(kC, "completed last", true, false, hoursBefore(t, 90), hoursBefore(t, 40)),
            makeItem(kMissing, "completed last too", true, false, hoursBefore(t, 90), hoursBefore(t, 40)),
        });
    EXPECT_EQ(titles(store.sortedTodos()), QStringList({"favourite", "old favourite done", "same second",
                                                        "new open", "old open", "new done"}));
    EXPECT_EQ(titles(store.sortedArchived()), QStringList({"no date, created late", "completed last",
                                                           "completed last too", "completed first"}));
    // The lists themselves keep their order.
    EXPECT_EQ(store.todos()[0].title, QStringLiteral("old open"));
    EXPECT_EQ(store.openCount(), 4);
    EXPECT_EQ(store.doneCount(), 2);
}

TEST_F(TodosStoreTest, WritesGoldenBytes) {
    TodosStore& store = makeStore();
    EXPECT_FALSE(QFile::exists(file()));
    now_ = zand::Date{*zand::Date::fromIso8601("2026-01-02T03:04:05Z")};
    now_.secondsSinceReference += 0.75; // fractions are dropped in the file
    store.add(QStringLiteral("Buy \"oat\" milk / bread — ü"));
    store.add(QStringLiteral("done"));
    now_.secondsSinceReference += 60;
    store.toggleDone(store.todos()[1].id);
    store.toggleFavorite(store.todos()[0].id);
    const QString first = QString::fromStdString(store.todos()[0].id.text());
    const QString second = QString::fromStdString(store.todos()[1].id.text());
    const QString expected = QStringLiteral(R"({
  "active" : [
    {
      "createdAt" : "2026-01-02T03:04:05Z",
      "done" : false,
      "favorite" : true,
      "id" : "%1",
      "title" : "Buy \"oat\" milk \/ bread — ü"
    },
    {
      "completedAt" : "2026-01-02T03:05:05Z",
      "createdAt" : "2026-01-02T03:04:05Z",
      "done" : true,
      "favorite" : false,
      "id" : "%2",
      "title" : "done"
    }
  ],
  "archived" : []
})")
                                 .arg(first, second);
    EXPECT_EQ(QString::fromUtf8(readFile(file())), expected);
    EXPECT_EQ(first, first.toUpper());
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(file()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}

// Files as they may be found, with what the store makes of them and what it logs.
TEST_F(TodosStoreTest, BadInputTable) {
    const QByteArray item =
        R"({"id":"AAAAAAAA-0000-4000-8000-000000000001","title":"t","done":false,"favorite":false,"createdAt":"2026-01-01T00:00:00Z")";
    struct Case {
        const char* name;
        QByteArray bytes;
        bool loads;
        const char* logged; // the start of the log line, or nothing
    };
    const std::vector<Case> cases = {
        {"valid", R"({"active":[)" + item + R"(}],"archived":[]})", true, nullptr},
        {"no archived", R"({"active":[)" + item + "}]}", false,
         "KyroZand Todos: failed to decode todos.json (The data couldn’t be read because the key “archived” "
         "is missing."},
        {"completedAt null", R"({"active":[)" + item + R"(,"completedAt":null}],"archived":[]})", true,
         nullptr},
        {"done 1",
         R"({"active":[{"id":"AAAAAAAA-0000-4000-8000-000000000001","title":"t","done":1,"favorite":false,"createdAt":"2026-01-01T00:00:00Z"}],"archived":[]})",
         false, "KyroZand Todos: failed to decode todos.json ("},
        {"lower-case UUID",
         R"({"active":[{"id":"aaaaaaaa-0000-4000-8000-000000000001","title":"t","done":false,"favorite":false,"createdAt":"2026-01-01T00:00:00Z"}],"archived":[]})",
         true, nullptr},
        {"fractional date",
         R"({"active":[{"id":"AAAAAAAA-0000-4000-8000-000000000001","title":"t","done":false,"favorite":false,"createdAt":"2026-01-01T00:00:00.5Z"}],"archived":[]})",
         false, "KyroZand Todos: failed to decode todos.json ("},
        {"extra keys", R"({"version":3,"active":[)" + item + R"(,"note":"x"}],"archived":[]})", true,
         nullptr},
        {"not JSON", "{\"active\":", false, "KyroZand Todos: failed to decode todos.json ("},
        // The lists are taken a to-do at a time: a bad one later in the file leaves none
        // of those before it, and the lists may come in any order.
        {"second to-do bad",
         R"({"active":[)" + item +
             R"(},{"id":"AAAAAAAA-0000-4000-8000-000000000002","title":"t","done":false,"favorite":false}],"archived":[]})",
         false, "KyroZand Todos: failed to decode todos.json (The data couldn’t be read because the key “createdAt” is missing."},
        {"lists in another order", R"({"archived":[],"active":[)" + item + "}]}", true, nullptr},
        {"active not a list", R"({"active":{},"archived":[]})", false,
         "KyroZand Todos: failed to decode todos.json ("},
        {"oversized", QByteArray(TodosStore::kFileSizeLimit + 1, ' '), false,
         "KyroZand Todos: failed to decode todos.json ("},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(backup());
        writeFile(c.bytes);
        LogCapture log;
        TodosStore& store = makeStore();
        EXPECT_EQ(store.todos().size(), c.loads ? 1u : 0u);
        if (c.loads) {
            EXPECT_TRUE(log.lines().isEmpty()) << log.lines().join('\n').toStdString();
            EXPECT_EQ(store.todos()[0].id, id(kA));
            EXPECT_FALSE(store.todos()[0].completedAt);
            EXPECT_FALSE(QFile::exists(backup()));
        } else {
            ASSERT_EQ(log.lines().size(), 1);
            EXPECT_TRUE(log.lines()[0].startsWith(QString::fromUtf8(c.logged)))
                << log.lines()[0].toStdString();
            EXPECT_TRUE(log.lines()[0].endsWith(QStringLiteral("; backing it up and starting fresh")));
            // Moved aside whole, and the first change writes a fresh list.
            EXPECT_FALSE(QFile::exists(file()));
            EXPECT_EQ(QFileInfo(backup()).size(), c.bytes.size());
            store.add(QStringLiteral("fresh"));
            EXPECT_TRUE(readFile(file()).contains("fresh"));
        }
    }
}

// The backup of an earlier damage is kept under a name of its own; the newest takes
// the backup's name.
TEST_F(TodosStoreTest, AnOlderBackupIsKeptUnderANameOfItsOwn) {
    writeFile("{}");
    {
        QFile old(backup());
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("older backup");
    }
    makeStore();
    EXPECT_EQ(readFile(backup()), QByteArray("{}"));
    const QStringList earlier =
        QDir(folder()).entryList({QStringLiteral("todos.json.corrupt-*")}, QDir::Files | QDir::Hidden);
    ASSERT_EQ(earlier.size(), 1);
    EXPECT_EQ(readFile(QDir(folder()).filePath(earlier[0])), QByteArray("older backup"));
}

// A FIFO in place of the file: the read fails at once, and nothing replaces it.
TEST_F(TodosStoreTest, AFifoIsNeitherReadNorReplaced) {
    QDir().mkpath(folder());
    ASSERT_EQ(::mkfifo(QFile::encodeName(file()).constData(), 0600), 0);
    LogCapture log;
    TodosStore& store = makeStore();
    ASSERT_EQ(log.lines().size(), 1);
    EXPECT_EQ(log.lines()[0],
              QStringLiteral(
                  "KyroZand Todos: could not read todos.json (not a regular file); it is kept as it is"));
    store.add(QStringLiteral("kept in memory"));
    EXPECT_EQ(store.todos().size(), 1u);
    ASSERT_EQ(log.lines().size(), 2);
    EXPECT_TRUE(log.lines()[1].startsWith(QStringLiteral("KyroZand Todos: save failed: ")));
    struct stat st {};
    ASSERT_EQ(::lstat(QFile::encodeName(file()).constData(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_FALSE(QFile::exists(backup()));
    // Once the user has taken it away, the list is written again.
    ASSERT_EQ(::unlink(QFile::encodeName(file()).constData()), 0);
    store.add(QStringLiteral("now saved"));
    EXPECT_TRUE(readFile(file()).contains("kept in memory"));
}

// A move aside that fails (a folder full of files holds the backup's name) leaves the
// unreadable list where it is, and an add does not write over it.
TEST_F(TodosStoreTest, AFailedMoveAsideKeepsTheFile) {
    writeFile("not a list");
    QDir().mkpath(backup());
    {
        QFile inside(QDir(backup()).filePath(QStringLiteral("file")));
        ASSERT_TRUE(inside.open(QIODevice::WriteOnly));
    }
    LogCapture log;
    TodosStore& store = makeStore();
    ASSERT_EQ(log.lines().size(), 2);
    EXPECT_TRUE(log.lines()[0].startsWith(QStringLiteral("KyroZand Todos: failed to decode todos.json (")));
    EXPECT_TRUE(log.lines()[1].startsWith(
        QStringLiteral("KyroZand Todos: could not move todos.json to todos.json.corrupt (")));
    store.add(QStringLiteral("buy milk"));
    EXPECT_EQ(readFile(file()), QByteArray("not a list"));
    EXPECT_EQ(store.todos().size(), 1u);
    ASSERT_EQ(log.lines().size(), 3);
    EXPECT_TRUE(log.lines()[2].startsWith(QStringLiteral("KyroZand Todos: save failed: ")));
}

TEST_F(TodosStoreTest, AFailedWriteIsLoggedAndTheListsStay) {
    TodosStore& store = makeStore();
    // A folder in place of the file makes the final rename fail.
    QDir().mkpath(QDir(file()).filePath(QStringLiteral("inside")));
    LogCapture log;
    store.add(QStringLiteral("a"));
    EXPECT_EQ(store.todos().size(), 1u);
    ASSERT_EQ(log.lines().size(), 1);
    EXPECT_TRUE(log.lines()[0].startsWith(QStringLiteral("KyroZand Todos: save failed: ")));
}

// The file's writer goes straight from the records; its bytes are the pretty writer's.
TEST(TodosDocumentTest, BytesMatchThePrettyWriter) {
    std::vector<TodoItem> items;
    const QStringList titles = {QStringLiteral("plain"),
                                QStringLiteral("quote \" back \\ slash / tab \t nl \n cr \r"),
                                QString(QChar(0x01)) + QStringLiteral("control") + QChar(0x1F),
                                QStringLiteral("ü é — \u2028 \U0001F600"), QString()};
    const double dates[] = {0, -1, -86400.5, 1e9 + 0.999, 978307200.0, 4102444800.0 + 59, 253402300799.0};
    for (int i = 0; i < titles.size(); ++i) {
        for (double unix : dates) {
            TodoItem item;
            item.id = zand::Uuid::random();
            item.title = titles[i];
            item.done = i % 2 == 0;
            item.favorite = i % 3 == 0;
            item.createdAt = zand::Date::fromUnixSeconds(unix);
            if (item.done)
                item.completedAt = zand::Date::fromUnixSeconds(unix + 3600.25);
            items.push_back(item);
        }
    }
    const std::vector<TodoItem> archived(items.begin(), items.begin() + 3);
    // The store keeps its buffer between saves: a longer document before is replaced.
    std::string kept = TodosDocument::encode(items, items);
    for (const auto& [active, stored] :
         {std::pair{items, archived}, std::pair{std::vector<TodoItem>{}, items},
          std::pair{std::vector<TodoItem>{}, std::vector<TodoItem>{}}}) {
        zand::json::Value document = zand::json::object();
        document["active"] = zand::json::encode(active);
        document["archived"] = zand::json::encode(stored);
        const std::string expected = zand::json::writePretty(document);
        EXPECT_EQ(TodosDocument::encode(active, stored), expected);
        TodosDocument::encode(active, stored, kept);
        EXPECT_EQ(kept, expected);
    }
}
