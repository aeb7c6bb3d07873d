/*
 * Checks the record kept for one workflow run: its initial state, the status line, the count of
 * finished steps, whether it is active, and its JSON form. Most tests use record, which builds a
 * timeline from a run phase and a list of step phases. The last test is separate and covers the
 * exception that carries a failed action's phase and message.
 */
#include <gtest/gtest.h>

#include "WorkflowTestSupport.h"
#include "zand/workflows/WorkflowTimeline.h"

using namespace zand;
using namespace zand::test;

namespace {

// The fixed id and date let the JSON test compare whole strings. Steps count from 0, so one phase
// gives a single step n0 titled Step 0.
WorkflowTimeline record(std::string phase, std::vector<std::string> stepPhases) {
    WorkflowTimeline t(*Uuid::parse("00000000-0000-4000-8000-000000000001"), document({manual()}), Date{5});
    t.phase = std::move(phase);
    for (std::size_t i = 0; i < stepPhases.size(); ++i)
        t.steps.emplace_back("n" + std::to_string(i), "Step " + std::to_string(i), stepPhases[i]);
    return t;
}

} // namespace

TEST(WorkflowTimeline, NewRecordIsLive) {
    const WorkflowDocument d = document({manual()});
    const WorkflowTimeline t(Uuid::random(), d, Date{42});
    EXPECT_EQ(t.workflowID, d.id);
    EXPECT_EQ(t.title, "Morning");
    EXPECT_EQ(t.phase, "running");
    EXPECT_EQ(t.date, Date{42});
    EXPECT_TRUE(t.isActive());
    EXPECT_TRUE(t.steps.empty());
    EXPECT_FALSE(t.endedAt);
    EXPECT_FALSE(t.detail);
}

TEST(WorkflowTimeline, StatusText) {
    // While the run is running, its last step decides the wording here and supplies the title;
    // without steps the workflow title is used. A run in another phase is described by that phase,
    // so an interrupted run does not ask for review even though its step still waits for one.
    struct {
        WorkflowTimeline t;
        std::string status;
    } cases[] = {
        {record("running", {}), "Running \u00B7 Morning"},
        {record("running", {"completed", "waitingReview"}), "Needs review \u00B7 Step 1"},
        {record("running", {"cancelling"}), "Stopping \u00B7 Step 0"},
        {record("running", {"completed"}), "Running \u00B7 Step 0"},
        {record("completed", {"completed"}), "Completed \u00B7 Morning"},
        {record("interrupted", {"waitingReview"}), "Interrupted \u00B7 Morning"},
        {record("simulated", {}), "Simulated \u00B7 Morning"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.t.statusText(), c.status);
}

TEST(WorkflowTimeline, CountsAndActivity) {
    EXPECT_EQ(record("running", {}).completedSteps(), 0u);
    // Completed and simulated steps both count as done, which makes 2 of these 6.
    EXPECT_EQ(record("failed", {"completed", "simulated", "running", "failed", "cancelled", "interrupted"})
                  .completedSteps(),
              2u);
    // The step is running in each case, so activity depends on the phase of the run and not on its
    // steps.
    for (const char* phase :
         {"completed", "simulated", "failed", "cancelled", "interrupted", "waitingReview"})
        EXPECT_FALSE(record(phase, {"running"}).isActive()) << phase;
}

TEST(WorkflowTimeline, JsonForm) {
    WorkflowTimeline t = record("running", {"running"});
    t.steps[0].startedAt = Date{7.5};
    const std::string bytes = json::encodeDocument(t);
    // Keys are in alphabetical order, and values that are not set, such as endedAt, detail and a
    // step's progress, are left out and not written as null.
    EXPECT_EQ(
        bytes,
        R"({"date":5,"id":"00000000-0000-4000-8000-000000000001","phase":"running",)"
        R"("steps":[{"node":"n0","phase":"running","startedAt":7.5,"title":"Step 0"}],"title":"Morning",)"
        R"("workflowID":"5B1D6A2E-0C7F-4C1B-9D3A-2E8F6B7C9A10"})");
    const auto back = json::decodeDocument<WorkflowTimeline>(bytes);
    EXPECT_FALSE(back.endedAt);
    EXPECT_FALSE(back.detail);
    EXPECT_EQ(back.steps, t.steps);
    // Encoding the decoded record must give the same bytes, so loading and saving again changes
    // nothing.
    EXPECT_EQ(json::encodeDocument(back), bytes);

    t.endedAt = Date{9};
    t.detail = "Done";
    t.steps[0].progress = 0.25;
    const auto full = json::decodeDocument<WorkflowTimeline>(json::encodeDocument(t));
    EXPECT_EQ(full.endedAt, Date{9});
    EXPECT_EQ(full.detail, "Done");
    EXPECT_EQ(full.steps[0].progress, 0.25);
    // An id alone is not enough: missing required fields make decoding throw and are not filled
    // with defaults.
    EXPECT_THROW(
        (void)json::decodeDocument<WorkflowTimeline>(R"({"id":"00000000-0000-4000-8000-000000000001"})"),
        json::DecodeError);
}

TEST(WorkflowActionFailure, DescriptionIsTheMessage) {
    const WorkflowActionFailure f(PluginRunPhase::interrupted, "The provider went away.");
    EXPECT_EQ(f.phase(), PluginRunPhase::interrupted);
    // Compares the characters; EXPECT_EQ would compare the two pointers.
    EXPECT_STREQ(f.what(), "The provider went away.");
}
