// The Tray's store with 1,000 and 10,000 file entries, each a real (empty) file.
//
// BM_Load: making the store, which reads and decodes "shelf.json", checks every
// bookmark against its file and writes the file back only where it differs (here it
// does not), beside BM_Parse, reading and parsing the same file as plain JSON.
// Argument: number of entries.
//
// BM_Add: one text added at the front of 10,000 entries (encoding and the atomic write
// of the whole file), beside BM_AtomicWrite, AtomicFile::write of the same bytes.

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <map>
#include <memory>

#include "Features/Shelf/ShelfBookmark.h"
#include "Features/Shelf/ShelfStore.h"
#include "Support/AtomicFile.h"
#include "zand/Json.h"
#include "../BenchRun.h"

using namespace kyrozand;

namespace {

struct Shelf {
    QTemporaryDir dir;
    QString path;
    QString storage;

    explicit Shelf(int count) {
        QDir(dir.path()).mkpath(QStringLiteral("files"));
        path = dir.filePath(QStringLiteral("shelf.json"));
        storage = dir.filePath(QStringLiteral("ShelfStorage"));
        zand::json::Value array = zand::json::array();
        for (int i = 0; i < count; ++i) {
            const QString file = dir.filePath(QStringLiteral("files/Document %1.pdf").arg(i));
            QFile(file).open(QIODevice::WriteOnly);
            ShelfItem item;
            item.id = zand::Uuid::random();
            item.kind = ShelfItem::Kind::file(ShelfBookmark::make(file).value_or(QByteArray()));
            item.displayName = QStringLiteral("Document %1.pdf").arg(i);
            item.addedAt = zand::Date::now();
            item.filePath = file;
            array.push_back(item.toJson());
        }
        QFile out(path);
        out.open(QIODevice::WriteOnly);
        out.write(QByteArray::fromStdString(zand::json::writePretty(array)));
    }
};

Shelf& shelf(int count) {
    static std::map<int, std::unique_ptr<Shelf>> made;
    auto& entry = made[count];
    if (!entry)
        entry = std::make_unique<Shelf>(count);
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

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    const int status = benchrun::run(argv[0]);
    benchmark::Shutdown();
    return status;
}
