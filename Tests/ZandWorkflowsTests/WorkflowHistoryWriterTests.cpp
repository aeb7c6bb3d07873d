/*
 * Tests the writer that saves workflow run history, using real files in a temporary directory.
 * Time is a variable moved by hand and deferred writes collect in a list, so a test decides when a
 * delayed write falls due. Timelines go in through record, and results are read back from disk
 * through a new WorkflowFiles, so the checks see what was stored and not what the writer holds in
 * memory. The last test replaces that scheduler and kills a forked child to see what survives.
 */
#include <csignal>
#include <filesystem>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "WorkflowTestSupport.h"
#include "zand/workflows/WorkflowHistoryWriter.h"

using namespace zand;
using namespace zand::test;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

class WorkflowHistoryWriterTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "zand-history-XXXXXX").string();
        // mkdtemp overwrites the six X characters in place, so pattern holds the real directory
        // name only after this call.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root = pattern;
    }
    void TearDown() override { fs::remove_all(root); }

    // Each call gives a new object over the same directory, with a clock that stays at 900.
    WorkflowFiles files() const {
        return WorkflowFiles(root / "Automations", [] { return Date{900}; });
    }

    // Due times are stored as absolute times, now plus the delay. Both lambdas capture the
    // fixture, so the writer must not outlive it.
    std::unique_ptr<WorkflowHistoryWriter> writer(std::vector<WorkflowTimeline> runs = {}) {
        return std::make_unique<WorkflowHistoryWriter>(
            files(), std::move(runs),
            [this](std::chrono::milliseconds delay, std::function<void()> task) {
                pending.emplace_back(now + delay, std::move(task));
            },
            [this] { return now; });
    }

    // Advances the clock and runs the deferred tasks that fall due.
    void advance(std::chrono::milliseconds by) {
        now += by;
        // The list is moved out before the loop because a task may schedule another, which would
        // change the vector being walked. Tasks not yet due go back with their old time, and new
        // ones wait for a later advance.
        auto due = std::move(pending);
        pending.clear();
        for (auto& [at, task] : due)
            if (at <= now)
                task();
            else
                pending.emplace_back(at, std::move(task));
    }

    static WorkflowTimeline liveRun() {
        WorkflowTimeline t(Uuid::random(), document({manual()}), Date{100});
        t.title = "Live";
        t.phase = workflow_phase::running;
        return t;
    }
    static WorkflowTimeline finishedRun(int n) {
        WorkflowTimeline t(Uuid::random(), document({manual()}), Date{static_cast<double>(n)});
        t.title = "Earlier " + std::to_string(n);
        t.phase = workflow_phase::completed;
        return t;
    }
    // The count before insertion names the node, so the first step is n0 and the second n1.
    static void addStep(WorkflowTimeline& t, const char* phase) {
        t.steps.emplace_back("n" + std::to_string(t.steps.size()), "Step", phase, Date{101});
    }

    // Looks at the last stored run only. An empty history also gives 0, so a 0 alone does not show
    // that a run was written.
    std::size_t storedSteps() const {
        const auto runs = files().history();
        return runs.empty() ? 0 : runs.back().steps.size();
    }

    fs::path root;
    std::chrono::steady_clock::time_point now{std::chrono::hours(1)};
    std::vector<std::pair<std::chrono::steady_clock::time_point, std::function<void()>>> pending;
};

TEST_F(WorkflowHistoryWriterTest, CoalescesLiveChangesAndWritesTheEndAtOnce) {
    auto w = writer({finishedRun(1), finishedRun(2)});
    WorkflowTimeline run = liveRun();
    w->record(run); // the first change is written at once
    EXPECT_EQ(files().history().size(), 3u);

    // The five rounds move the clock 50 ms in total, so the checks after the loop rely on the
    // interval being longer than that.
    for (int i = 0; i < 5; ++i) {
        addStep(run, workflow_phase::completed);
        w->record(run);
        advance(10ms);
    }
    EXPECT_EQ(storedSteps(), 0u) << "changes within the interval wait";
    ASSERT_EQ(pending.size(), 1u) << "one deferred write, however many changes";

    advance(WorkflowHistoryWriter::interval);
    EXPECT_EQ(storedSteps(), 5u);
    EXPECT_FALSE(w->hasPendingChanges());

    // The clock does not move between this change and the read, so the sixth step can reach the
    // disk only through record itself.
    addStep(run, workflow_phase::completed);
    run.phase = workflow_phase::completed;
    w->record(run); // the end does not wait for the interval
    const auto stored = files().history();
    ASSERT_EQ(stored.size(), 3u);
    EXPECT_EQ(stored[0].title, "Earlier 1");
    EXPECT_EQ(stored[1].title, "Earlier 2");
    EXPECT_EQ(stored[2].phase, workflow_phase::completed);
    EXPECT_EQ(stored[2].steps.size(), 6u);
}

