/*
 * Tests how workflow libraries and run histories are stored on disk, using real files in a
 * temporary directory made for each test. A test typically plants raw bytes with the fixture's
 * helper or saves through the storage class, then reads back through that class or compares the
 * bytes themselves. Storage objects are made anew for every call, so a result can only travel from
 * one step to the next through the file. Time comes from a fixed number in the fixture, which
 * makes the end times of interrupted runs predictable.
 */
#include <filesystem>
#include <fstream>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "WorkflowTestSupport.h"
#include "zand/workflows/WorkflowFiles.h"

using namespace zand;
using namespace zand::test;
namespace fs = std::filesystem;

namespace {

// Setup only names the storage folder and does not create it, so tests can check what reading does
// without it and what the first save creates. Tests that need it earlier create it themselves or
// through put.
class WorkflowFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp needs the six trailing X characters and overwrites them in place, so the
        // template must be a writable string; afterwards it holds the real path.
        std::string pattern = (fs::temp_directory_path() / "zand-workflows-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root = pattern;
        folder = root / "KyroZand" / "Automations";
    }
    // Links are removed as links and not followed, which matters for the tests that place symlinks
    // under the root.
    void TearDown() override { fs::remove_all(root); }

    // The clock captures the fixture and reads now when it is called, not when the object is
    // built. The returned object must therefore not outlive the test.
    WorkflowFiles files() {
        return WorkflowFiles(folder, [this] { return Date{now}; });
    }

