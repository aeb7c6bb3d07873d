// Every store the program reads at start, with its file at its size limit (or, for the
// notes and the to-dos, the 57 MB of about 900,000 small objects that held the main
// thread for seconds), damaged at its very end so that all of it is parsed first; and two
// valid files of many records: 50 MB of notes and 300,000 to-dos.
//
// BM_StoreStart/<store>: the store made as the program makes it, until its file has
// been taken in; the figure (manual time) is the longest time the main thread did not
// turn its event loop, measured by a 1 ms heartbeat, the store's making included. The
// counter `read_ms` is the plain read of the same file's bytes on the main thread in
// the same iteration (AtomicFile::read): what the main thread would stop for at the
// least had it read the file itself. `mb` is the file's size. `idle_ms`, the longest an
// event loop with nothing to do did not turn over a second right after: what the
// machine's load alone costs. Target: at most 100 ms for every store.

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUuid>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <string>

#include <malloc.h>

#include "../BenchRun.h"
#include "../LongestStop.h"
#include "../Paired.h"
#include "Features/Automations/AutomationStore.h"
#include "Features/Notes/NotesStore.h"
#include "Features/Todos/TodosDocument.h"
#include "Features/Todos/TodosStore.h"
#include "Modules/ModuleStore.h"
#include "Plugins/NativePluginStore.h"
#include "Plugins/PluginIndex.h"
#include "Support/AtomicFile.h"
#include "Support/MainScheduler.h"
#include "Support/UserDefaults.h"
#include "zand/ActionRouter.h"
#include "zand/workflows/WorkflowFiles.h"

using namespace kyrozand;

namespace {

// `head`, then small objects up to `bytes`, then a last object cut short.
QByteArray damaged(const QByteArray& head, qint64 bytes) {
    QByteArray out;
    out.reserve(bytes + 64);
    out += head;
    const QByteArray object = R"({"id":123456,"title":"a small object of the kind","done":false},)";
    while (out.size() + object.size() + 16 < bytes)
        out += object;
    out += R"({"id":1,"title":"cut sho)";
    return out;
}

// A valid notes file of `bytes`: notes of 10 KB of text each.
QByteArray validNotes(qint64 bytes) {
    QByteArray out = R"({"notes":[)";
    const QByteArray text = QByteArray("The quick brown fox jumps over the lazy dog. ").repeated(230);
    for (int i = 0; out.size() + text.size() + 200 < bytes; ++i) {
        if (i > 0)
            out += ',';
        out += R"({"createdAt":"2026-01-02T03:04:05Z","id":")" +
               QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toLatin1() + R"(","text":")" +
               text + R"(","updatedAt":"2026-01-02T03:04:05Z"})";
    }
    out += R"(],"version":1})";
    return out;
}

// A valid to-dos file as the program writes it: `count` to-dos with short titles (300,000
// make about 60 MB).
QByteArray validTodos(int count) {
    std::vector<TodoItem> active;
    active.reserve(static_cast<std::size_t>(count));
    const zand::Date created = zand::Date::fromUnixSeconds(1767322800);
    for (int i = 0; i < count; ++i) {
        TodoItem item;
        item.id = zand::Uuid::random();
        item.title = QStringLiteral("Call the garage, %1").arg(i);
        item.favorite = i % 7 == 0;
        item.createdAt = created;
        active.push_back(std::move(item));
    }
    const std::string bytes = TodosDocument::encode(active, {});
    return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(bytes);
}

struct Case {
    const char* name;
    // Relative to the application folder.
    const char* file;
    std::function<QByteArray()> bytes;
    // Makes the store; calls `done` once its file is in (at once for a store that reads
    // it while it is made). Returns what keeps the store alive.
    std::function<std::shared_ptr<void>(const QString& folder, const std::function<void()>& done)> make;
};

std::shared_ptr<void> whenMade(std::shared_ptr<void> store, const std::function<void()>& done) {
    done();
    return store;
}

// The stores that read more than one of the files above.
std::shared_ptr<void> pluginStore(const QString& folder, const std::function<void()>& done) {
    return whenMade(
        std::make_shared<NativePluginStore>(std::filesystem::path((folder + "/Plugins").toStdString())),
        done);
}
std::shared_ptr<void> automationStore(const QString& folder, const std::function<void()>& done) {
    return whenMade(
        std::make_shared<AutomationStore>(std::filesystem::path((folder + "/Automations").toStdString()),
                                          MainScheduler::system(), zand::RouterClock::system(), nullptr),
        done);
}

