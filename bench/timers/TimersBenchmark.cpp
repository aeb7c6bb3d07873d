// Two figures of the timers, each beside a reference taken in the same run:
//  - painting the stopwatch's lap list with 10,000 laps, beside 10 laps (only the rows
//    in view may cost);
//  - the lateness from a countdown's end instant to its completion sound, beside a
//    bare precise QTimer of the same length.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>
#include <vector>

#include "Features/Timers/StopwatchLaps.h"
#include "Features/Timers/TimerManager.h"
#include "Features/Timers/TimerSoundOutput.h"
#include "Support/MainScheduler.h"
#include "Support/UserDefaults.h"
#include "../BenchRun.h"

using namespace kyrozand;

namespace {

// Measures painting through registered benchmarks and lateness through plain loops that main runs
// after them. Both lateness loops pump the Qt event loop on the calling thread until a callback
// notes the wall-clock time, then take the median. Times are seconds since the Unix epoch as
// doubles, so an end instant can be subtracted directly from a noted one.
double wallNow() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// Notes the instant of each sound instead of playing it.
class InstantSound final : public TimerSoundOutput {
public:
    void play(const QString&) override { playedAt.push_back(wallNow()); }
    std::vector<double> playedAt;
};

// Member order matters: the manager is built last from the defaults and the sound, and destroyed
// first, while both still exist.
struct Fixture {
    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath(QStringLiteral("defaults.json"))};
    InstantSound sound;
    TimerManager manager{defaults, MainScheduler::system(), MainScheduler::coarse(),
                         TimerManager::Clocks::system(), &sound};
};

void BM_LapListPaint(benchmark::State& state) {
    Fixture f;
    f.manager.startStopwatch();
    // Laps are recorded before the timed loop, so their cost stays out of the figure.
    for (int64_t i = 0; i < state.range(0); ++i)
        f.manager.recordLap();
    StopwatchLaps laps(f.manager);
    laps.resize(300, 180);
    QImage image(300, 180, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        image.fill(Qt::black);
        laps.viewport()->render(&image);
        benchmark::DoNotOptimize(image.bits());
    }
    state.SetLabel(std::to_string(state.range(0)) + " laps");
}
BENCHMARK(BM_LapListPaint)->Arg(10)->Arg(10000)->Unit(benchmark::kMicrosecond);

// Median lateness in milliseconds over `runs` one-second countdowns.
double countdownLateness(int runs) {
    Fixture f;
    f.defaults.setNumber(TimerManager::Keys::configuredDuration, 1);
    f.defaults.setBoolean(TimerManager::Keys::autoOpenOnComplete, false);
    std::vector<double> late;
    for (int i = 0; i < runs; ++i) {
        f.manager.cancelCountdown();
        f.manager.startCountdown();
        // Read before any event is processed, so the completion cannot have run yet.
        const double end = *f.manager.countdownEndDate();
        const size_t before = f.sound.playedAt.size();
        // Waits for a sound newer than the count taken above; WaitForMoreEvents sleeps between
        // events instead of spinning.
        while (f.sound.playedAt.size() == before)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        late.push_back((f.sound.playedAt.back() - end) * 1000);
    }
    std::sort(late.begin(), late.end());
    // With 7 runs this is index 3, the fourth smallest; an even count gives the upper middle
    // value. Needs at least one run.
    return late[late.size() / 2];
}

double bareTimerLateness(int runs) {
    std::vector<double> late;
    for (int i = 0; i < runs; ++i) {
        // Taken before the timer is armed, so the arming itself counts as lateness.
        const double end = wallNow() + 1;
        bool fired = false;
        double at = 0;
        // The lambda holds references to this round's locals, which stay valid because the loop
        // below leaves only once it has fired.
        QTimer::singleShot(1000, Qt::PreciseTimer, [&] {
            at = wallNow();
            fired = true;
        });
        while (!fired)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        late.push_back((at - end) * 1000);
    }
    std::sort(late.begin(), late.end());
    return late[late.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    // Must precede QApplication, which picks its platform plugin on construction.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    const int status = benchrun::run(argv[0]);
    constexpr int runs = 7;
    const double bare = bareTimerLateness(runs);
    const double countdown = countdownLateness(runs);
    // The difference can be negative. The exit status comes from the benchmarks alone, whatever is
    // printed here.
    std::printf("completion lateness (median of %d one-second runs): countdown end to play() %.2f ms, "
                "bare precise QTimer %.2f ms, difference %.2f ms (target: at most 5 ms)\n",
                runs, countdown, bare, countdown - bare);
    benchmark::Shutdown();
    return status;
}
