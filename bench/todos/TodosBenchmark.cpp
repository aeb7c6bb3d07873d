// The to-dos on the main thread with a long list: one `toggleDone` (the whole list
// encoded and written atomically, synced) beside `AtomicFile::write` of the same bytes,
// in turns in the same iterations (and apart, `BM_AtomicWriteSameBytes`);
// and opening the widget (built, laid out, first frame drawn) with 10,000 active items
// beside 10. The folder follows TMPDIR.

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

#include "Features/Todos/TodoSymbols.h"
#include "Features/Todos/TodosStore.h"
#include "Features/Todos/TodosWidgetView.h"
#include "Support/AtomicFile.h"
#include "Support/UserDefaults.h"
#include "../BenchRun.h"
#include "../Paired.h"

using namespace kyrozand;

namespace {

struct Fixture {
    explicit Fixture(int items) {
        defaults = std::make_unique<UserDefaults>(dir.filePath(QStringLiteral("defaults.json")));
        file = dir.filePath(QStringLiteral("KyroZand/todos.json"));
        const zand::Date now = zand::Date::now();
        zand::json::Value active = zand::json::array();
        for (int i = 0; i < items; ++i) {
            TodoItem item;
            item.id = zand::Uuid::random();
            item.title = QStringLiteral("To-do number %1 with a title of ordinary length").arg(i);
            item.favorite = i % 17 == 0;
            item.createdAt = zand::Date{now.secondsSinceReference - i * 60.0};
            active.push_back(item.toJson());
        }
        zand::json::Value document = zand::json::object();
        document["active"] = std::move(active);
        document["archived"] = zand::json::array();
        (void)AtomicFile::write(file, QByteArray::fromStdString(zand::json::writePretty(document)));
        store = std::make_unique<TodosStore>(file, *defaults);
    }

    QTemporaryDir dir;
    std::unique_ptr<UserDefaults> defaults;
    QString file;
    std::unique_ptr<TodosStore> store;
};

// Paired: the toggle and the plain write of the same bytes in turns in every
// iteration, `vs_reference` the median ratio (see Paired.h).
void BM_ToggleDone(benchmark::State& state) {
    Fixture fixture(static_cast<int>(state.range(0)));
    const zand::Uuid id = fixture.store->todos().front().id;
    fixture.store->toggleDone(id);
    QFile file(fixture.file);
    file.open(QIODevice::ReadOnly);
    const QByteArray bytes = file.readAll();
    const QString other = fixture.dir.filePath(QStringLiteral("KyroZand/plain.json"));
    benchpaired::run(
        state, [&] { fixture.store->toggleDone(id); },
        [&] { benchmark::DoNotOptimize(AtomicFile::write(other, bytes, 0600)); });
    state.counters["file_bytes"] = static_cast<double>(bytes.size());
}
BENCHMARK(BM_ToggleDone)->Arg(10000)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_AtomicWriteSameBytes(benchmark::State& state) {
    Fixture fixture(static_cast<int>(state.range(0)));
    fixture.store->toggleDone(fixture.store->todos().front().id);
    QFile file(fixture.file);
    file.open(QIODevice::ReadOnly);
    const QByteArray bytes = file.readAll();
    for (auto _ : state)
        benchmark::DoNotOptimize(AtomicFile::write(fixture.file, bytes, 0600));
}
BENCHMARK(BM_AtomicWriteSameBytes)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OpenWidget(benchmark::State& state) {
    Fixture fixture(static_cast<int>(state.range(0)));
    QImage frame(440, 330, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        TodosWidgetView widget(*fixture.store, *fixture.defaults);
        widget.resize(440, 330);
        widget.setAttribute(Qt::WA_DontShowOnScreen);
        widget.show();
        frame.fill(Qt::transparent);
        widget.render(&frame);
    }
}
BENCHMARK(BM_OpenWidget)->Arg(10)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    TodoSymbols::install();
    benchmark::Initialize(&argc, argv);
    const int status = benchrun::run(argv[0]);
    benchmark::Shutdown();
    return status;
}
