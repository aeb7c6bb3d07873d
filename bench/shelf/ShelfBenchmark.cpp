// The Tray's store with 1,000 and 10,000 file entries, each a real (empty) file.
//
// BM_Load: making the store, which reads and decodes "shelf.json", checks every
// bookmark against its file and writes the file back only where it differs (here it
// does not), beside BM_Parse, reading and parsing the same file as plain JSON.
// Argument: number of entries. BM_LoadOlder: the same for a file whose references are
// of the older layout (without what proves a file the same one), which the load renews
// and writes back: the file as it was is put in place before each load.
//
// BM_LoadAside: the program's store made and its file read on the store's own thread,
// until the entries are in, with the longest the event loop was held meanwhile
// ("longest_gap_ms", a 1 ms timer's longest gap).
//
// BM_Look: one whole look at where 1,000 or 10,000 held files are (none moved), as a
// Tray without the kernel's watch makes at each showing and every two seconds while
// shown, with the longest the event loop was held meanwhile ("longest_gap_ms").
//
// BM_Add: one text added at the front of 10,000 entries (encoding and the atomic write
// of the whole file), beside BM_AtomicWrite, AtomicFile::write of the same bytes.
//
// BM_Intake: a paste of 1,000 or 10,000 files (each a real, empty file) into an empty
// Tray, as the program's store takes it: a slice of the files per turn of the event
// loop, then one change and one write on the store's own thread, until that write has
// landed. Counters: "per_file_us" (to see that it grows linearly) and "longest_gap_ms",
// the longest the event loop was held meanwhile (a 1 ms timer's longest gap), the
// panel's answer time.

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <map>
#include <memory>

#include "../BenchRun.h"
#include "Features/Shelf/ShelfBookmark.h"
#include "Features/Shelf/ShelfStore.h"
#include "Support/AtomicFile.h"
#include "zand/Json.h"

using namespace kyrozand;

namespace {

// A reference of the older layout: "KZB", version 1, device and inode, the path.
QByteArray olderBookmark(const QString& file) {
    const std::optional<QByteArray> made = ShelfBookmark::make(file);
    const auto identity = made ? ShelfBookmark::identity(*made) : std::nullopt;
    if (!identity)
        return {};
    QByteArray out("KZB\x01", 4);
    out.append(reinterpret_cast<const char*>(&identity->first), 8);
    out.append(reinterpret_cast<const char*>(&identity->second), 8);
    out.append(QFile::encodeName(file));
    return out;
}

struct Shelf {
    QTemporaryDir dir;
    QString path;
    QString storage;
    QByteArray bytes;