    // Bypasses the storage class, so a test can plant content that saving would refuse or trim.
    // The stream is a temporary that closes at the end of its statement, so the bytes are in the
    // file before put returns.
    void put(const char* name, const std::string& bytes) {
        fs::create_directories(folder);
        std::ofstream(folder / name, std::ios::binary) << bytes;
    }
    // Reads unformatted bytes, so whitespace survives and comparisons are exact. A missing file
    // gives an empty string.
    std::string contents(const char* name) {
        std::ifstream in(folder / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    // Separate calls must give documents with different ids: tests save lists of them, and a
    // repeated id is refused. Copy one document to get a duplicate.
    static WorkflowDocument titled(std::string title) {
        WorkflowDocument d = WorkflowDocument::blank();
        d.title = std::move(title);
        return d;
    }

    // The number goes into both the date and the title, so a test can tell from the title which
    // runs survived trimming.
    static WorkflowTimeline run(int n, std::string phase = "completed") {
        WorkflowTimeline t(Uuid::random(), document({manual()}), Date{static_cast<double>(n)});
        t.title = "Run " + std::to_string(n);
        t.phase = std::move(phase);
        return t;
    }

    fs::path root;
    fs::path folder;
    double now = 500;
};

// The library file padded with spaces to an exact size.
std::string padded(const std::string& bytes, std::size_t size) {
    // The input must not be longer than size, since the subtraction is unsigned. Trailing spaces
    // are legal JSON whitespace, so padding changes the length and not the meaning.
    return bytes + std::string(size - bytes.size(), ' ');
}

} // namespace

TEST_F(WorkflowFilesTest, MissingFilesReadEmpty) {
    EXPECT_TRUE(files().load().empty());
    EXPECT_TRUE(files().history().empty());
    EXPECT_FALSE(fs::exists(root / "KyroZand")); // reading creates nothing
}

TEST_F(WorkflowFilesTest, FirstSaveCreatesPrivateFolders) {
    const std::vector<WorkflowDocument> library{titled("A"), titled("B")};
    files().save(library);
    for (const fs::path& p : {root / "KyroZand", folder}) {
        struct stat st {};
        ASSERT_EQ(::stat(p.c_str(), &st), 0);
        // The mask drops the file type bits that st_mode also carries. Both the parent and the
        // inner folder must be open to their owner only.
        EXPECT_EQ(st.st_mode & 0777, 0700u) << p;
    }
    EXPECT_EQ(files().load(), library);
    EXPECT_EQ(contents("workflows-v1.json"), json::encodeDocument(library));
    // No temporary file is left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
}

// The limit is inclusive: 2 * 1024 * 1024 = 2,097,152 bytes still load and one more is refused.
// The history case pads an empty list, so size alone causes the refusal.
TEST_F(WorkflowFilesTest, LibraryReadLimit) {
    const std::string library = json::encodeDocument(std::vector<WorkflowDocument>{titled("A")});
    put("workflows-v1.json", padded(library, 2'097'152));
    EXPECT_EQ(files().load().size(), 1u);
    put("workflows-v1.json", padded(library, 2'097'153));
    EXPECT_EQ(problemOf([&] { (void)files().load(); }), "Workflow storage is too large.");
    put("history-v1.json", padded("[]", 2'097'153));
    EXPECT_EQ(problemOf([&] { (void)files().history(); }), "History is too large.");
}

TEST_F(WorkflowFilesTest, LibraryRulesOnReading) {
    const WorkflowDocument a = titled("A");
    auto encoded = [](const std::vector<WorkflowDocument>& list) { return json::encodeDocument(list); };
    // An empty sentence means the load must succeed. The other cases sit just past a rule, such as
    // 65 nodes or an 81-character title, and a single bad document refuses the whole library.
    struct {
        const char* name;
        std::string bytes;
        std::string sentence;
    } cases[] = {
        {"duplicate ids", encoded({a, a}), "Invalid workflow library."},
        {"65 documents", encoded(std::vector<WorkflowDocument>(65, a)), "Invalid workflow library."},
        {"schema version 2",
         [&] {
             WorkflowDocument v2 = titled("B");
             v2.schemaVersion = 2;
             return encoded({a, v2});
         }(),
         "Invalid stored workflow."},
        {"title of 81", encoded({titled(std::string(81, 'x'))}), "Invalid stored workflow."},
        {"65 nodes",
         [&] {
             WorkflowDocument big = titled("B");
             big.nodes.resize(65, big.nodes[0]);
             return encoded({big});
         }(),
         "Invalid stored workflow."},
        {"empty title and no nodes load",
         [&] {
             // Reading accepts an unfinished workflow: neither a title nor a step is required for
             // it to load.
             WorkflowDocument loose = titled("");
             loose.nodes.clear();
             return encoded({loose});
         }(),
         ""},
    };
    for (const auto& c : cases) {
        put("workflows-v1.json", c.bytes);
        EXPECT_EQ(problemOf([&] { (void)files().load(); }), c.sentence) << c.name;
    }
    // Well-formed JSON with fields missing and JSON cut short both surface as a decode error, not
    // as one of the sentences above.
    put("workflows-v1.json", "[{\"schemaVersion\":1}]");
    EXPECT_THROW((void)files().load(), json::DecodeError);
    put("workflows-v1.json", "[");
    EXPECT_THROW((void)files().load(), json::DecodeError);
}

// A step's numbers (its action's time limits as chosen from the catalog, its place on the
// canvas) are refused, not clamped: reading keeps the workflow as stored, the file is
// written back unchanged, and validation names the rule before it may arm or run; its
// time limits are never the ones a run uses (the router takes the provider's own).
TEST_F(WorkflowFilesTest, StepNumbersOutOfRangeAreKeptAsStoredAndRefusedBeforeARun) {
    // 1e308 is huge but still finite, so it can be written as a JSON number and read back equal;
    // infinity has no JSON form.
    const struct {
        const char* name;
        std::function<void(WorkflowNode&)> change;
        const char* sentence;
    } cases[] = {
        {"time limit 1e308", [](WorkflowNode& n) { n.data.action->timeoutSeconds = 1e308; },
         "Invalid registered action."},
        {"time limit -1", [](WorkflowNode& n) { n.data.action->timeoutSeconds = -1; },
         "Invalid registered action."},
        {"completion limit 1e308", [](WorkflowNode& n) { n.data.action->completionTimeoutSeconds = 1e308; },
         "Invalid completion limit."},
        {"x 1e308", [](WorkflowNode& n) { n.position.x = 1e308; },
         "A node has an invalid identity or position."},
        {"y -1e308", [](WorkflowNode& n) { n.position.y = -1e308; },
         "A node has an invalid identity or position."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Built afresh for each case so that changes do not pile up. It must be an action step,
        // because the changes dereference the node's action.
        WorkflowNode step = action("act", "Ping", pingAction());
        c.change(step);
        const std::vector<WorkflowDocument> library{chain({manual(), step})};
        const std::string bytes = json::encodeDocument(library);
        put("workflows-v1.json", bytes);
        const std::vector<WorkflowDocument> loaded = files().load();
        EXPECT_EQ(loaded, library);
        EXPECT_EQ(problemOf([&] { loaded[0].validate(catalog()); }), c.sentence);
        // The same sentence is expected without a catalog, so these range rules must not depend on
        // one being available.
        EXPECT_EQ(problemOf([&] { loaded[0].validate(std::nullopt); }), c.sentence);
        files().save(loaded);
        EXPECT_EQ(contents("workflows-v1.json"), bytes);
    }
}

// Saving joins per-workflow texts; the file must stay exactly what the JSON writer
// makes of the whole list, or files written before would no longer compare equal.
TEST_F(WorkflowFilesTest, LibraryFileIsTheWritersEncodingOfTheList) {
    // Covers the empty list, a single entry with no separator, and several entries with separators
    // between them.
    for (std::size_t count : {0, 1, 3}) {
        std::vector<WorkflowDocument> library;
        for (std::size_t i = 0; i < count; ++i)
            library.push_back(titled("W" + std::to_string(i)));
        files().save(library);
        EXPECT_EQ(contents("workflows-v1.json"), json::encodeDocument(library)) << count;
    }
}

TEST_F(WorkflowFilesTest, SavingRefusesWhatReadingWouldRefuse) {
    std::vector<WorkflowDocument> library;
    // 64 documents is the largest library that can be saved, so this save must pass, and adding
    // one more must fail.
    for (int i = 0; i < 64; ++i)
        library.push_back(titled("W" + std::to_string(i)));
    files().save(library);
    const std::string saved = contents("workflows-v1.json");

    const std::string storable =
        "This workflow cannot be stored. Keep its title within 80 characters, its steps "
        "within 64 and its connections within 96.";
    struct {
        const char* name;
        std::function<void(std::vector<WorkflowDocument>&)> change;
        // A repeated id gives the same sentence as a full library, even though the count stays at
        // 64. The limits on a single document share one sentence, whichever of them is broken.
        std::string sentence;
    } cases[] = {
        {"65 documents", [](auto& l) { l.push_back(titled("X")); }, "The workflow library is full."},
        {"duplicate id", [](auto& l) { l[1].id = l[0].id; }, "The workflow library is full."},
        {"title of 81", [](auto& l) { l[3].title = std::string(81, 'x'); }, storable},
        {"97 connections", [](auto& l) { l[3].edges.resize(97, WorkflowEdge("e", "a", "b", {})); }, storable},
        {"version 2", [](auto& l) { l[3].schemaVersion = 2; }, storable},
        {"over 2 MiB",
         [](auto& l) {
             // The oversized text goes into a step's title while the workflow's own title stays
             // short, so the per-document limits pass and the total size is what refuses it:
             // 2,100,000 characters exceed 2,097,152 bytes.
             l[3].title = "x";
             l[3].nodes[0].data.title = std::string(2'100'000, 'x');
         },
         "Workflow storage is too large."},
    };
    for (const auto& c : cases) {
        auto changed = library;
        c.change(changed);
        EXPECT_EQ(problemOf([&] { files().save(changed); }), c.sentence) << c.name;
        // A refused save must leave the earlier file byte for byte as it was, so checking has to
        // come before the file is replaced.
        EXPECT_EQ(contents("workflows-v1.json"), saved) << c.name;
    }
    EXPECT_EQ(files().load(), library);
}

TEST_F(WorkflowFilesTest, HistoryKeepsTheLastHundred) {
    std::vector<WorkflowTimeline> runs;
    for (int i = 1; i <= 150; ++i)
        runs.push_back(run(i));
    // Planted directly because saveHistory would trim the list itself. Of 150 runs the first 50
    // are dropped on reading, so Run 51 comes first.
    put("history-v1.json", json::encodeDocument(runs));
    auto read = files().history();
    ASSERT_EQ(read.size(), 100u);
    EXPECT_EQ(read.front().title, "Run 51");

    // The end iterator is exclusive, so this passes Runs 1 to 101. Trimming on save drops Run 1,
    // and the file itself holds Runs 2 to 101.
    files().saveHistory(std::vector<WorkflowTimeline>(runs.begin(), runs.begin() + 101));
    EXPECT_EQ(contents("history-v1.json"),
              json::encodeDocument(std::vector<WorkflowTimeline>(runs.begin() + 1, runs.begin() + 101)));
    read = files().history();
    ASSERT_EQ(read.size(), 100u);
    EXPECT_EQ(read.front().title, "Run 2");
    EXPECT_EQ(read.back().title, "Run 101");
}

TEST_F(WorkflowFilesTest, RunsCutOffByARestartReadAsInterrupted) {
    WorkflowTimeline live = run(1, "running");
    // One step is finished and two are still open, one waiting and one running. Only the open ones
    // may be rewritten.
    live.steps = {{"a", "A", "completed", Date{1}, Date{2}, "done"},
                  {"b", "B", "waitingReview", Date{2}, std::nullopt, "Continue when you are ready."},
                  {"c", "C", "running", Date{3}}};
    WorkflowTimeline finished = run(2, "completed");
    finished.steps = {{"a", "A", "running"}}; // an odd record, but not live: left alone
    const std::string bytes = json::encodeDocument(std::vector<WorkflowTimeline>{live, finished});
    put("history-v1.json", bytes);

    const auto read = files().history();
    const std::string sentence = WorkflowFiles::restartSentence;
    EXPECT_EQ(read[0].phase, "interrupted");
    // The end time is the clock's value at reading, not a time taken from the run or its steps.
    EXPECT_EQ(read[0].endedAt, Date{500});
    EXPECT_EQ(read[0].detail, sentence);
    EXPECT_EQ(read[0].steps[0], live.steps[0]);
    for (int i : {1, 2}) {
        EXPECT_EQ(read[0].steps[i].phase, "interrupted");
        EXPECT_EQ(read[0].steps[i].detail, sentence);
        EXPECT_EQ(read[0].steps[i].endedAt, Date{500});
    }
    EXPECT_EQ(json::encodeDocument(read[1]), json::encodeDocument(finished));
    EXPECT_EQ(contents("history-v1.json"), bytes); // repaired only in memory
}

// A hundred runs of a long workflow must still fit the size that is read back.
TEST_F(WorkflowFilesTest, HistoryAlwaysReadsBack) {
    // Each run carries 64 * (80 + 300) = 24,320 characters of titles and details, so a hundred
    // come to 2,432,000 and exceed the limit. Titles alone take 512,000, so dropping details is
    // enough to fit.
    auto longRun = [](int n) {
        WorkflowTimeline t = run(n);
        for (int s = 0; s < 64; ++s)
            t.steps.emplace_back("step" + std::to_string(s), std::string(80, 'T'), "completed", Date{1},
                                 Date{2}, std::string(300, 'd'), 1.0);
        return t;
    };
    std::vector<WorkflowTimeline> runs;
    for (int i = 1; i <= 100; ++i)
        runs.push_back(longRun(i));
    ASSERT_GT(json::encodeDocument(runs).size(), WorkflowFiles::maximumFileBytes);

    files().saveHistory(runs);
    EXPECT_LE(fs::file_size(folder / "history-v1.json"), WorkflowFiles::maximumFileBytes);
    const auto read = files().history();
    ASSERT_EQ(read.size(), 100u); // step details of the oldest runs gave way, no run did
    // The newest run must come back whole, so details are given up from the oldest end.
    EXPECT_EQ(json::encodeDocument(read.back()), json::encodeDocument(runs.back()));
    EXPECT_FALSE(read.front().steps[0].detail);
    EXPECT_EQ(read.front().steps.size(), 64u);

    // Runs that are too large even without their step details make room by leaving,
    // oldest first.
    for (auto& r : runs)
        for (auto& s : r.steps)
            s.title = std::string(400, 'T');
    // Titles alone now take 64 * 400 * 100 = 2,560,000 characters, so some runs have to go. At
    // 25,600 per run, at most 81 can fit.
    files().saveHistory(runs);
    EXPECT_LE(fs::file_size(folder / "history-v1.json"), WorkflowFiles::maximumFileBytes);
    const auto fewer = files().history();
    ASSERT_LT(fewer.size(), 100u);
    // The lower bound catches trimming that discards far more than the size requires.
    ASSERT_GT(fewer.size(), 50u);
    EXPECT_EQ(fewer.back().title, "Run 100");
    EXPECT_EQ(fewer.back().steps[0].detail, std::string(300, 'd'));
}

TEST_F(WorkflowFilesTest, PlatformErrorsPassThrough) {
    // A file where the folder should be: nothing can be written.
    fs::create_directories(root / "KyroZand");
    std::ofstream(root / "KyroZand" / "Automations") << "x";
    EXPECT_THROW(files().save({titled("A")}), fs::filesystem_error);
    EXPECT_THROW(files().saveHistory({}), fs::filesystem_error);
    // A path blocked by a regular file must not pass for a missing library, which would read as
    // empty.
    EXPECT_THROW((void)files().load(), fs::filesystem_error);
}

// Reading tells whether it changed what the file holds, so a start that repairs
// nothing writes nothing.
TEST_F(WorkflowFilesTest, HistoryReadTellsWhetherItRepairedTheFile) {
    const struct {
        const char* name;
        std::vector<WorkflowTimeline> stored;
        bool repaired;
    } cases[] = {
        {"no file", {}, false},
        {"finished runs", {run(1), run(2, "failed")}, false},
        {"a run left going", {run(1), run(2, "running")}, true},
        {"100 runs", std::vector<WorkflowTimeline>(100, run(3)), false},
        {"101 runs", std::vector<WorkflowTimeline>(101, run(3)), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the previous case's file; without this the case with no file would depend on its
        // place in the table.
        fs::remove_all(folder);
        if (!c.stored.empty()) {
            std::string bytes = "[";
            for (std::size_t i = 0; i < c.stored.size(); ++i)
                bytes += (i > 0 ? "," : "") + json::encodeDocument(c.stored[i]);
            put(WorkflowFiles::historyName, bytes + "]");
        }
        // Starts as the opposite of the expected value, so the check fails if history leaves the
        // flag unwritten.
        bool repaired = !c.repaired;
        (void)files().history(&repaired);
        EXPECT_EQ(repaired, c.repaired);
    }
}

// A history file that is a link (a dotfile set-up) stays one: the link's target gets
// the runs. A link into a folder of someone else is refused and left alone.
TEST_F(WorkflowFilesTest, HistoryIsWrittenThroughALinkToAFolderOfTheUsersOwn) {
    const fs::path dotfiles = root / "dotfiles";
    fs::create_directories(dotfiles);
    fs::create_directories(folder);
    // The target does not exist yet, so the first save has to create it through a dangling link.
    fs::create_symlink(dotfiles / "history.json", folder / WorkflowFiles::historyName);
    files().saveHistory({run(1)});
    // Renaming a finished file over this path would replace the link itself, so the save has to
    // work on the link's target instead.
    EXPECT_TRUE(fs::is_symlink(folder / WorkflowFiles::historyName));
    ASSERT_EQ(files().history().size(), 1u);
    EXPECT_TRUE(fs::is_regular_file(dotfiles / "history.json"));
    EXPECT_EQ(std::distance(fs::directory_iterator(dotfiles), fs::directory_iterator()), 1)
        << "no temporary file is left";

    if (::geteuid() != 0)
        return; // only root can make a folder of another user
    const fs::path theirs = root / "theirs";
    fs::create_directories(theirs);
    // Hands the folder to an id other than root's. Root could still write there, so the refusal
    // has to come from an ownership check and not from file permissions.
    ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
    // create_symlink fails if the name already exists, so the first link has to go. Its target in
    // dotfiles stays.
    fs::remove(folder / WorkflowFiles::historyName);
    fs::create_symlink(theirs / "history.json", folder / WorkflowFiles::historyName);
    EXPECT_THROW(files().saveHistory({run(2)}), fs::filesystem_error);
    EXPECT_FALSE(fs::exists(theirs / "history.json"));
    EXPECT_TRUE(fs::is_symlink(folder / WorkflowFiles::historyName));
}
