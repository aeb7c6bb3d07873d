// The install review of a module whose name is one grapheme of 120,000 combining marks
// (240 KB, within the package rules), built and drawn once, beside the same review of a
// module with an ordinary name. The names are cut to 4 KB before any layout, so the
// hostile review costs a frame, not seconds.

#include <QApplication>
#include <QPixmap>

#include <benchmark/benchmark.h>

#include "Workspace/ModuleReviewSheet.h"
#include "zand/ModulePackage.h"
#include "../BenchRun.h"

using namespace kyrozand;

namespace {

zand::ModulePackage packageNamed(std::string name) {
    zand::ModulePackage p;
    p.id = "zq.kyro.bench";
    p.name = std::move(name);
    p.version = "1.0.0";
    p.author = "Bench";
    p.summary = "A module.";
    p.initialState = {{"count", "0"}};
    p.script = "function reduce(s) { return s; }";
    return p;
}

std::string hostileName() {
    std::string name = "a";
    for (int i = 0; i < 120'000; ++i)
        name += "\xCC\x81";
    return name;
}

void drawReview(benchmark::State& state, const zand::ModulePackage& package) {
    for (auto _ : state) {
        ModuleReviewSheet review(package, nullptr);
        review.adjustSize();
        benchmark::DoNotOptimize(review.grab());
    }
}

void BM_ReviewOrdinaryName(benchmark::State& state) {
    drawReview(state, packageNamed("Hello Zand"));
}

void BM_ReviewCombiningMarksName(benchmark::State& state) {
    drawReview(state, packageNamed(hostileName()));
}

} // namespace

BENCHMARK(BM_ReviewOrdinaryName)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReviewCombiningMarksName)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    const int status = benchrun::run(argv[0]);
    return status;
}