    explicit Shelf(int count, bool older = false) {
        QDir(dir.path()).mkpath(QStringLiteral("files"));
        path = dir.filePath(QStringLiteral("shelf.json"));
        storage = dir.filePath(QStringLiteral("ShelfStorage"));
        zand::json::Value array = zand::json::array();
        for (int i = 0; i < count; ++i) {
            const QString file = dir.filePath(QStringLiteral("files/Document %1.pdf").arg(i));
            QFile(file).open(QIODevice::WriteOnly);
            ShelfItem item;
            item.id = zand::Uuid::random();
            item.setKind(ShelfItem::Kind::file(older ? olderBookmark(file)
                                                    : ShelfBookmark::make(file).value_or(QByteArray())));
            item.setDisplayName(QStringLiteral("Document %1.pdf").arg(i));
            item.addedAt = zand::Date::now();
            item.setFilePath(file);
            array.push_back(item.toJson());
        }
        bytes = QByteArray::fromStdString(zand::json::writePretty(array));
        restore();
    }
    // The file as it was made (a load of the older layout writes it anew).
    void restore() const {
        QFile out(path);
        out.open(QIODevice::WriteOnly | QIODevice::Truncate);
        out.write(bytes);
    }
};

Shelf& shelf(int count, bool older = false) {
    static std::map<std::pair<int, bool>, std::unique_ptr<Shelf>> made;
    auto& entry = made[{count, older}];
    if (!entry)
        entry = std::make_unique<Shelf>(count, older);
    return *entry;
}

void BM_Load(benchmark::State& state) {
    Shelf& s = shelf(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        ShelfStore store(s.path, s.storage);
        benchmark::DoNotOptimize(store.items().size());
    }
}
BENCHMARK(BM_Load)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LoadOlder(benchmark::State& state) {
    Shelf& s = shelf(static_cast<int>(state.range(0)), true);
    for (auto _ : state) {
        state.PauseTiming();
        s.restore();
        state.ResumeTiming();
        ShelfStore store(s.path, s.storage);
        benchmark::DoNotOptimize(store.items().size());
    }
}
BENCHMARK(BM_LoadOlder)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Look(benchmark::State& state) {
    Shelf& s = shelf(static_cast<int>(state.range(0)));
    ShelfStore store(s.path, s.storage, nullptr, ShelfStore::Threading::callerThread,
                     ShelfStore::Watching::none);
    while (store.isTakingHold())
        QCoreApplication::processEvents();
    qint64 longest = 0;
    for (auto _ : state) {
        QElapsedTimer gap;
        QTimer tick;
        tick.setInterval(1);
        QObject::connect(&tick, &QTimer::timeout, [&] { longest = std::max(longest, gap.restart()); });
        gap.start();
        tick.start();
        store.lookAtFiles();
        while (store.isLooking())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        longest = std::max(longest, gap.elapsed());
    }
    state.counters["longest_gap_ms"] = static_cast<double>(longest);
}
BENCHMARK(BM_Look)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LoadAside(benchmark::State& state) {
    Shelf& s = shelf(static_cast<int>(state.range(0)), state.range(1) != 0);
    qint64 longest = 0;
    for (auto _ : state) {
        state.PauseTiming();
        s.restore();
        QElapsedTimer gap;
        QTimer tick;
        tick.setInterval(1);
        QObject::connect(&tick, &QTimer::timeout, [&] { longest = std::max(longest, gap.restart()); });
        gap.start();
        tick.start();
        state.ResumeTiming();
        {
            ShelfStore store(s.path, s.storage, nullptr, ShelfStore::Threading::background);
            while (store.isLoading())
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            longest = std::max(longest, gap.elapsed());
            state.PauseTiming();
            if (store.items().size() != state.range(0))
                state.SkipWithError("not every entry was read");
            tick.stop();
        }
        state.ResumeTiming();
    }
    state.counters["longest_gap_ms"] = static_cast<double>(longest);
}
BENCHMARK(BM_LoadAside)
    ->Args({1000, 0})
    ->Args({10000, 0})
    ->Args({10000, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_Parse(benchmark::State& state) {
    Shelf& s = shelf(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        QFile in(s.path);
        in.open(QIODevice::ReadOnly);
        const QByteArray bytes = in.readAll();
        auto value = zand::json::parse(std::string_view(bytes.constData(), bytes.size()));
        benchmark::DoNotOptimize(value.size());
    }
}
BENCHMARK(BM_Parse)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Add(benchmark::State& state) {
    Shelf& s = shelf(10000);
    ShelfStore store(s.path, s.storage);
    int n = 0;
    for (auto _ : state)
        store.addText(QStringLiteral("clipping %1").arg(++n));
}
BENCHMARK(BM_Add)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_AtomicWrite(benchmark::State& state) {
    Shelf& s = shelf(10000);
    QFile in(s.path);
    in.open(QIODevice::ReadOnly);
    const QByteArray bytes = in.readAll();
    const QString target = s.dir.filePath(QStringLiteral("plain.json"));
    for (auto _ : state)
        (void)AtomicFile::write(target, bytes, 0600);
}
BENCHMARK(BM_AtomicWrite)->Unit(benchmark::kMillisecond)->UseRealTime();

struct Files {
    QTemporaryDir dir;
    QList<QUrl> urls;
    explicit Files(int count) {
        for (int i = 0; i < count; ++i) {
            const QString file = dir.filePath(QStringLiteral("Pasted %1.txt").arg(i));
            QFile(file).open(QIODevice::WriteOnly);
            urls.append(QUrl::fromLocalFile(file));
        }
    }
};

void BM_Intake(benchmark::State& state) {
    static std::map<std::int64_t, std::unique_ptr<Files>> made;
    auto& files = made[state.range(0)];
    if (!files)
        files = std::make_unique<Files>(static_cast<int>(state.range(0)));
    QMimeData data;
    data.setUrls(files->urls);
    qint64 longest = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        ShelfStore store(dir.filePath(QStringLiteral("shelf.json")),
                         dir.filePath(QStringLiteral("ShelfStorage")), nullptr,
                         ShelfStore::Threading::background);
        bool written = false;
        QObject::connect(&store, &ShelfStore::saved, [&] { written = true; });
        QElapsedTimer gap;
        QTimer tick;
        tick.setInterval(1);
        QObject::connect(&tick, &QTimer::timeout, [&] { longest = std::max(longest, gap.restart()); });
        state.ResumeTiming();
        gap.start();
        tick.start();
        store.paste(data);
        while (!written)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        longest = std::max(longest, gap.elapsed());
        state.PauseTiming();
        if (store.items().size() != files->urls.size())
            state.SkipWithError("not every file was taken in");
        tick.stop();
        state.ResumeTiming();
    }
    state.counters["longest_gap_ms"] = static_cast<double>(longest);
    state.counters["per_file_us"] =
        benchmark::Counter(static_cast<double>(state.range(0)),
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Intake)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    const int status = benchrun::run(argv[0]);
    benchmark::Shutdown();
    return status;
}