const Case cases[] = {
    {"notes, 57 MB damaged", "notes.json", [] { return damaged(R"({"version":1,"notes":[)", 57'000'000); },
     [](const QString& folder, const std::function<void()>& done) {
         auto store =
             std::make_shared<NotesStore>(folder + "/notes.json", MainScheduler::system(),
                                          NotesStore::Clock{}, nullptr, NotesStore::Threading::background);
         QObject::connect(store.get(), &NotesStore::loaded, done);
         return std::shared_ptr<void>(store);
     }},
    {"notes, 50 MB valid", "notes.json", [] { return validNotes(50'000'000); },
     [](const QString& folder, const std::function<void()>& done) {
         auto store =
             std::make_shared<NotesStore>(folder + "/notes.json", MainScheduler::system(),
                                          NotesStore::Clock{}, nullptr, NotesStore::Threading::background);
         QObject::connect(store.get(), &NotesStore::loaded, done);
         return std::shared_ptr<void>(store);
     }},
    {"to-dos, 57 MB damaged", "todos.json",
     [] { return damaged(R"({"archived":[],"active":[)", 57'000'000); },
     [](const QString& folder, const std::function<void()>& done) {
         static UserDefaults defaults(
             QDir::temp().filePath(QStringLiteral("bench-store-loads-defaults.json")));
         auto store = std::make_shared<TodosStore>(folder + "/todos.json", defaults, &zand::Date::now,
                                                   nullptr, TodosStore::Threading::background);
         QObject::connect(store.get(), &TodosStore::loaded, done);
         return std::shared_ptr<void>(store);
     }},
    {"to-dos, 300,000 valid (60 MB)", "todos.json", [] { return validTodos(300'000); },
     [](const QString& folder, const std::function<void()>& done) {
         static UserDefaults defaults(
             QDir::temp().filePath(QStringLiteral("bench-store-loads-defaults.json")));
         auto store = std::make_shared<TodosStore>(folder + "/todos.json", defaults, &zand::Date::now,
                                                   nullptr, TodosStore::Threading::background);
         QObject::connect(store.get(), &TodosStore::loaded, done);
         return std::shared_ptr<void>(store);
     }},
    {"modules, 8 MiB damaged", "modules-v1.json", [] { return damaged("[", ModuleStore::maximumFileBytes); },
     [](const QString& folder, const std::function<void()>& done) {
         auto store = std::make_shared<ModuleStore>(folder + "/modules-v1.json", std::nullopt, nullptr,
                                                    ModuleStore::Threading::background);
         QObject::connect(store.get(), &ModuleStore::loaded, done);
         return std::shared_ptr<void>(store);
     }},
    {"workflows library, 2 MiB damaged", "Automations/workflows-v1.json",
     [] { return damaged("[", zand::WorkflowFiles::maximumFileBytes); }, automationStore},
    {"workflow history, 2 MiB damaged", "Automations/history-v1.json",
     [] { return damaged("[", zand::WorkflowFiles::maximumFileBytes); }, automationStore},
    {"plugin index, 256 KiB damaged", "Plugins/installed-v1.json",
     [] { return damaged("[", PluginIndex::maximumBytes); }, pluginStore},
    {"action grants, 1 MiB damaged", "Plugins/action-grants-v1.json",
     [] { return damaged("[", zand::ActionRouter::maximumGrantsFileBytes); }, pluginStore},
    {"action history, 256 KiB damaged", "Plugins/action-history-v1.json",
     [] { return damaged("[", zand::ActionRouter::maximumHistoryFileBytes); }, pluginStore},
    {"settings, 8 MiB damaged", "defaults.json",
     [] { return damaged("{\"a\":[", UserDefaults::kFileSizeLimit); },
     [](const QString& folder, const std::function<void()>& done) {
         return whenMade(std::make_shared<UserDefaults>(folder + "/defaults.json"), done);
     }},
};

void BM_StoreStart(benchmark::State& state) {
    const Case& c = cases[state.range(0)];
    state.SetLabel(c.name);
    QTemporaryDir dir;
    const QString folder = dir.path();
    const QString path = folder + QLatin1Char('/') + QLatin1String(c.file);
    const QByteArray bytes = c.bytes();
    std::vector<double> reads;
    std::vector<double> idles;
    for (auto _ : state) {
        state.PauseTiming();
        // Every start finds the damaged file in place again.
        writeFile(path, bytes);
        state.ResumeTiming();
        bool done = false;
        benchstop::LongestStop stops;
        std::shared_ptr<void> store = c.make(folder, [&] { done = true; });
        stops.mark();
        while (!done)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        // The turn after the file is in, where the views would take it, and the next
        // allocation of a page or so the main thread makes (a paint's line of pixels):
        // the first one after the loader freed what it built pays for merging it.
        QCoreApplication::processEvents();
        benchmark::DoNotOptimize(std::make_unique<char[]>(4096).get());
        stops.mark();
        QCoreApplication::processEvents();
        const double longest = stops.stop();
        state.SetIterationTime(longest);
        state.PauseTiming();
        store.reset();
        idles.push_back(benchstop::idleLongest(1.0));
        writeFile(path, bytes);
        reads.push_back(benchpaired::measure([&] {
                            benchmark::DoNotOptimize(
                                AtomicFile::read(path, std::numeric_limits<qint64>::max()));
                        }).wall);
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
        state.ResumeTiming();
    }
    state.counters["read_ms"] = benchpaired::median(reads) * 1000;
    state.counters["idle_ms"] = benchpaired::median(idles) * 1000;
    state.counters["mb"] = static_cast<double>(bytes.size()) / 1e6;
}
BENCHMARK(BM_StoreStart)
    ->DenseRange(0, static_cast<int>(std::size(cases)) - 1)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);

} // namespace

int main(int argc, char** argv) {
    // The program's heap, as its main() sets it (one arena, large blocks mapped on their
    // own): the reading threads share it with the main thread.
    ::mallopt(M_ARENA_MAX, 1);
    ::mallopt(M_MMAP_THRESHOLD, 256 * 1024);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    const int status = benchrun::run(argv[0]);
    benchmark::Shutdown();
    return status;
}
