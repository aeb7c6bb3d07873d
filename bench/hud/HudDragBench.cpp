// 100 level changes at 60 Hz dragged on the HUD's right wing, each timed from the
// pointer event to the moment the output's new level is published (the server's
// confirmation of the write), beside bare pa_context_set_sink_volume_by_name round
// trips at the same pace on a connection of their own. Needs a sound server (run it
// under scripts/test-session with KYROZAND_SESSION_SERVICES=pulse).

#include <QApplication>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <vector>

#include "HudBenchSupport.h"

#include "Features/Hud/HUDVolumeManager.h"
#include "Features/Hud/HUDWingRightView.h"
#include "Features/Hud/PluginVolumeRegistry.h"
#include "Features/Hud/PulseAudioOutput.h"
#include "Features/Hud/SneakPeekCoordinator.h"
#include "Features/Hud/VolumeTargetManager.h"
#include "Support/MainScheduler.h"
#include "Support/PulseAudioClient.h"
#include "Support/UserDefaults.h"

using namespace kyrozand;
using hudbench::Clock;
using hudbench::spinTo;
using hudbench::spinUntil;
using hudbench::Stats;
using hudbench::stats;

namespace {

constexpr int changes = 100;
constexpr auto frame = std::chrono::microseconds(16667);

// The HUD's path: the wing's drag through the routing and the output manager.
std::vector<double> dragRun() {
    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath(QStringLiteral("defaults.json")));
    PulseAudioClient client(MainScheduler::system());
    PulseAudioOutput outputs(client);
    SneakPeekCoordinator peek(MainScheduler::system(), defaults);
    HUDVolumeManager hardware(outputs, peek);
    PluginVolumeRegistry registry(MainScheduler::system());
    VolumeTargetManager routing(hardware, registry, peek, defaults, MainScheduler::system());
    hardware.start();
    routing.start();
    if (!spinUntil([&] { return hardware.canSetVolume(); })) {
        std::fprintf(stderr, "no sound server output\n");
        return {};
    }
    peek.show(SneakPeekType::volume, hardware.volume(), HUDEventSource::external);
    HUDWingRightView wing(peek, routing, hardware);
    wing.resize(96, 24);
    const double w = wing.usableWidth();

    std::map<int, Clock::time_point> sent; // level in 1/10000 → when its event was sent
    std::vector<double> latencies;
    QObject::connect(&hardware, &HUDVolumeManager::changed, [&] {
        const int key = static_cast<int>(std::lround(hardware.volume() * 10000));
        if (auto found = sent.find(key); found != sent.end()) {
            latencies.push_back(
                std::chrono::duration<double, std::milli>(Clock::now() - found->second).count());
            sent.erase(found);
        }
    });
    const auto point = [&](int i) {
        // Distinct levels between 0.2 and 0.8, so each confirmation is known by its level.
        const double fraction = 0.2 + 0.006 * i;
        return QPointF(HUDWingRightView::leadingPadding + fraction * w, 12);
    };
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(HUDWingRightView::leadingPadding, 12),
                      wing.mapToGlobal(QPointF(HUDWingRightView::leadingPadding, 12)), Qt::LeftButton,
                      Qt::LeftButton, {});
    QApplication::sendEvent(&wing, &press);
    spinUntil([&] { return std::fabs(hardware.volume()) < 0.0001F; }, 2000);
    auto next = Clock::now();
    for (int i = 0; i < changes; ++i) {
        spinTo(next);
        const QPointF at = point(i);
        const int key =
            static_cast<int>(std::lround(((at.x() - HUDWingRightView::leadingPadding) / w) * 10000));
        sent[key] = Clock::now();
        QMouseEvent move(QEvent::MouseMove, at, wing.mapToGlobal(at), Qt::NoButton, Qt::LeftButton, {});
        QApplication::sendEvent(&wing, &move);
        next += frame;
    }
    spinUntil([&] { return latencies.size() >= static_cast<std::size_t>(changes); }, 5000);
    QMouseEvent release(QEvent::MouseButtonRelease, point(changes - 1), wing.mapToGlobal(point(changes - 1)),
                        Qt::LeftButton, Qt::NoButton, {});
    QApplication::sendEvent(&wing, &release);
    return latencies;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // Rounds alternate, so a noisy moment of the machine falls on both alike.
    constexpr int rounds = 5;
    std::vector<double> bare;
    std::vector<double> drag;
    for (int round = 0; round < rounds; ++round) {
        const auto b = hudbench::bareRoundTrips(changes, frame, [](int i) { return 0.2 + 0.006 * i; });
        const auto d = dragRun();
        if (b.size() != changes || d.size() != changes) {
            std::fprintf(stderr, "incomplete run: %zu bare, %zu drag confirmations\n", b.size(), d.size());
            return 1;
        }
        bare.insert(bare.end(), b.begin(), b.end());
        drag.insert(drag.end(), d.begin(), d.end());
    }
    const Stats b = stats(bare);
    const Stats d = stats(drag);
    std::printf("%d rounds of %d level changes at 60 Hz, each to the server's confirmation (ms)\n", rounds,
                changes);
    std::printf("%-34s %8s %8s %8s\n", "", "mean", "median", "p95");
    std::printf("%-34s %8.3f %8.3f %8.3f\n", "wing drag -> published level", d.mean, d.median, d.p95);
    std::printf("%-34s %8.3f %8.3f %8.3f\n", "bare set_sink_volume round trip", b.mean, b.median, b.p95);
    std::printf("ratio (mean) %.2f, (median) %.2f; target <= 1.5\n", d.mean / b.mean, d.median / b.median);
    return 0;
}
