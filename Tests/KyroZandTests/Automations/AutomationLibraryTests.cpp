// The library's limits, in the order they are checked, and recovery from files that
// cannot be read.

#include "Automations/AutomationTestSupport.h"

#include "zand/ModuleProblem.h"

#include <sys/stat.h>

namespace kyrozand::testing {
namespace {

// Saves workflows of chosen sizes and compares the error text, the document list and the bytes on
// disk with what was there before. The recovery tests drop the store, change a file in its folder
// and then make a new store, which has to read what it finds. Dropping the store first matters,
// because a live one could write over the prepared file.
class AutomationLibraryTest : public AutomationFixture {};

// The count is in units, not bytes: 80 of the accented unit make 240 bytes and 160 code points,
// yet 80 characters.
std::string repeat(const char* unit, std::size_t times) {
    std::string s;
    for (std::size_t i = 0; i < times; ++i)
        s += unit;
    return s;
}

// The start node counts towards the node total, so sized(64, 0) holds it and n1 to n63. The edges
// all run from start to n1 and differ only in their ids, so a document with edges needs at least
// two nodes for the target to exist.
zand::WorkflowDocument sized(std::size_t nodes, std::size_t edges, std::string title = "Flow") {
    std::vector<zand::WorkflowNode> list{startNode()};
    for (std::size_t i = 1; i < nodes; ++i)
        list.push_back(reviewNode("n" + std::to_string(i), "Look"));
    std::vector<zand::WorkflowEdge> links;
    for (std::size_t i = 0; i < edges; ++i)
        links.emplace_back("e" + std::to_string(i), "start", "n1", std::nullopt);
    return zand::WorkflowDocument(zand::Uuid::random(), std::move(title), std::move(list), std::move(links));
}

// Turns a refusal into its text so that it can be compared; an empty result stands for success. An
// exception of another type passes through and fails the test.
std::string problem(const std::function<void()>& call) {
    try {
        call();
    } catch (const zand::ModuleProblem& p) {
        return p.message();
    }
    return {};
}

TEST_F(AutomationLibraryTest, SizeAndTitleLimits) {
    // Built within the limits and altered afterwards, so that the schema version is the only
    // ground for refusing it.
    auto schema2 = sized(1, 0);
    schema2.schemaVersion = 2;
    struct Case {
        const char* name;
        zand::WorkflowDocument document;
        bool accepted;
    };
    // "é" as e + combining accent is one character of two code points.
    const std::vector<Case> cases = {
        {"title of 80", sized(1, 0, repeat("e\xCC\x81", 80)), true},
        {"title of 81", sized(1, 0, repeat("a", 81)), false},
        {"empty title", sized(1, 0, ""), false},
        {"64 nodes", sized(64, 0), true},
        {"65 nodes", sized(65, 0), false},
        {"96 edges", sized(2, 96), true},
        {"97 edges", sized(2, 97), false},
        {"schema 2", schema2, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Taken anew for each case, because the documents accepted earlier stay in the store.
        const auto count = store->documents().size();
        const std::string error = problem([&] { store->save(c.document); });
        if (c.accepted) {
            EXPECT_EQ(error, "");
            EXPECT_EQ(store->documents().back().id, c.document.id);
            EXPECT_EQ(store->message(), QStringLiteral("Saved ") + QString::fromStdString(c.document.title));
        } else {
            EXPECT_EQ(error, AutomationStore::invalidSize);
            EXPECT_EQ(store->documents().size(), count);
        }
    }
    // Read back from disk: the title of 80, the 64 nodes and the 96 edges were kept, and none of
    // the five refused documents.
    EXPECT_EQ(files().load().size(), 3u);
}

TEST_F(AutomationLibraryTest, ThirtyTwoSharedWorkflowsAtMost) {
    std::vector<zand::WorkflowDocument> saved;
    for (int i = 0; i < 32; ++i) {
        saved.push_back(sized(1, 0, "Flow " + std::to_string(i)));
        store->save(saved.back());
    }
    // The file and the message are kept from before the refusal, since a refused save may change
    // neither of them.
    const QByteArray file = fileBytes(folder() / "workflows-v1.json");
    const QString message = store->message();
    EXPECT_EQ(problem([&] { store->save(sized(1, 0, "One more")); }), AutomationStore::tooManyShared);
    EXPECT_EQ(fileBytes(folder() / "workflows-v1.json"), file);
    EXPECT_EQ(store->message(), message);
    EXPECT_EQ(store->documents().size(), 32u);

    // Saving one of them again moves it to the end.
    EXPECT_EQ(problem([&] { store->save(saved[3]); }), "");
    // A document whose id is already held is replaced, not added, so the limit does not apply and
    // the count stays at 32.
    EXPECT_EQ(store->documents().back().id, saved[3].id);
    EXPECT_EQ(store->documents().size(), 32u);

    // An event-only workflow does not count.
    zand::WorkflowDocument eventOnly = sized(1, 0, "Watcher");
    // The document's only node becomes an event, which lets it in as the 33rd although 32 shared
    // workflows are already there.
    eventOnly.nodes[0].data.kind = Kind::event;
    EXPECT_EQ(problem([&] { store->save(eventOnly); }), "");
    EXPECT_EQ(store->documents().size(), 33u);
}

TEST_F(AutomationLibraryTest, UnreadableFilesStayUntouched) {
    struct Case {
        const char* name;
        const char* file;
        QByteArray bytes;
    };
    const std::vector<Case> cases = {
        {"undecodable library", "workflows-v1.json", "{not json"},
        {"undecodable history", "history-v1.json", "[{\"id\":1}]"},
        {"history of 2 MiB + 1", "history-v1.json", QByteArray(2 * 1024 * 1024 + 1, ' ')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The store goes before its folder is removed, and again before the file is overwritten,
        // so that no write of its own can land on the prepared bytes.
        store.reset();
        std::filesystem::remove_all(folder());
        store = std::make_unique<AutomationStore>(folder(), scheduler, clock);
        store->save(sized(1, 0, "Kept"));
        store.reset();
        {
            // The inner block closes the file at its end, which flushes the bytes before they are
            // read back below.
            QFile f(QString::fromStdString((folder() / c.file).string()));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(c.bytes);
        }
        // Both files are remembered, not just the damaged one, because trouble with either must
        // leave the other alone too.
        const QByteArray library = fileBytes(folder() / "workflows-v1.json");
        const QByteArray history = fileBytes(folder() / "history-v1.json");

        makeStore();
        EXPECT_EQ(store->message(), QString::fromUtf8(AutomationStore::recoveryText));
        EXPECT_EQ(problem([&] { store->save(sized(1, 0, "New")); }), AutomationStore::recoveryText);
        start(chain({}), true);
        // Records read before the attempt are allowed here; what must not appear is the simulation
        // just tried.
        EXPECT_TRUE(store->history().empty() || store->history().back().title != "Morning");
        EXPECT_EQ(store->message(), QString::fromUtf8(AutomationStore::recoveryText));
        store.reset();
        EXPECT_EQ(fileBytes(folder() / "workflows-v1.json"), library);
        EXPECT_EQ(fileBytes(folder() / "history-v1.json"), history);
    }
}

TEST_F(AutomationLibraryTest, HistoryFailureStillListsTheLibrary) {
    store->save(sized(1, 0, "Kept"));
    store.reset();
    QFile f(QString::fromStdString((folder() / "history-v1.json").string()));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write("oops");
    // Closed by hand because the object lives until the test ends, and unflushed bytes would be
    // missing when the new store reads the file.
    f.close();
    makeStore();
    ASSERT_EQ(store->documents().size(), 1u);
    EXPECT_EQ(store->documents()[0].title, "Kept");
}

// Uses lstat, which describes a link itself and not its target. If the call fails the structure
// stays zeroed.
struct stat statOf(const std::filesystem::path& path) {
    struct stat st {};
    ::lstat(path.c_str(), &st);
    return st;
}

// A start writes the history back only when its reading repaired something, and then
// through a link as every store does; a start that repairs nothing leaves the file,
// or the link in its place, exactly as it was.
TEST_F(AutomationLibraryTest, AStartRewritesTheHistoryOnlyWhenItRepairedItAndKeepsALink) {
    store.reset();
    zand::WorkflowTimeline finished(zand::Uuid::random(), zand::WorkflowDocument::blank(), zand::Date{10});
    finished.phase = "completed";
    files().saveHistory({finished});
    // Replacing a file by renaming a new one into its place changes the inode number, so an equal
    // number afterwards shows that this did not happen.
    const auto before = statOf(folder() / zand::WorkflowFiles::historyName);
    makeStore();
    store.reset();
    const auto after = statOf(folder() / zand::WorkflowFiles::historyName);
    EXPECT_EQ(after.st_ino, before.st_ino) << "a start that changes nothing does not rewrite the file";

    const std::filesystem::path dotfiles = folder().parent_path() / "dotfiles";
    std::filesystem::create_directories(dotfiles);
    const std::filesystem::path link = folder() / zand::WorkflowFiles::historyName;
    // A rename keeps the inode, so the number taken at the beginning can still be compared after
    // the file has moved behind the link.
    std::filesystem::rename(link, dotfiles / "history.json");
    std::filesystem::create_symlink(dotfiles / "history.json", link);
    makeStore();
    store.reset();
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(statOf(dotfiles / "history.json").st_ino, before.st_ino);

    zand::WorkflowTimeline going = finished;
    going.id = zand::Uuid::random();
    going.phase = "running";
    // The new history is written beside the target and renamed over it, which leaves the link in
    // place. Its second record is still running, and that is what the next start has to repair.
    zand::WorkflowFiles(dotfiles).saveHistory({finished, going});
    std::filesystem::rename(dotfiles / zand::WorkflowFiles::historyName, dotfiles / "history.json");
    makeStore();
    EXPECT_EQ(store->history().back().phase, "interrupted");
    EXPECT_FALSE(store->message() == QString::fromUtf8(AutomationStore::recoveryText));
    store.reset();
    EXPECT_TRUE(std::filesystem::is_symlink(link)) << "the repair is written through the link";
    const auto stored = files().history();
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored.back().phase, "interrupted");
}

} // namespace
} // namespace kyrozand::testing
