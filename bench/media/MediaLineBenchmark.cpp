// One adapter line carrying a cover of 100 KB, 1 MB or 4 MB, through the transport's
// decoding and the tint, beside a bare parse of the same line plus QImage::fromData of
// the same bytes.

#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QRandomGenerator>

#include <algorithm>
#include <cmath>
#include <map>

#include <nlohmann/json.hpp>

#include "Features/Media/MediaAdapterTransport.h"
#include "Features/Media/MediaArtworkColor.h"
#include "Features/Media/MediaArtworkImage.h"
#include "../BenchRun.h"

namespace {

// A noisy PNG (noise does not compress) of about `bytes`.
QByteArray coverOfAbout(qint64 bytes) {
    // Three bytes a pixel: for 1,000,000 bytes the side is 577, which makes 998,787 bytes of
    // pixels.
    const int side = static_cast<int>(std::sqrt(bytes / 3.0));
    QImage image(side, side, QImage::Format_RGB888);
    // The fixed seed gives the same noise, and so the same cover, in every run.
    QRandomGenerator random(7);
    for (int y = 0; y < side; ++y) {
        // Rows are padded to four bytes (1731 becomes 1732 at side 577), so each row's start is
        // asked for instead of computed from the width.
        uchar* row = image.scanLine(y);
        for (int x = 0; x < side * 3; ++x)
            row[x] = static_cast<uchar>(random.bounded(256));
    }
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG", 0);
    return data;
}

// The cover is the last value, so exactly three characters follow its base64: a quote and two
// braces. CoverOnly and TintOnly cut the text by that count.
std::string lineWith(const QByteArray& cover) {
    return R"({"payload":{"title":"Song","artist":"Artist","album":"Album","playing":true,)"
           R"("durationMicros":215000000,"elapsedTimeMicros":1000000,"timestampEpochMicros":1700000000000000,)"
           R"("artworkData":")" +
           cover.toBase64().toStdString() + "\"}}";
}

// Builds the line for a size on first use and keeps it until the program ends. References into a
// std::map stay valid when other sizes are added, so callers may hold on to them.
const std::string& line(qint64 bytes) {
    static std::map<qint64, std::string> lines;
    auto& found = lines[bytes];
    if (found.empty())
        found = lineWith(coverOfAbout(bytes));
    return found;
}

void DecodeAndTint(benchmark::State& state) {
    const std::string& text = line(state.range(0));
    for (auto _ : state) {
        auto decoded = kyrozand::MediaAdapterTransport::decode(text);
        QColor tint = kyrozand::MediaArtworkColor::tint(decoded->artworkImage.get());
        benchmark::DoNotOptimize(tint);
    }
    // Counts the whole line, base64 included, just as the bare case does, so the two rates can be
    // compared.
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}

void BareParseAndFromData(benchmark::State& state) {
    const std::string& text = line(state.range(0));
    for (auto _ : state) {
        const nlohmann::json document = nlohmann::json::parse(text);
        // Taken by reference, and wrapped below without a copy, so the bare path pays only for
        // parsing, base64 and the image. The document has to outlive both.
        const std::string& base64 = document["payload"]["artworkData"].get_ref<const std::string&>();
        QImage image =
            QImage::fromData(QByteArray::fromBase64(QByteArray::fromRawData(base64.data(), base64.size())));
        benchmark::DoNotOptimize(image);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}

void CoverOnly(benchmark::State& state) {
    const std::string& text = line(state.range(0));
    // The searched text is 14 characters long, so this is the first character of the base64. The
    // length then leaves out the closing quote and the two braces.
    const auto start = text.find("artworkData\":\"") + 14;
    const std::string_view base64(text.data() + start, text.size() - start - 3);
    for (auto _ : state) {
        auto image = kyrozand::MediaArtworkImage::decodeBase64(base64);
        benchmark::DoNotOptimize(image);
    }
}

void TintOnly(benchmark::State& state) {
    const std::string& text = line(state.range(0));
    const auto start = text.find("artworkData\":\"") + 14;
    // Decoded once before the loop, so only the tint is timed.
    auto image = kyrozand::MediaArtworkImage::decodeBase64(
        std::string_view(text.data() + start, text.size() - start - 3));
    for (auto _ : state) {
        QColor tint = kyrozand::MediaArtworkColor::tint(image.get());
        benchmark::DoNotOptimize(tint);
    }
}

// The fastest of the repetitions: on a shared machine the others measure the neighbours.
double fastest(const std::vector<double>& times) {
    return *std::min_element(times.begin(), times.end());
}

// These two time single parts of DecodeAndTint at 1 MB, to show where its time goes.
BENCHMARK(CoverOnly)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(TintOnly)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(DecodeAndTint)
    ->Arg(100'000)
    ->Arg(1'000'000)
    ->Arg(4'000'000)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(7)
    ->ComputeStatistics("min", fastest);
// Same sizes, repetitions and "min" statistic as DecodeAndTint, so the rows can be set side by
// side.
BENCHMARK(BareParseAndFromData)
    ->Arg(100'000)
    ->Arg(1'000'000)
    ->Arg(4'000'000)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(7)
    ->ComputeStatistics("min", fastest);

} // namespace

int main(int argc, char** argv) {
    // Qt picks its platform plugin while the application object is built, so this must come first.
    // With it the benchmark needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // Both paths run once on every line first, so neither pays for growing the heap (the
    // allocator's first megabyte buffers come from fresh pages) inside its timing.
    for (qint64 bytes : {100'000, 1'000'000, 4'000'000}) {
        // Also builds and stores each line, which keeps the making of the noise and the PNG out of
        // the benchmarks.
        const std::string& text = line(bytes);
        (void)kyrozand::MediaAdapterTransport::decode(text);
        const nlohmann::json document = nlohmann::json::parse(text);
        const std::string& base64 = document["payload"]["artworkData"].get_ref<const std::string&>();
        (void)QImage::fromData(QByteArray::fromBase64(QByteArray::fromRawData(base64.data(), base64.size())));
    }
    const int status = benchrun::run(argv[0]);
    benchmark::Shutdown();
    return status;
}
