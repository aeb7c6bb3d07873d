// Saving one workflow into a full library (64 documents near 2 MiB, 32 of them shared
// manual workflows), which writes the library and registers the 32 shared workflows
// with the router again, beside a plain atomic write of the same library bytes. The
// folder follows TMPDIR.

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

#include "Features/Automations/AutomationStore.h"
#include "Features/Automations/LocalBusParticipants.h"
#include "Support/MainScheduler.h"
#include "zand/ActionRouter.h"
#include "zand/FileStore.h"
#include "zand/workflows/WorkflowFiles.h"
#include "../BenchRun.h"

using namespace kyrozand;

namespace {

// Builds a chain of 64 nodes, the start and 63 review steps, joined by 63 edges. The 320 filler
// characters in each step give about 20 KB of text per document, and the 64 documents reach their
// total size through it.
zand::WorkflowDocument document(int index) {
    using Kind = zand::WorkflowNode::Kind;
    std::vector<zand::WorkflowNode> nodes;
    // Half the library starts by hand and is shared; the other half waits for events.
    nodes.emplace_back(
        "start",
        zand::WorkflowNode::Configuration(index % 2 == 0 ? Kind::manual : Kind::event, "When I run it"), 80,
        180);
    std::vector<zand::WorkflowEdge> edges;
    // Starts at 1 because node 0 is the start: pass 1 links "start" to "step1", pass 2 "step1" to
    // "step2". The new node is appended before `nodes[i - 1]` is read, so no reference is held
    // across a reallocation.
    for (int i = 1; i < 64; ++i) {
        const std::string id = "step" + std::to_string(i);
        nodes.emplace_back(id,
                           zand::WorkflowNode::Configuration(Kind::review, "Look at item " +
                                                                               std::to_string(i) + " " +
                                                                               std::string(320, 'x')),
                           80.0 + i * 40, 180);
        edges.emplace_back("e" + std::to_string(i), nodes[i - 1].id, id, std::nullopt);
    }
    return zand::WorkflowDocument(zand::Uuid::random(), "Workflow " + std::to_string(index), std::move(nodes),
                                  std::move(edges));
}

// Each benchmark builds its own library in its own temporary folder, outside the timed loop, and
// the folder goes when the benchmark returns.
struct Library {
    QTemporaryDir dir;
    // Initialised from `dir`, which therefore has to be declared before it.
    std::filesystem::path folder{dir.filePath(QStringLiteral("Automations")).toStdString()};
    std::vector<zand::WorkflowDocument> documents;

    Library() {
        // Even indexes start by hand, so 0, 2, up to 62 give the 32 shared workflows.
        for (int i = 0; i < 64; ++i)
            documents.push_back(document(i));
        // Written here so that a store opened on the folder finds the library already full.
        zand::WorkflowFiles(folder).save(documents);
    }
};

// The store is declared last and so destroyed first, while the router and the participants it was
// started with still exist.
void BM_SaveIntoFullLibrary(benchmark::State& state) {
    Library library;
    zand::ActionRouter router;
    LocalBusParticipants participants;
    participants.attach(router);
    AutomationStore store(library.folder, MainScheduler::system());
    store.start(router, [&](const std::string& id, const QString& name, AutomationStore::Consumer consumer) {
        participants.join(id, name, std::move(consumer));
    });
    std::size_t next = 0;
    for (auto _ : state) {
        // Every save hands over a document the library was built with, taken in turn; after
        // document 63 `next` wraps to 0, so any number of iterations stays in range.
        store.save(library.documents[next]);
        next = (next + 1) % library.documents.size();
    }
    // Taken from the file after the loop, to set beside the `bytes` of BM_AtomicWriteSameBytes.
    state.counters["bytes"] =
        static_cast<double>(std::filesystem::file_size(library.folder / zand::WorkflowFiles::libraryName));
}
// Wall time counts the waits for the disk, which CPU time would leave out.
BENCHMARK(BM_SaveIntoFullLibrary)->Unit(benchmark::kMillisecond)->UseRealTime();

// The workflow engine's own library write: encoding, limits, atomic synced write.
void BM_EngineLibraryWrite(benchmark::State& state) {
    Library library;
    const zand::WorkflowFiles files(library.folder);
    for (auto _ : state)
        files.save(library.documents);
}
BENCHMARK(BM_EngineLibraryWrite)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_AtomicWriteSameBytes(benchmark::State& state) {
    Library library;
    // Encoded once before the loop, so the iterations hold the write alone, without the encoding
    // that BM_EngineLibraryWrite pays each time.
    const std::string bytes = zand::json::encodeDocument(library.documents);
    // The target is the library's own file, so each iteration replaces an existing file, as a save
    // does.
    const auto target = library.folder / zand::WorkflowFiles::libraryName;
    for (auto _ : state)
        benchmark::DoNotOptimize(zand::files::writeAtomically(target, bytes));
    state.counters["bytes"] = static_cast<double>(bytes.size());
}
BENCHMARK(BM_AtomicWriteSameBytes)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    const int status = benchrun::run(argv[0]);
    benchmark::Shutdown();
    return status;
}
