// Saving the installed-modules file at its worst case (20 modules, each with a package
// at the 256 KB limit and a state and configuration at theirs) through a change of one
// module, beside an atomic write of the same number of bytes. Each iteration takes
// one of each, in alternating order, so both see the same machine; the figure beside
// the time is the median of the per-iteration ratios.
//
// The files go to a temporary folder under the current folder, so run it from a folder
// on the disk the user's data would live on.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include "Modules/ModuleStore.h"
#include "Support/AtomicFile.h"
#include "zand/Json.h"
#include "zand/ModuleRecords.h"
#include "../BenchRun.h"

using namespace kyrozand;

namespace {

std::string repeat(const std::string& unit, std::size_t count) {
    std::string out;
    out.reserve(unit.size() * count);
    for (std::size_t i = 0; i < count; ++i)
        out += unit;
    return out;
}

// One character of four bytes, so every character limit also carries the most bytes.
const std::string kWide = "\xF0\x9D\x84\x9E";

zand::ModulePackage maximalPackage(int index) {
    zand::ModulePackage p;
    p.id = "zq.kyro.module" + std::to_string(index);
    p.name = repeat(kWide, 80);
    p.version = "1.0.0";
    p.author = repeat(kWide, 100);
    p.summary = repeat(kWide, 500);
    p.initialState = {{"count", "0"}};
    for (int i = 0; i < 12; ++i)
        p.settings.push_back({"setting" + std::to_string(i), repeat(kWide, 80), repeat(kWide, 200)});
    for (int i = 0; i < 20; ++i)
        p.actions.push_back({"action" + std::to_string(i), repeat(kWide, 80)});
    for (int i = 0; i < 12; ++i)
        p.card.push_back({"card" + std::to_string(i), zand::ModuleComponent::Kind::text, repeat(kWide, 500),
                          std::nullopt, std::nullopt});
    for (int i = 0; i < 40; ++i)
        p.page.push_back({"page" + std::to_string(i), zand::ModuleComponent::Kind::text, repeat(kWide, 500),
                          std::nullopt, std::nullopt});
    p.activity = repeat(kWide, 100);
    p.script = "function reduce(state, action, settings) { return state; }\n// ";
    // The script takes what is left of the package limit, as a comment.
    const std::size_t used = zand::json::write(p.toJson()).size();
    const std::size_t left = zand::ModulePackage::maximumBytes - used;
    p.script += std::string(std::min(left, zand::ModulePackage::maximumScriptBytes - p.script.size()), 'x');
    p.validate();
    if (zand::json::write(p.toJson()).size() < zand::ModulePackage::maximumBytes - 4096)
        throw std::runtime_error("the package is not near its limit");
    return p;
}

// 64 entries whose JSON is just under the state limit.
zand::ModuleTextMap maximalState() {
    zand::ModuleTextMap state;
    for (int i = 0; i < 64; ++i)
        state["k" + std::to_string(100 + i)] = std::string(500, 'v');
    while (zand::json::write(zand::json::encode(state)).size() > zand::ModulePackage::maximumStateJsonBytes)
        for (auto& [key, value] : state)
            value.pop_back();
    zand::ModulePackage::validateState(state);
    return state;
}

// The worst-case list of `count` modules, as the file holds it.
QByteArray worstCaseFile(int count) {
    auto list = zand::json::Value::array();
    const auto state = maximalState();
    for (int i = 0; i < count; ++i) {
        auto package = maximalPackage(i);
        zand::InstalledModule m(package);
        m.state = state;
        for (const auto& s : package.settings)
            m.configuration[s.id] = s.defaultValue;
        list.push_back(m.toJson());
    }
    return QByteArray::fromStdString(zand::json::write(list));
}

struct Fixture {
    QTemporaryDir dir{QDir::currentPath() + QStringLiteral("/module-store-bench-XXXXXX")};
    QString file = dir.path() + QStringLiteral("/KyroZand/modules-v1.json");
    QByteArray bytes;

