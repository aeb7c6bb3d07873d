// A 64-step workflow whose actions answer at once, run live, with the run history
// rewritten on every change of the record (as the automation store does), beside the
// same run without the writes. The ratio is the cost of keeping the history on disk.

#include <deque>
#include <filesystem>
#include <stdexcept>

#include <benchmark/benchmark.h>

#include "zand/workflows/WorkflowExecution.h"
#include "zand/workflows/WorkflowFiles.h"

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

WorkflowDocument longWorkflow() {
    std::vector<WorkflowNode> nodes{WorkflowNode(
        "start", WorkflowNode::Configuration(WorkflowNode::Kind::manual, "When I run it"), 0, 0)};
    std::vector<WorkflowEdge> edges;
    for (int i = 1; i < 64; ++i) {
        WorkflowNode::Configuration c(WorkflowNode::Kind::action, "Write note " + std::to_string(i), kAddress,
                                      noteAction());
        c.arguments["text"] = WorkflowBinding(PluginValue::string("Line " + std::to_string(i)));
        nodes.emplace_back("n" + std::to_string(i), std::move(c), i * 10.0, 0);
        edges.emplace_back("e" + std::to_string(i), nodes[nodes.size() - 2].id, nodes.back().id,
                           std::nullopt);
    }
    return WorkflowDocument(Uuid::random(), "Sixty-four steps", std::move(nodes), std::move(edges));
}

// Earlier runs already in the history: short three-step runs.
std::vector<WorkflowTimeline> earlierRuns(std::size_t count) {
    std::vector<WorkflowTimeline> runs;
    const WorkflowDocument d = longWorkflow();
    for (std::size_t i = 0; i < count; ++i) {
        WorkflowTimeline t(Uuid::random(), d, Date{static_cast<double>(i)});
        t.phase = "completed";
        for (int s = 0; s < 3; ++s)
            t.steps.emplace_back("n" + std::to_string(s), "Write note", "completed", Date{1}, Date{2},
                                 "Action finished");
        runs.push_back(std::move(t));
    }
    return runs;
}

void runOnce(const WorkflowDocument& d, const std::vector<PluginCatalogEntry>& catalog,
             const WorkflowFiles* files, std::vector<WorkflowTimeline>& history) {
    std::deque<std::function<void()>> queue;
    WorkflowExecution execution(Uuid::random(), d, &Date::now,
                                [&](std::function<void()> task) { queue.push_back(std::move(task)); });
    history.emplace_back(execution.timeline());
    if (files)
        execution.setChanged([&](const WorkflowTimeline& t) {
            history.back() = t;
            files->saveHistory(history);
        });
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
    if (!ok || execution.timeline().completedSteps() != 64)
        throw std::runtime_error("the benchmark run did not complete");
    history.pop_back();
}

void BM_Run64Steps(benchmark::State& state) {
    const bool writes = state.range(0) != 0;
    const auto earlier = earlierRuns(static_cast<std::size_t>(state.range(1)));
    const WorkflowDocument d = longWorkflow();
    const std::vector<PluginCatalogEntry> catalog{PluginCatalogEntry(kAddress, noteAction())};
    std::string folder = (fs::temp_directory_path() / "zand-bench-XXXXXX").string();
    if (::mkdtemp(folder.data()) == nullptr)
        throw std::runtime_error("no temporary folder");
    const WorkflowFiles files(fs::path(folder) / "Automations");
    auto history = earlier;
    for (auto _ : state)
        runOnce(d, catalog, writes ? &files : nullptr, history);
    fs::remove_all(folder);
    state.SetLabel(writes ? "history written on every change" : "no writes (reference)");
}

} // namespace

BENCHMARK(BM_Run64Steps)
    ->ArgNames({"writes", "earlierRuns"})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, 99})
    ->Args({1, 99})
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
