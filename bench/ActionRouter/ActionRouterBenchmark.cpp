// The router's two hot paths as a host drives them, each beside a reference measured
// in the same run:
// - a catalog broadcast to 24 participants of 32 actions and 32 channels each, with
//   2,048 grants, every delivery made into the envelope line the host writes, beside
//   encoding the same catalog once;
// - the invoke → execute → update → finish path with the plugins' lines framed and
//   decoded on the way in and every delivery made into its line on the way out,
//   beside one plain map look-up per message of that path.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "zand/ActionRouter.h"
#include "zand/PluginLines.h"
#include "zand/PluginMessage.h"
#include "../BenchRun.h"

using namespace zand;
using Operation = PluginBusMessage::Operation;

namespace {

constexpr int kParticipants = 24;
constexpr int kEntriesEach = 32;

std::string participantID(int i) {
    return "bench.participant" + std::to_string(i);
}

PluginRegistration registrationOf(int) {
    PluginRegistration r;
    // One parameter keeps 2,048 grants of these entries inside the grants file's
    // 1 MiB limit.
    const PluginValueSchema schema({PluginParameter("q", PluginParameter::Kind::string, true)});
    for (int a = 0; a < kEntriesEach; ++a)
        r.actions.emplace_back(
            "action" + std::to_string(a), "Action " + std::to_string(a), schema, PluginValueSchema(),
            a % 2 ? PluginRegisteredAction::Effect::readOnly : PluginRegisteredAction::Effect::localChange,
            true, 30.0);
    for (int c = 0; c < kEntriesEach; ++c)
        r.channels.emplace_back("channel" + std::to_string(c), "Channel " + std::to_string(c),
                                PluginChannel::Kind::state, schema);
    return r;
}

struct Clock {
    RouterTime now{Date{800000000}, MonotonicTime{} + std::chrono::hours(1)};
    void nextWindow() { now.monotonic += std::chrono::seconds(1); }
};

class Folder {
public:
    Folder() {
        std::string pattern = std::filesystem::temp_directory_path().string() + "/router-bench-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr)
            std::abort();
        path = pattern;
    }
    ~Folder() { std::filesystem::remove_all(path); }
    std::filesystem::path path;
};

// 24 registered participants and 2,048 grants that all match, read from a grants file
// as at start-up.
struct BroadcastSetup {
    Folder folder;
    std::unique_ptr<ActionRouter> router;
    std::vector<PluginCatalogEntry> catalog;
    Clock clock;
    std::size_t delivered = 0;
    std::size_t bytes = 0;