TEST_F(WorkflowHistoryWriterTest, QuitWritesTheLastChangeOfALiveRun) {
    auto w = writer();
    WorkflowTimeline run = liveRun();
    w->record(run);
    addStep(run, workflow_phase::completed);
    addStep(run, workflow_phase::running);
    w->record(run);
    // The first record stored the run without steps; the two added since are still waiting.
    EXPECT_EQ(storedSteps(), 0u);

    w.reset(); // quitting: the writer goes before its deferred write is due
    ASSERT_EQ(storedSteps(), 2u);
    // A late timer after the writer went does nothing.
    advance(1s);

    // Read back after the quit, the run that was still going reads as interrupted.
    const auto stored = files().history();
    EXPECT_EQ(stored.back().phase, workflow_phase::interrupted);
    // Only the step that was still live is rewritten on reading; the completed one keeps its
    // phase.
    EXPECT_EQ(stored.back().steps[0].phase, workflow_phase::completed);
    EXPECT_EQ(stored.back().steps[1].phase, workflow_phase::interrupted);
}

TEST_F(WorkflowHistoryWriterTest, KeepsTheLastHundredRuns) {
    std::vector<WorkflowTimeline> earlier;
    for (int i = 0; i < 100; ++i)
        earlier.push_back(finishedRun(i));
    auto w = writer(earlier);
    WorkflowTimeline run = liveRun();
    // A failed run has ended, so it is stored without an advance. It is number 101 after Earlier 0
    // to Earlier 99, which pushes Earlier 0 out at the front.
    run.phase = workflow_phase::failed;
    w->record(run);
    const auto stored = files().history();
    ASSERT_EQ(stored.size(), 100u);
    EXPECT_EQ(stored.front().title, "Earlier 1");
    EXPECT_EQ(stored.back().id, run.id);
    EXPECT_EQ(w->count(), 100u);
}

// A crash in the middle of a run (the process killed between writes) leaves a whole,
// readable file whose run reads as interrupted.
TEST_F(WorkflowHistoryWriterTest, AKilledRunLeavesAWholeRepairedHistory) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The scheduler drops every task, so only writes that record makes directly can reach the
        // disk.
        WorkflowHistoryWriter w(
            files(), {finishedRun(1)}, [](auto, auto) {}, &std::chrono::steady_clock::now);
        WorkflowTimeline run = liveRun();
        // The SIGKILL after this loop cannot be caught, so the destructor of w does not run and
        // there is no final write as on a normal quit.
        for (int i = 0; i < 200; ++i) {
            addStep(run, i % 2 ? workflow_phase::completed : workflow_phase::running);
            w.record(run);
        }
        ::raise(SIGKILL);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A child that had reached _exit would not have tested a crash, so death by signal is required
    // before going on.
    ASSERT_TRUE(WIFSIGNALED(status));

    const auto stored = files().history();
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[0].title, "Earlier 1");
    const auto& run = stored[1];
    EXPECT_EQ(run.phase, workflow_phase::interrupted);
    EXPECT_EQ(run.detail, std::string(WorkflowFiles::restartSentence));
    // How many of the 200 steps were stored depends on timing, but the first record is written at
    // once and already has one step.
    ASSERT_FALSE(run.steps.empty());
    for (const auto& step : run.steps)
        EXPECT_FALSE(workflow_phase::isLive(step.phase));
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(root / "Automations", ec))
        EXPECT_EQ(entry.path().filename(), WorkflowFiles::historyName) << "no temporary left behind";
}

} // namespace
