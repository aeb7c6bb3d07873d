// The notes with 1,000 notes of 10 KB each.
//
// BM_Keystroke: one keystroke into the selected note, from the store's change to the
// note list repainted, with the list in "Title (A–Z)" order (every title and sort key
// computed again), beside the same with a single note. Argument: number of notes.
//
// BM_SaveNow: writing those 10 MB with saveNow(), beside AtomicFile::write of the same
// bytes in turns in the same iterations (and apart, BM_AtomicWrite).

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

#include "Features/Notes/NotesListView.h"
#include "Features/Notes/NotesStore.h"
#include "Features/Notes/NotesWidgetView.h"
#include "Support/AtomicFile.h"
#include "Support/MainScheduler.h"
#include "Support/UserDefaults.h"
#include "../BenchRun.h"
#include "../Paired.h"

using namespace kyrozand;

namespace {

// Delayed saves never fall due while measuring.
class NoScheduler final : public MainScheduler {
public:
    std::unique_ptr<ScheduledWork> after(std::chrono::milliseconds, std::function<void()>) override {
        return std::make_unique<ScheduledWork>();
    }
};

QString noteText(int index) {
    // About 10 KB: a title line and a body of words.
    QString text = QStringLiteral("Note %1 about item %2\n").arg(index).arg((index * 7919) % 1000);
    const QString line = QStringLiteral("The quick brown fox jumps over the lazy dog, again and again. ");
    while (text.size() < 10 * 1024)
        text += line;
    return text.left(10 * 1024);
}

struct Fixture {
    QTemporaryDir dir;
    NoScheduler scheduler;
    std::unique_ptr<NotesStore> store;

    explicit Fixture(int count) {
        store =
            std::make_unique<NotesStore>(QDir(dir.path()).filePath(QStringLiteral("notes.json")), scheduler);
        for (int i = 0; i < count; ++i)
            store->createNote(noteText(i));
    }
};

void BM_Keystroke(benchmark::State& state) {
    Fixture f(static_cast<int>(state.range(0)));
    QTemporaryDir home;
    UserDefaults defaults(QDir(home.path()).filePath(QStringLiteral("defaults.json")));
    defaults.setText(NotesWidgetView::kSortOrderKey, QStringLiteral("alphabetical"));
    NotesWidgetView widget(*f.store, defaults);
    widget.resize(700, 300);
    widget.show();
    QApplication::processEvents();
    const zand::Uuid id = widget.selectedNote()->id;
    QString text = widget.selectedNote()->text;
    for (auto _ : state) {
        text.append(QLatin1Char('x'));
        f.store->updateText(text, id);
        widget.listView()->viewport()->repaint();
    }
}
BENCHMARK(BM_Keystroke)->Arg(1)->Arg(1000)->Unit(benchmark::kMillisecond);

// Paired: saveNow() and the plain write of the same bytes in turns in every
// iteration, `vs_reference` the median ratio (see Paired.h).
void BM_SaveNow(benchmark::State& state) {
    Fixture f(1000);
    f.store->saveNow();
    QFile file(f.store->filePath());
    file.open(QIODevice::ReadOnly);
    const QByteArray bytes = file.readAll();
    const QString target = QDir(f.dir.path()).filePath(QStringLiteral("copy.json"));
    benchpaired::run(
        state, [&] { f.store->saveNow(); }, [&] { benchmark::DoNotOptimize(AtomicFile::write(target, bytes)); });
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * bytes.size());
}
BENCHMARK(BM_SaveNow)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_AtomicWrite(benchmark::State& state) {
    Fixture f(1000);
    f.store->saveNow();
    QFile file(f.store->filePath());
    file.open(QIODevice::ReadOnly);
    const QByteArray bytes = file.readAll();
    const QString target = QDir(f.dir.path()).filePath(QStringLiteral("copy.json"));
    for (auto _ : state)
        benchmark::DoNotOptimize(AtomicFile::write(target, bytes));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * bytes.size());
}
BENCHMARK(BM_AtomicWrite)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    const int status = benchrun::run(argv[0]);
    benchmark::Shutdown();
    return status;
}
