// A publish of the editor state that changes nothing, as it happens on every store
// change during a run: the payload built from 24 participants' 64 catalog rows each
// and five runs of 64 steps, written with sorted keys and compared with the last one
// sent. Beside it, a plain nlohmann dump of the same payload.

#include <QApplication>
#include <QTemporaryDir>

#include <fstream>

#include <benchmark/benchmark.h>

#include "Features/Automations/AutomationStore.h"
#include "Features/Automations/EditorBridge.h"
#include "Features/Automations/LocalBusParticipants.h"
#include "Support/MainScheduler.h"
#include "zand/ActionRouter.h"
#include "zand/Json.h"
#include "zand/workflows/WorkflowFiles.h"
#include "../BenchRun.h"

using namespace kyrozand;

namespace {

// Builds everything a publish draws on, in an order that matters: history on disk, participants on
// the router, then the store, then the bridge. Destruction runs backwards, so the bridge goes
// before the store it refers to, and the store before the participants and the router. The
// callbacks capture `this`, so a Scene has to stay where it was built.
struct Scene {
    QTemporaryDir dir;
    std::filesystem::path folder{dir.filePath(QStringLiteral("Automations")).toStdString()};
    zand::ActionRouter router;
    LocalBusParticipants participants;
    std::unique_ptr<AutomationStore> store;
    std::unique_ptr<EditorBridge> bridge;
    std::size_t pushes = 0;

    Scene() {
        std::vector<zand::WorkflowTimeline> runs;
        // Five runs of 64 steps make 320 steps in the payload. All are finished, with an end date,
        // so nothing in them is still moving while the publishes are timed.
        for (int r = 0; r < 5; ++r) {
            zand::WorkflowTimeline run;
            run.id = zand::Uuid::random();
            run.workflowID = zand::Uuid::random();
            run.title = "Morning routine " + std::to_string(r);
            run.phase = "completed";
            run.date = zand::Date::now();
            run.endedAt = run.date;
            for (int s = 0; s < 64; ++s)
                run.steps.emplace_back("step" + std::to_string(s), "Look at item " + std::to_string(s),
                                       "completed", run.date, run.date, std::string("Done"), 1.0);
            runs.push_back(std::move(run));
        }
        // Has to be on disk before the store is started on this folder, since the runs reach the
        // payload through the store.
        zand::WorkflowFiles(folder).saveHistory(runs);

        participants.attach(router);
        for (int p = 0; p < 24; ++p) {
            const std::string id = "com.example.plugin" + std::to_string(p);
            // The consumer ignores its messages: a participant is here only for its catalog rows.
            participants.join(id, QString::fromStdString(id), [](const zand::PluginBusMessage&) {});
            router.connect(id, "seal", zand::Uuid::random());
            std::vector<zand::PluginRegisteredAction> actions;
            std::vector<zand::PluginChannel> channels;
            const zand::PluginValueSchema schema(
                {zand::PluginParameter("text", zand::PluginParameter::Kind::string, true),
                 zand::PluginParameter("count", zand::PluginParameter::Kind::number, false, 0.0, 100.0)});
            // Each pass adds one action and one channel, so 32 passes give a participant 64 rows,
            // and 24 participants give 1,536.
            for (int i = 0; i < 32; ++i) {
                actions.emplace_back("action" + std::to_string(i), "Action number " + std::to_string(i),
                                     schema, schema, zand::PluginRegisteredAction::Effect::readOnly, false,
                                     30);
                channels.emplace_back("channel" + std::to_string(i), "Channel number " + std::to_string(i),
                                      zand::PluginChannel::Kind::event, schema);
            }
            // The registration is handed straight to the router under the participant's own id,
            // after `join` and `connect` have made that participant known.
            router.receive(zand::PluginBusMessage(zand::PluginBusMessage::Operation::register_,
                                                  zand::Uuid::random(), std::nullopt,
                                                  zand::PluginRegistration(actions, channels)),
                           id, zand::RouterClock::system().now());
        }
        store = std::make_unique<AutomationStore>(folder, MainScheduler::system());
        // The store's own consumers join through the same participants object, so they share the
        // router with the 24 plugins.
        store->start(router, [this](const std::string& id, const QString& name, AutomationStore::Consumer c) {
            participants.join(id, name, std::move(c));
        });
        bridge = std::make_unique<EditorBridge>(*store);
        // Counts pushes instead of showing them; BM_PublishUnchanged reads the count to tell
        // whether a publish was really held back.
        bridge->push = [this](const std::string&) { ++pushes; };
        bridge->providers = [this] {
            EditorBridge::Providers providers;
            providers.localNames = participants.names();
            return providers;
        };
        // The first publish sends; every later one finds nothing new.
        const std::string folderText = dir.filePath(QStringLiteral("WorkflowEditor")).toStdString();
        // The editor root needs no real page, as no web view loads it here: a folder with a
        // minimal index.html stands for it.
        std::filesystem::create_directories(folderText);
        std::ofstream(folderText + "/index.html") << "<html></html>";
        bridge->setRoot(QString::fromStdString(folderText));
        // Plays the page's own "ready" message. It comes after `push` and `providers` are set, so
        // that the first payload is complete and its push is counted, and after `setRoot`, so that
        // `pageUrl()` is read with the root in place.
        bridge->receive(R"({"operation":"ready"})", bridge->pageUrl(), true);
    }
};

// The scene is built outside the timed loop, so an iteration holds one publish that builds the
// payload, compares it and sends nothing.
void BM_PublishUnchanged(benchmark::State& state) {
    Scene scene;
    for (auto _ : state)
        scene.bridge->publish();
    // The one push is the first, made while the scene was built. A count of 2 or more means an
    // unchanged state was sent again, and the time would then be that of another path.
    if (scene.pushes != 1)
        state.SkipWithError("an unchanged state was pushed again");
    state.counters["catalogRows"] = static_cast<double>(scene.store->catalog().size());
    // Can be dereferenced because the first publish has already left a payload behind.
    state.counters["bytes"] = static_cast<double>(scene.bridge->lastPayload()->size());
}
BENCHMARK(BM_PublishUnchanged)->Unit(benchmark::kMillisecond)->UseRealTime();

// The payload comes from a scene of its own, with fresh random ids and dates, so it matches the
// other benchmark's in shape and not byte for byte.
void BM_PlainDumpOfSamePayload(benchmark::State& state) {
    Scene scene;
    // Parsed before the loop, so only the dump is timed. nlohmann's default object keeps its keys
    // sorted, so the dump writes them in sorted order too, without any building or comparing.
    const nlohmann::json payload = nlohmann::json::parse(*scene.bridge->lastPayload());
    for (auto _ : state)
        benchmark::DoNotOptimize(payload.dump());
}
BENCHMARK(BM_PlainDumpOfSamePayload)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    // Made before the benchmarks run and destroyed after them, so every scene lives and dies
    // within the application's lifetime.
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    const int status = benchrun::run(argv[0]);
    benchmark::Shutdown();
    return status;
}
