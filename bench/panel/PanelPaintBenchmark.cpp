// One frame of the open panel's border glow at a size it has not had before, as on
// every frame of the open and close animation, beside the background fill of the same
// frame. Arguments: device pixel ratio (the glow's in percent).

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include "Panel/AppearancePainter.h"
#include "../BenchRun.h"

using namespace kyrozand;

namespace {

// Each iteration draws a size one pixel wider than the last, so no cached glow helps.
QRectF nextFrame() {
    static int step = 0;
    step = (step + 1) % 200;
    return QRectF(0, 0, 800 + step, 566);
}

QImage canvas(double dpr) {
    QImage image(static_cast<int>(1000 * dpr), static_cast<int>(566 * dpr),
                 QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::transparent);
    return image;
}

void BM_BackgroundFill(benchmark::State& state) {
    const double dpr = static_cast<double>(state.range(0));
    QImage image = canvas(dpr);
    ZandBackground background;
    background.appearance.backgroundStyle = QStringLiteral("gradient");
    for (auto _ : state) {
        const QRectF frame = nextFrame();
        QPainter painter(&image);
        background.paint(painter, continuousRoundedRect(frame, 24), frame);
    }
}
BENCHMARK(BM_BackgroundFill)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_BorderGlowNewSize(benchmark::State& state) {
    const double dpr = static_cast<double>(state.range(0)) / 100;
    QImage image = canvas(dpr);
    const ZandBorderGlow glow{24, QColor(0xC7, 0xEB, 0x87)};
    for (auto _ : state) {
        QPainter painter(&image);
        glow.paint(painter, nextFrame());
    }
}
BENCHMARK(BM_BorderGlowNewSize)
    ->ArgName("dpr%")
    ->Arg(100)
    ->Arg(125)
    ->Arg(150)
    ->Arg(200)
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    const int status = benchrun::run(argv[0]);
    benchmark::Shutdown();
    return status;
}