    Fixture() {
        bytes = worstCaseFile(20);
        if (const auto error = AtomicFile::write(file, bytes))
            throw std::runtime_error(error->toStdString());
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

using Clock = std::chrono::steady_clock;

double seconds(const std::function<void()>& work) {
    const auto t0 = Clock::now();
    work();
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

// Runs `save` and the plain write of the same bytes once per iteration, in turns; the
// figure is `save`'s time, `vs_plain_write` the median ratio to the write.
void paired(benchmark::State& state, const std::function<void()>& prepare, const std::function<void()>& save,
            const std::function<void()>& check) {
    Fixture& f = fixture();
    const QString other = f.dir.path() + QStringLiteral("/KyroZand/plain.json");
    const auto plainWrite = [&] {
        if (const auto error = AtomicFile::write(other, f.bytes))
            throw std::runtime_error(error->toStdString());
    };
    std::vector<double> ratios;
    double plainSeconds = 0;
    for (auto _ : state) {
        prepare();
        const bool plainFirst = ratios.size() % 2 == 0;
        double plain = plainFirst ? seconds(plainWrite) : 0;
        const double ours = seconds(save);
        if (!plainFirst)
            plain = seconds(plainWrite);
        check();
        state.SetIterationTime(ours);
        plainSeconds += plain;
        ratios.push_back(ours / plain);
    }
    std::nth_element(ratios.begin(), ratios.begin() + static_cast<std::ptrdiff_t>(ratios.size() / 2),
                     ratios.end());
    state.SetBytesProcessed(state.iterations() * f.bytes.size());
    state.counters["file_bytes"] = static_cast<double>(f.bytes.size());
    state.counters["plain_write_ms"] = plainSeconds / static_cast<double>(state.iterations()) * 1e3;
    state.counters["vs_plain_write"] = ratios[ratios.size() / 2];
}

void requireLoaded(const ModuleStore& store) {
    if (store.modules().size() != 20 || store.notice())
        throw std::runtime_error("the worst-case file did not load");
}

// A change after earlier ones, on the store's own thread: every other module keeps
// its encoded form.
void BM_SaveModulesFile(benchmark::State& state) {
    Fixture& f = fixture();
    ModuleStore store(f.file, QStringLiteral("/nonexistent"));
    requireLoaded(store);
    bool compact = false;
    paired(
        state, [] {},
        [&] {
            compact = !compact;
            store.setCompact("zq.kyro.module7", compact);
        },
        [&] {
            if (store.notice())
                throw std::runtime_error(store.notice()->toStdString());
        });
}
BENCHMARK(BM_SaveModulesFile)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The first change after the file was read at start, as the program does it: read on
// the loader's thread, written on the writer's; timed from the change until the file
// holds it.
void BM_FirstSaveAfterLoad(benchmark::State& state) {
    Fixture& f = fixture();
    std::unique_ptr<ModuleStore> store;
    bool compact = false;
    paired(
        state,
        [&] {
            store.reset();
            store = std::make_unique<ModuleStore>(f.file, QStringLiteral("/nonexistent"), nullptr,
                                                  ModuleStore::Threading::background);
            store->settle();
            requireLoaded(*store);
            compact = !compact;
        },
        [&] {
            store->setCompact("zq.kyro.module7", compact);
            store->settle();
        },
        [&] {
            if (store->notice() || store->module("zq.kyro.module7")->compactActivity != compact)
                throw std::runtime_error("the change was not saved");
        });
}
BENCHMARK(BM_FirstSaveAfterLoad)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

// What the owner's thread spends on that first change before it returns to its events.
void BM_FirstSaveAfterLoadOwnersShare(benchmark::State& state) {
    Fixture& f = fixture();
    bool compact = false;
    for (auto _ : state) {
        state.PauseTiming();
        auto store = std::make_unique<ModuleStore>(f.file, QStringLiteral("/nonexistent"), nullptr,
                                                   ModuleStore::Threading::background);
        store->settle();
        requireLoaded(*store);
        compact = !compact;
        state.ResumeTiming();
        store->setCompact("zq.kyro.module7", compact);
        state.PauseTiming();
        store->settle();
        store.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FirstSaveAfterLoadOwnersShare)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace

int main(int argc, char** argv) {
    // `--write-modules N PATH`: writes the worst-case file of N modules for the start
    // benchmark (`bench_shell_start --modules-file PATH`) and ends.
    if (argc == 4 && std::string(argv[1]) == "--write-modules") {
        const int count = std::atoi(argv[2]);
        if (const auto error = AtomicFile::write(QString::fromLocal8Bit(argv[3]), worstCaseFile(count)))
            return std::fprintf(stderr, "%s\n", qPrintable(*error)), 1;
        return 0;
    }
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    const int status = benchrun::run(argv[0]);
    benchmark::Shutdown();
    return status;
}
