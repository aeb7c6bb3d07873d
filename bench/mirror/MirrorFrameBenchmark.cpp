// The mirror's picture path. On the strand: a camera frame (YUYV, as webcams deliver
// it) converted and cropped to the preview's size. On the main thread: from the newest
// prepared frame to the painted preview, beside drawing a prepared image of the
// preview's size, the least any preview can do. Argument: frame height (720, 1080).

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QVideoFrame>
#include <QVideoFrameFormat>
#include <QVideoSink>

#include <benchmark/benchmark.h>

#include "Features/Mirror/MirrorCameraPreview.h"
#include "Features/Mirror/MirrorFrames.h"
#include "MirrorFramePipe.h"
#include "../BenchRun.h"

using namespace kyrozand;

namespace {

// The tools card of a 760 by 400 point panel, at scale 2.
const QSize kPreview(1200, 620);

QSize frameSize(benchmark::State& state) {
    const int height = static_cast<int>(state.range(0));
    return {height * 16 / 9, height};
}

QVideoFrame yuyvFrame(QSize size) {
    QVideoFrame frame(QVideoFrameFormat(size, QVideoFrameFormat::Format_YUYV));
    frame.map(QVideoFrame::WriteOnly);
    for (int y = 0; y < size.height(); ++y) {
        uchar* line = frame.bits(0) + y * frame.bytesPerLine(0);
        for (int x = 0; x < size.width() * 2; ++x)
            line[x] = static_cast<uchar>((x * 7 + y * 3) & 0xFF);
    }
    frame.unmap();
    return frame;
}

void BM_StrandConversion(benchmark::State& state) {
    const QVideoFrame frame = yuyvFrame(frameSize(state));
    for (auto _ : state) {
        QImage prepared = prepareMirrorFrame(frame.toImage(), {kPreview, 32, true});
        benchmark::DoNotOptimize(prepared.constBits());
    }
}

// The least a widget can do with a prepared picture: draw it.
class ImageWidget final : public QWidget {
public:
    QImage image;
protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.drawImage(QPointF(0, 0), image);
    }
};

void BM_WidgetDrawingPreparedImage(benchmark::State& state) {
    ImageWidget widget;
    widget.resize(kPreview);
    widget.image = prepareMirrorFrame(yuyvFrame(frameSize(state)).toImage(), {kPreview, 32, true});
    QImage target(kPreview, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        QPainter painter(&target);
        widget.render(&painter, QPoint(), QRegion(), QWidget::RenderFlags());
    }
}

void BM_PaintPreparedImage(benchmark::State& state) {
    QImage prepared = prepareMirrorFrame(yuyvFrame(frameSize(state)).toImage(), {kPreview, 32, true});
    QImage target(kPreview, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        QPainter painter(&target);
        painter.drawImage(QPoint(0, 0), prepared);
    }
}

// A frame handed to the sink until the preview has drawn it. Drawn as the repaint-only
// case and the panel draw it, without a window background first; `withBackground` adds
// the background fill of render(QPaintDevice*), as this case measured before, to show
// what that fill alone costs (no frame on the screen has it).
void previewFromNewestFrame(benchmark::State& state, bool withBackground) {
    MirrorFramePipe pipe;
    pipe.makeSink();
    MirrorFrames frames(&pipe);
    MirrorCameraPreview preview(&frames);
    preview.resize(kPreview);
    preview.setSessionRunning(true);
    preview.setMirrored(true);
    pipe.setTarget({kPreview, 16 * preview.devicePixelRatioF(), true, preview.devicePixelRatioF()});
    const QVideoFrame frame = yuyvFrame(frameSize(state));
    QImage target(kPreview, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        state.PauseTiming();
        pipe.videoSink()->setVideoFrame(frame);
        QCoreApplication::sendPostedEvents(); // the conversion, on this thread here
        state.ResumeTiming();
        QCoreApplication::sendPostedEvents(); // the newest frame reaches the preview
        if (withBackground) {
            preview.render(&target);
        } else {
            QPainter painter(&target);
            preview.render(&painter, QPoint(), QRegion(), QWidget::RenderFlags());
        }
    }
}

void BM_PreviewFromNewestFrame(benchmark::State& state) {
    previewFromNewestFrame(state, false);
}

void BM_PreviewFromNewestFrameWithBackground(benchmark::State& state) {
    previewFromNewestFrame(state, true);
}

void BM_PreviewRepaintOnly(benchmark::State& state) {
    MirrorFramePipe pipe;
    pipe.makeSink();
    MirrorFrames frames(&pipe);
    MirrorCameraPreview preview(&frames);
    preview.resize(kPreview);
    preview.setSessionRunning(true);
    pipe.setTarget({kPreview, 16 * preview.devicePixelRatioF(), true, preview.devicePixelRatioF()});
    pipe.videoSink()->setVideoFrame(yuyvFrame(frameSize(state)));
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents();
    QImage target(kPreview, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        QPainter painter(&target);
        preview.render(&painter, QPoint(), QRegion(), QWidget::RenderFlags());
    }
}

} // namespace

BENCHMARK(BM_PreviewRepaintOnly)->Arg(1080)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StrandConversion)->Arg(720)->Arg(1080)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WidgetDrawingPreparedImage)->Arg(720)->Arg(1080)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PaintPreparedImage)->Arg(720)->Arg(1080)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PreviewFromNewestFrame)->Arg(720)->Arg(1080)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PreviewFromNewestFrameWithBackground)->Arg(1080)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    const int status = benchrun::run(argv[0]);
    benchmark::Shutdown();
    return status;
}
