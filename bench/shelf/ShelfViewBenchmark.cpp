// The Tray's view showing every entry ("Show all") of 6, 1,000 and 10,000 file entries,
// each a real (empty) file, in a view of the open Tray's size with the thumbnail loader.
//
// BM_FirstShow/N: the Tray's first showing as the program has it: the store made and
// loaded (the program makes it when the Tray is first shown) and the view made and
// shown over it (a long Tray shows collapsed); counters "heap_kb", what the shown view
// holds on the heap, "first_rss_kb", how much the process grew in its first showing,
// store included, "store_heap_kb", what the store holds on the heap, and "tiles".
// BM_ShowAll/N: expanding the stack until the event loop is idle again; the 6-entry case
// is the reference (a Tray that never collapses). Counters: "tiles", the tile widgets
// that exist afterwards; "rss_kb", how much the process grew from the shown, collapsed
// Tray over all the expansions of the case (so a view that keeps what it built shows it).
// BM_ScrollPage: one page down the 10,000 expanded entries, the tiles that came into
// view built and the others dropped, until the event loop is idle.

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <memory>

#include "../BenchRun.h"
#include "Features/Shelf/ShelfBookmark.h"
#include "Features/Shelf/ShelfStore.h"
#include "Features/Shelf/ShelfThumbnailLoader.h"
#include "Features/Shelf/ShelfTileView.h"
#include "Features/Shelf/ShelfView.h"
#include "Support/UserDefaults.h"
#include "zand/Json.h"

using namespace kyrozand;

namespace {

long residentKb() {
    std::ifstream statm("/proc/self/statm");
    long size = 0;
    long resident = 0;
    statm >> size >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// The heap's bytes in use, in KiB.
long heapKb() {
    return static_cast<long>(mallinfo2().uordblks / 1024);
}

void settle() {
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
}

struct Tray {
    QTemporaryDir dir;
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<ShelfStore> store;
    std::unique_ptr<ShelfThumbnailLoader> thumbnails;
    QWidget window;
    ShelfView* view = nullptr;

    QString path;

    // `shown`: the view is made and shown at once; else nothing is made yet, as before
    // the program starts: `start` makes the store, the first `show` the loader and view.
    explicit Tray(int count, bool shown = true) {
        QDir(dir.path()).mkpath(QStringLiteral("files"));
        path = dir.filePath(QStringLiteral("shelf.json"));
        zand::json::Value array = zand::json::array();
        for (int i = 0; i < count; ++i) {
            const QString file = dir.filePath(QStringLiteral("files/Document %1.pdf").arg(i));
            QFile(file).open(QIODevice::WriteOnly);
            ShelfItem item;
            item.id = zand::Uuid::random();
            item.setKind(ShelfItem::Kind::file(ShelfBookmark::make(file).value_or(QByteArray())));
            item.setDisplayName(QStringLiteral("Document %1.pdf").arg(i));
            item.addedAt = zand::Date::now();
            item.setFilePath(file);
            array.push_back(item.toJson());
        }
        QFile out(path);
        out.open(QIODevice::WriteOnly);
        out.write(QByteArray::fromStdString(zand::json::writePretty(array)));
        out.close();
        defaults = std::make_unique<UserDefaults>(dir.filePath(QStringLiteral("defaults.json")));
        new QVBoxLayout(&window);
        window.resize(620, 264);
        if (shown)
            show();
        settle();
    }

    // As the program's own store: made at start, reading and writing on its threads,
    // until its entries are in and their files held.
    void start() {
        store = std::make_unique<ShelfStore>(path, dir.filePath(QStringLiteral("ShelfStorage")), nullptr,
                                             ShelfStore::Threading::background);
        while (store->isLoading() || store->isTakingHold())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        settle();
    }

    void show() {
        if (!store)
            start();
        if (!thumbnails)
            thumbnails = std::make_unique<ShelfThumbnailLoader>(*store);
        view = new ShelfView(*store, *defaults, &window);
        view->setThumbnailLoader(thumbnails.get());
        window.layout()->addWidget(view);
        window.show();
        settle();
    }

    void hide() {
        window.hide();
        delete view;
        view = nullptr;
        settle();
    }
};

// The Tray's first showing, its view made and shown over the store the program made and
// loaded at start, collapsed as a long Tray opens. `heap_kb` is what the shown view holds
// on the heap (the same in every iteration); `first_rss_kb` what the process grew by in
// the very first showing of the case in this process (later ones reuse what earlier
// ones freed): run one case alone, `--benchmark_filter=FirstShow/10000$`, for the first
// showing of a fresh program. At start: `start_rss_kb`, what the process grew by while
// the store was made, loaded and its files held, and `store_heap_kb`, what it holds.
void BM_FirstShow(benchmark::State& state) {
    static std::map<std::int64_t, long> firstGrowth;
    Tray tray(static_cast<int>(state.range(0)), false);
    long heap = 0;
    const long startBefore = residentKb();
    const long startHeapBefore = heapKb();
    tray.start();
    const long startRss = residentKb() - startBefore;
    const long storeHeap = heapKb() - startHeapBefore;
    double tiles = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const long before = residentKb();
        const long heapBefore = heapKb();
        state.ResumeTiming();
        tray.show();
        state.PauseTiming();
        firstGrowth.try_emplace(state.range(0), residentKb() - before);
        heap = heapKb() - heapBefore;
        tiles = static_cast<double>(tray.view->findChildren<ShelfTileView*>().size());
        tray.hide();
        state.ResumeTiming();
    }
    state.counters["tiles"] = tiles;
    state.counters["heap_kb"] = static_cast<double>(heap);
    state.counters["store_heap_kb"] = static_cast<double>(storeHeap);
    state.counters["first_rss_kb"] = static_cast<double>(firstGrowth[state.range(0)]);
    state.counters["start_rss_kb"] = static_cast<double>(startRss);
}
BENCHMARK(BM_FirstShow)->Arg(6)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ShowAll(benchmark::State& state) {
    Tray tray(static_cast<int>(state.range(0)));
    const long before = residentKb();
    for (auto _ : state) {
        tray.view->setStackExpanded(true);
        settle();
        state.PauseTiming();
        state.counters["tiles"] = static_cast<double>(tray.view->findChildren<ShelfTileView*>().size());
        tray.view->setStackExpanded(false);
        settle();
        state.ResumeTiming();
    }
    state.counters["rss_kb"] = static_cast<double>(residentKb() - before);
}
BENCHMARK(BM_ShowAll)->Arg(6)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ScrollPage(benchmark::State& state) {
    Tray tray(10000);
    tray.view->setStackExpanded(true);
    settle();
    QScrollBar* bar = tray.view->findChild<QScrollArea*>()->verticalScrollBar();
    for (auto _ : state) {
        const int next = bar->value() + bar->pageStep();
        bar->setValue(next > bar->maximum() ? 0 : next);
        settle();
    }
    state.counters["tiles"] = static_cast<double>(tray.view->findChildren<ShelfTileView*>().size());
}
BENCHMARK(BM_ScrollPage)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    const int status = benchrun::run(argv[0]);
    benchmark::Shutdown();
    return status;
}
