// The Tray's thumbnails for 50 large pictures (PNG and JPEG, 3000 × 2000, made once).
//
// BM_FillTiles: 50 tiles asking the thumbnail loader for their pictures, until every tile
// holds its thumbnail, the main thread running its event loop meanwhile; beside
// BM_DecodeOneThread, the same files decoded with QImageReader scaled to 128 px one after
// the other on one thread. The counter "stall_ms" is the longest the main thread went
// without turning its event loop while the tiles filled (a 1 ms timer measures it);
// BM_IdleStall measures the same with nothing to do for as long, which is what the
// machine's load alone costs.

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "Features/Shelf/ShelfBookmark.h"
#include "Features/Shelf/ShelfStore.h"
#include "Features/Shelf/ShelfThumbnailLoader.h"
#include "Features/Shelf/ShelfTileView.h"
#include "../BenchRun.h"

using namespace kyrozand;

namespace {

constexpr int kCount = 50;

struct Pictures {
    QTemporaryDir dir;
    QStringList files;

    Pictures() {
        QImage image(3000, 2000, QImage::Format_RGB32);
        QPainter painter(&image);
        for (int i = 0; i < 40; ++i)
            painter.fillRect(i * 75, 0, 75, 2000, QColor::fromHsv(i * 9, 200, 220));
        painter.drawEllipse(500, 400, 2000, 1200);
        painter.end();
        const QString png = dir.filePath(QStringLiteral("picture.png"));
        const QString jpeg = dir.filePath(QStringLiteral("picture.jpg"));
        image.save(png, "PNG");
        image.save(jpeg, "JPEG", 90);
        // Copies, so no two tiles share a file (nor a cached thumbnail).
        for (int i = 0; i < kCount; ++i) {
            const QString from = i % 2 == 0 ? png : jpeg;
            const QString to = dir.filePath(QStringLiteral("p%1.%2").arg(i).arg(i % 2 == 0 ? "png" : "jpg"));
            QFile::copy(from, to);
            files << to;
        }
    }
};

Pictures& pictures() {
    static Pictures made;
    return made;
}

void BM_FillTiles(benchmark::State& state) {
    Pictures& p = pictures();
    QTemporaryDir shelf;
    ShelfStore store(shelf.filePath(QStringLiteral("shelf.json")),
                     shelf.filePath(QStringLiteral("ShelfStorage")));
    for (const QString& file : std::as_const(p.files))
        store.addFile(file);
    double longestStall = 0;
    for (auto _ : state) {
        ShelfThumbnailLoader loader(store);
        std::vector<std::unique_ptr<ShelfTileView>> tiles;
        QHash<QString, ShelfTileView*> byKey;
        for (const ShelfItem& item : store.items()) {
            tiles.push_back(std::make_unique<ShelfTileView>(item));
            byKey.insert(item.identityKey(), tiles.back().get());
        }
        int filled = 0;
        QEventLoop loop;
        QObject::connect(&loader, &ShelfThumbnailLoader::thumbnailLoaded, &loop,
                         [&](const QString& key, const QImage& image) {
                             if (ShelfTileView* tile = byKey.value(key)) {
                                 tile->setThumbnail(image);
                                 if (++filled == kCount)
                                     loop.quit();
                             }
                         });
        QObject::connect(&loader, &ShelfThumbnailLoader::thumbnailFailed, &loop, [&] { loop.quit(); });
        QElapsedTimer gap;
        QTimer ticker;
        ticker.setInterval(1);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            longestStall = std::max(longestStall, gap.nsecsElapsed() / 1e6);
            gap.restart();
        });
        gap.start();
        ticker.start();
        for (const ShelfItem& item : store.items())
            loader.request(item);
        loop.exec();
        ticker.stop();
        longestStall = std::max(longestStall, gap.nsecsElapsed() / 1e6);
        if (filled != kCount)
            state.SkipWithError("a thumbnail failed");
    }
    state.counters["stall_ms"] = longestStall;
}
BENCHMARK(BM_FillTiles)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_DecodeOneThread(benchmark::State& state) {
    Pictures& p = pictures();
    for (auto _ : state) {
        for (const QString& file : std::as_const(p.files)) {
            QImageReader reader(file);
            reader.setScaledSize(reader.size().scaled(128, 128, Qt::KeepAspectRatio));
            const QImage image = reader.read();
            benchmark::DoNotOptimize(image.width());
        }
    }
}
BENCHMARK(BM_DecodeOneThread)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// The 1 ms timer alone for 1.5 s: the longest gap the machine gives an idle loop.
void BM_IdleStall(benchmark::State& state) {
    double longestStall = 0;
    for (auto _ : state) {
        QEventLoop loop;
        QElapsedTimer gap;
        QTimer ticker;
        ticker.setInterval(1);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            longestStall = std::max(longestStall, gap.nsecsElapsed() / 1e6);
            gap.restart();
        });
        QTimer::singleShot(1500, &loop, &QEventLoop::quit);
        gap.start();
        ticker.start();
        loop.exec();
    }
    state.counters["stall_ms"] = longestStall;
}
BENCHMARK(BM_IdleStall)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    const int status = benchrun::run(argv[0]);
    benchmark::Shutdown();
    return status;
}
