// A workflow of 8 to 64 steps whose actions answer at once, run live, with the run
// history kept on disk by the history writer on every change of the record (finished
// runs kept encoded, writes coalesced, the end written at once), beside the same run
// without the writes. The ratio is the cost of keeping the history on disk.

#include <deque>
#include <filesystem>
#include <stdexcept>

#include <benchmark/benchmark.h>

#include "zand/workflows/WorkflowExecution.h"
#include "zand/workflows/WorkflowFiles.h"
#include "zand/workflows/WorkflowHistoryWriter.h"
#include "../BenchRun.h"

using namespace zand;
namespace fs = std::filesystem;

namespace {

PluginRegisteredAction noteAction() {
    return PluginRegisteredAction("note", "Note",
                                  PluginValueSchema({{"text", PluginParameter::Kind::string, true}}),
                                  PluginValueSchema({{"saved", PluginParameter::Kind::boolean, true}}),
                                  PluginRegisteredAction::Effect::readOnly, false, 5);
}

const PluginActionAddress kAddress("com.example.notes", "note");

WorkflowDocument longWorkflow(int steps = 64) {
    std::vector<WorkflowNode> nodes{WorkflowNode(
        "start", WorkflowNode::Configuration(WorkflowNode::Kind::manual, "When I run it"), 0, 0)};
    std::vector<WorkflowEdge> edges;
    for (int i = 1; i < steps; ++i) {
        WorkflowNode::Configuration c(WorkflowNode::Kind::action, "Write note " + std::to_string(i), kAddress,
                                      noteAction());
        c.arguments["text"] = WorkflowBinding(PluginValue::string("Line " + std::to_string(i)));
        nodes.emplace_back("n" + std::to_string(i), std::move(c), i * 10.0, 0);
        edges.emplace_back("e" + std::to_string(i), nodes[nodes.size() - 2].id, nodes.back().id,
                           std::nullopt);
    }
    return WorkflowDocument(Uuid::random(), "Sixty-four steps", std::move(nodes), std::move(edges));
}

// Earlier runs already in the history, of the same size as the measured run.
std::vector<WorkflowTimeline> earlierRuns(std::size_t count, int steps) {
    std::vector<WorkflowTimeline> runs;
    const WorkflowDocument d = longWorkflow(steps);
    for (std::size_t i = 0; i < count; ++i) {
        WorkflowTimeline t(Uuid::random(), d, Date{static_cast<double>(i)});
        t.phase = "completed";
        for (int s = 0; s < steps; ++s)
            t.steps.emplace_back("n" + std::to_string(s), "Write note", "completed", Date{1}, Date{2},
                                 "Action finished");
        runs.push_back(std::move(t));
    }
    return runs;
}

void runOnce(const WorkflowDocument& d, const std::vector<PluginCatalogEntry>& catalog,
             WorkflowHistoryWriter* writer) {
    std::deque<std::function<void()>> queue;
    WorkflowExecution execution(Uuid::random(), d, &Date::now,
                                [&](std::function<void()> task) { queue.push_back(std::move(task)); });
    if (writer) {
        writer->record(execution.timeline());
        execution.setChanged([&](const WorkflowTimeline& t) { writer->record(t); });
    }
    bool ok = false;
    execution.run(
        d, catalog, {}, {},
        [](const WorkflowNode&, PluginValues, WorkflowExecution::ActionReply reply) {
            reply.succeed({{"saved", PluginValue::boolean(true)}});
        },
        [](const WorkflowNode&, WorkflowExecution::ReviewReply reply) { reply.proceed(); },
        [&](std::exception_ptr e) { ok = e == nullptr; });
    while (!queue.empty()) {
        auto task = std::move(queue.front());
        queue.pop_front();
        task();
    }
    if (!ok || execution.timeline().completedSteps() != d.nodes.size())
        throw std::runtime_error("the benchmark run did not complete");
    if (writer && writer->hasPendingChanges())
        throw std::runtime_error("the run's end was not written");
}

void BM_RunSteps(benchmark::State& state) {
    // 0: no writes; 1: the writer on the real clock; 2: the writer on a clock that
    // moves by the interval on every change, so every change is written.
    const auto mode = state.range(0);
    const bool writes = mode != 0;
    const int steps = static_cast<int>(state.range(2));
    const WorkflowDocument d = longWorkflow(steps);
    const std::vector<PluginCatalogEntry> catalog{PluginCatalogEntry(kAddress, noteAction())};
    std::string folder = (fs::temp_directory_path() / "zand-bench-XXXXXX").string();
    if (::mkdtemp(folder.data()) == nullptr)
        throw std::runtime_error("no temporary folder");
    const WorkflowFiles files(fs::path(folder) / "Automations");
    // The earlier runs are what the history holds at start; each iteration's run is
    // added behind them (the history keeps its last hundred).
    const auto earlier = earlierRuns(static_cast<std::size_t>(state.range(1)), steps);
    files.saveHistory(earlier);
    // Deferred writes are dropped: the run's end writes the file anyway.
    auto fake = std::chrono::steady_clock::now();
    WorkflowHistoryWriter writer(
        files, files.history(), [](auto, auto) {},
        [&] {
            if (mode == 2)
                fake += WorkflowHistoryWriter::interval;
            return mode == 2 ? fake : std::chrono::steady_clock::now();
        });
    for (auto _ : state)
        runOnce(d, catalog, writes ? &writer : nullptr);
    fs::remove_all(folder);
    state.SetLabel(mode == 0   ? "no writes (reference)"
                   : mode == 1 ? "history written by the writer"
                               : "every change written");
}

} // namespace

BENCHMARK(BM_RunSteps)
    ->ArgNames({"writes", "earlierRuns", "steps"})
    ->ArgsProduct({{0, 1}, {99}, {8, 16, 32, 64}})
    ->Args({1, 0, 64})
    ->Args({2, 99, 8})
    ->Args({2, 99, 64})
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    return benchrun::main(argc, argv);
}