    BroadcastSetup() {
        std::vector<ActionGrant> grants;
        for (int caller = 0; caller < kParticipants && grants.size() < 2048; ++caller)
            for (int provider = 0; provider < kParticipants && grants.size() < 2048; ++provider) {
                if (provider == caller)
                    continue;
                for (int e = 0; e < 10 && grants.size() < 2048; ++e) {
                    const bool channel = e % 2 == 1;
                    const auto registration = registrationOf(provider);
                    PluginCatalogEntry entry =
                        channel ? PluginCatalogEntry({participantID(provider), registration.channels[e].id},
                                                     std::nullopt, registration.channels[e])
                                : PluginCatalogEntry({participantID(provider), registration.actions[e].id},
                                                     registration.actions[e]);
                    grants.push_back(ActionGrant{participantID(caller), "fp", entry.address, "fp", channel,
                                                 Bytes{ActionRouter::definitionData(entry)}});
                }
            }
        const std::string document = json::encodeDocument(grants);
        std::ofstream(folder.path / ActionRouter::grantsFileName) << document;
        router = std::make_unique<ActionRouter>(folder.path);
        if (router->grants().size() != 2048) {
            std::fprintf(stderr, "grants file of %zu bytes did not load\n", document.size());
            std::abort();
        }
        for (int i = 0; i < kParticipants; ++i)
            router->connect(participantID(i), "fp", Uuid::random());
        for (int i = 0; i < kParticipants; ++i)
            router->receive(
                PluginBusMessage(Operation::register_, Uuid::random(), std::nullopt, registrationOf(i)),
                participantID(i), clock.now);
        catalog = router->exported();
        // A host writes each line to its plugin's queue; the bytes are counted instead.
        router->setDeliverEncoded([this](const std::string&, const ActionRouter::Delivery& d) {
            ++delivered;
            if (const auto& line = d.line())
                bytes += line->size();
        });
    }
};

BroadcastSetup& broadcastSetup() {
    static BroadcastSetup setup;
    return setup;
}

// Re-registering an unchanged registration sends every participant its catalog.
void BM_CatalogBroadcast(benchmark::State& state) {
    auto& s = broadcastSetup();
    const PluginBusMessage reregister(Operation::register_, Uuid::random(), std::nullopt, registrationOf(0));
    const std::size_t before = s.delivered;
    const std::size_t bytesBefore = s.bytes;
    for (auto _ : state) {
        s.clock.nextWindow();
        s.router->receive(reregister, participantID(0), s.clock.now);
    }
    const auto iterations = static_cast<double>(state.iterations());
    state.counters["lines/broadcast"] = static_cast<double>(s.delivered - before) / iterations;
    state.counters["bytes/broadcast"] = static_cast<double>(s.bytes - bytesBefore) / iterations;
}
BENCHMARK(BM_CatalogBroadcast)->Unit(benchmark::kMillisecond);

void BM_CatalogEncodedOnce(benchmark::State& state) {
    auto& s = broadcastSetup();
    for (auto _ : state) {
        std::size_t bytes = 0;
        for (const auto& entry : s.catalog)
            bytes += json::write(entry.toJson()).size();
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["entries"] = static_cast<double>(s.catalog.size());
}
BENCHMARK(BM_CatalogEncodedOnce)->Unit(benchmark::kMillisecond);

// One caller, one provider that answers at once; runs end and are trimmed as they go.
// Both are plugins: what they send arrives as lines through each connection's
// framing, and what the router sends them leaves as lines.
struct RunSetup {
    std::unique_ptr<Folder> folder;
    ActionRouter router;
    Clock clock;
    std::vector<Uuid> executed;
    std::map<std::string, PluginLines> connections;
    std::map<std::string, Uuid> sessions;
    std::size_t bytesOut = 0;

    explicit RunSetup(bool withFiles)
        : folder(withFiles ? std::make_unique<Folder>() : nullptr),
          router(withFiles ? std::optional<std::filesystem::path>(folder->path) : std::nullopt) {
        router.setDeliverEncoded([this](const std::string&, const ActionRouter::Delivery& d) {
            const auto& line = d.line();
            if (!line)
                std::abort();
            bytesOut += line->size();
            // The provider learns of its work from the line, as a plugin would.
            if (line->find("\"operation\":\"execute\"") != std::string::npos)
                executed.push_back(d.message().requestID);
        });
        connectPlugin("bench.provider");
        connectPlugin("bench.caller");
        PluginRegistration r;
        r.actions.emplace_back(
            "read", "Read",
            PluginValueSchema({PluginParameter("query", PluginParameter::Kind::string, true)}),
            PluginValueSchema({PluginParameter("count", PluginParameter::Kind::number, false)}),
            PluginRegisteredAction::Effect::readOnly, true, 30.0, 600.0);
        arrive("bench.provider", line("bench.provider", PluginBusMessage(Operation::register_, Uuid::random(),
                                                                         std::nullopt, r)));
        router.setAllowed("bench.caller", router.exported().front(), true);
        makeTemplates();
    }

    void makeTemplates() {
        invokeTemplate = split(line(
            "bench.caller",
            PluginBusMessage(Operation::invoke, marker, PluginActionAddress("bench.provider", "read"),
                             std::nullopt, std::nullopt, PluginValues{{"query", PluginValue::string("x")}})));
        runningTemplate = split(
            line("bench.provider",
                 PluginBusMessage(Operation::update, marker, std::nullopt, std::nullopt, std::nullopt,
                                  std::nullopt, PluginRunUpdate(PluginRunPhase::running, 0.5, "half", {}))));
        succeededTemplate = split(
            line("bench.provider", PluginBusMessage(Operation::update, marker, std::nullopt, std::nullopt,
                                                    std::nullopt, std::nullopt,
                                                    PluginRunUpdate(PluginRunPhase::succeeded, 1.0, "done",
                                                                    {{"count", PluginValue::number(3)}}))));
    }

    void connectPlugin(const std::string& id) {
        sessions[id] = Uuid::random();
        connections[id] = PluginLines();
        router.connect(id, "fp", sessions[id]);
    }

    // What a plugin writes: the envelope line of a bus message.
    std::string line(const std::string& from, const PluginBusMessage& m) {
        return PluginMessage("bus", from, sessions[from], 1, std::nullopt, std::nullopt, std::nullopt,
                             std::nullopt, std::nullopt, m)
            .encoded();
    }

    // A line with the request id cut out, so that each cycle's line costs the plugin
    // no more than putting the new id in.
    std::pair<std::string, std::string> split(const std::string& text) {
        const auto at = text.find(marker.text());
        return {text.substr(0, at), text.substr(at + marker.text().size())};
    }

    // The host's side of a connection: framing, the envelope's checks, the router.
    void arrive(const std::string& from, const std::string& bytes) {
        for (auto& message : connections[from].append(bytes))
            if (message.type == "bus" && message.bus && message.pluginID == from &&
                message.session == sessions[from])
                router.receive(*message.bus, from, clock.now);
    }

    void cycle(std::int64_t i) {
        if (i % 20 == 0)
            clock.nextWindow();
        if (i % 4000 == 3999) { // a connection may have 4,096 request ids accepted
            connectPlugin("bench.caller");
            makeTemplates();
        }
        // Each request its own id, made as cheaply as a plugin may (a counter), so the
        // figure is the host's work and not the random source's.
        Uuid request = base;
        std::memcpy(request.bytes.data() + 8, &i, sizeof i);
        const std::string id = request.text();
        arrive("bench.caller", invokeTemplate.first + id + invokeTemplate.second);
        arrive("bench.provider", runningTemplate.first + id + runningTemplate.second);
        arrive("bench.provider", succeededTemplate.first + id + succeededTemplate.second);
    }

    const Uuid marker = Uuid::random();
    const Uuid base = Uuid::random();
    std::pair<std::string, std::string> invokeTemplate;
    std::pair<std::string, std::string> runningTemplate;
    std::pair<std::string, std::string> succeededTemplate;
};

void BM_InvokeToFinish(benchmark::State& state) {
    RunSetup s(state.range(0) != 0);
    std::int64_t i = 0;
    for (auto _ : state)
        s.cycle(i++);
    if (s.executed.size() != static_cast<std::size_t>(i) ||
        s.router.runs().back().update.phase != PluginRunPhase::succeeded)
        state.SkipWithError("runs did not finish");
    state.SetItemsProcessed(i);
    state.counters["bytes_out/cycle"] = static_cast<double>(s.bytesOut) / static_cast<double>(i);
    state.SetLabel(state.range(0) ? "history file written on each update" : "in memory");
}
BENCHMARK(BM_InvokeToFinish)->Arg(0);
BENCHMARK(BM_InvokeToFinish)->Arg(1)->Iterations(200);

// The reference: one look-up in a map of participants per message of a cycle.
void BM_MapLookupPerMessage(benchmark::State& state) {
    std::map<std::string, int> peers;
    for (int i = 0; i < kParticipants; ++i)
        peers.emplace(participantID(i), i);
    const std::string names[3] = {participantID(3), participantID(17), participantID(17)};
    std::int64_t cycles = 0;
    for (auto _ : state) {
        for (const auto& name : names)
            benchmark::DoNotOptimize(peers.find(name));
        ++cycles;
    }
    state.SetItemsProcessed(cycles);
}
BENCHMARK(BM_MapLookupPerMessage);

} // namespace

int main(int argc, char** argv) {
    return benchrun::main(argc, argv);
}
