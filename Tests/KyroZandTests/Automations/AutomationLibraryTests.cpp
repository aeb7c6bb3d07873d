// The library's limits, in the order they are checked, and recovery from files that
// cannot be read.

#include "Automations/AutomationTestSupport.h"

#include "zand/ModuleProblem.h"

namespace kyrozand::testing {
namespace {

class AutomationLibraryTest : public AutomationFixture {};

std::string repeat(const char* unit, std::size_t times) {
    std::string s;
    for (std::size_t i = 0; i < times; ++i)
        s += unit;
    return s;
}

zand::WorkflowDocument sized(std::size_t nodes, std::size_t edges, std::string title = "Flow") {
    std::vector<zand::WorkflowNode> list{startNode()};
    for (std::size_t i = 1; i < nodes; ++i)
        list.push_back(reviewNode("n" + std::to_string(i), "Look"));
    std::vector<zand::WorkflowEdge> links;
    for (std::size_t i = 0; i < edges; ++i)
        links.emplace_back("e" + std::to_string(i), "start", "n1", std::nullopt);
    return zand::WorkflowDocument(zand::Uuid::random(), std::move(title), std::move(list), std::move(links));
}

std::string problem(const std::function<void()>& call) {
    try {
        call();
    } catch (const zand::ModuleProblem& p) {
        return p.message();
    }
    return {};
}

TEST_F(AutomationLibraryTest, SizeAndTitleLimits) {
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
    EXPECT_EQ(files().load().size(), 3u);
}

TEST_F(AutomationLibraryTest, ThirtyTwoSharedWorkflowsAtMost) {
    std::vector<zand::WorkflowDocument> saved;
    for (int i = 0; i < 32; ++i) {
        saved.push_back(sized(1, 0, "Flow " + std::to_string(i)));
        store->save(saved.back());
    }
    const QByteArray file = fileBytes(folder() / "workflows-v1.json");
    const QString message = store->message();
    EXPECT_EQ(problem([&] { store->save(sized(1, 0, "One more")); }), AutomationStore::tooManyShared);
    EXPECT_EQ(fileBytes(folder() / "workflows-v1.json"), file);
    EXPECT_EQ(store->message(), message);
    EXPECT_EQ(store->documents().size(), 32u);

    // Saving one of them again moves it to the end.
    EXPECT_EQ(problem([&] { store->save(saved[3]); }), "");
    EXPECT_EQ(store->documents().back().id, saved[3].id);
    EXPECT_EQ(store->documents().size(), 32u);

    // An event-only workflow does not count.
    zand::WorkflowDocument eventOnly = sized(1, 0, "Watcher");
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
        store.reset();
        std::filesystem::remove_all(folder());
        store = std::make_unique<AutomationStore>(folder(), scheduler, clock);
        store->save(sized(1, 0, "Kept"));
        store.reset();
        {
            QFile f(QString::fromStdString((folder() / c.file).string()));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(c.bytes);
        }
        const QByteArray library = fileBytes(folder() / "workflows-v1.json");
        const QByteArray history = fileBytes(folder() / "history-v1.json");

        makeStore();
        EXPECT_EQ(store->message(), QString::fromUtf8(AutomationStore::recoveryText));
        EXPECT_EQ(problem([&] { store->save(sized(1, 0, "New")); }), AutomationStore::recoveryText);
        start(chain({}), true);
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
    f.close();
    makeStore();
    ASSERT_EQ(store->documents().size(), 1u);
    EXPECT_EQ(store->documents()[0].title, "Kept");
}

} // namespace
} // namespace kyrozand::testing
