// The access settings rebuilt for one caller while the router holds 2,048 grants
// (the most it keeps): 24 participants of 64 entries each (32 actions, 32 channels), so the caller's list has
// 1,472 entries of the other 23. Beside it, the router's own `exported()` and
// `allowed()` calls for the same entries, which every rebuild makes as well. The store
// republishes every router change, so a rebuild has to fit in a frame.

#include <QApplication>
#include <QLayout>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include "Plugins/NativePluginStore.h"
#include "Plugins/Views/PluginActionSettings.h"
#include "../BenchRun.h"

using namespace kyrozand;

namespace {

constexpr int participants = 24;
constexpr int actionsEach = 64; // entries: half actions, half channels
constexpr std::size_t grants = 2048;

std::string participant(int i) {
    return "com.example.p" + std::to_string(i);
}

struct Fixture {
    Fixture() : store(std::filesystem::path(folder.path().toStdString()) / "Plugins") {
        zand::ActionRouter& router = store.actionRouter();
        const zand::RouterTime now = zand::RouterClock::system().now();
        for (int p = 0; p < participants; ++p) {
            std::vector<zand::PluginRegisteredAction> actions;
            std::vector<zand::PluginChannel> channels;
            for (int c = 0; c < actionsEach / 2; ++c)
                channels.emplace_back("channel" + std::to_string(c), "Channel " + std::to_string(c),
                                      zand::PluginChannel::Kind::state, zand::PluginValueSchema());
            for (int a = 0; a < actionsEach / 2; ++a)
                actions.emplace_back("action" + std::to_string(a), "Action " + std::to_string(a),
                                     zand::PluginValueSchema(), zand::PluginValueSchema(),
                                     a % 2 ? zand::PluginRegisteredAction::Effect::readOnly
                                           : zand::PluginRegisteredAction::Effect::localChange,
                                     false, 30);
            router.connect(participant(p), "seal-" + std::to_string(p), zand::Uuid::random());
            router.receive(zand::PluginBusMessage(zand::PluginBusMessage::Operation::register_,
                                                  zand::Uuid::random(), std::nullopt,
                                                  zand::PluginRegistration(std::move(actions), std::move(channels))),
                           participant(p), now);
        }
        // The first caller may use everything of the others, the next ones the rest.
        std::size_t given = 0;
        const auto entries = router.exported();
        for (int p = 0; p < participants && given < grants; ++p)
            for (const auto& entry : entries) {
                if (given == grants)
                    break;
                if (entry.address.plugin == participant(p))
                    continue;
                router.setAllowed(participant(p), entry, true);
                ++given;
            }
        if (router.exported().size() != std::size_t(participants * actionsEach))
            throw std::runtime_error("registration failed");
    }
    QTemporaryDir folder;
    NativePluginStore store;
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

const std::string caller = participant(0);

void BM_RouterReads(benchmark::State& state) {
    const zand::ActionRouter& router = fixture().store.actionRouter();
    std::size_t allowed = 0;
    for (auto _ : state) {
        for (const auto& entry : router.exported())
            if (entry.address.plugin != caller)
                allowed += router.allowed(caller, entry) ? 1 : 0;
        benchmark::DoNotOptimize(allowed);
    }
    state.counters["entries"] = double(participants - 1) * actionsEach;
}
BENCHMARK(BM_RouterReads)->Unit(benchmark::kMillisecond);

// What follows every router change: the store's change signal, the settings' queued
// redraw with the caller's list already on screen.
void BM_AccessSettingsRebuild(benchmark::State& state) {
    NativePluginStore& store = fixture().store;
    PluginActionSettings settings(store);
    settings.resize(640, 800);
    settings.show();
    settings.chooseCaller(caller);
    QApplication::processEvents();
    for (auto _ : state) {
        Q_EMIT store.changed();
        QCoreApplication::sendPostedEvents(&settings, QEvent::MetaCall);
        settings.layout()->activate();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}
BENCHMARK(BM_AccessSettingsRebuild)->Unit(benchmark::kMillisecond);

// Choosing a caller builds its whole list (once per choice, not per router change).
void BM_AccessSettingsChooseCaller(benchmark::State& state) {
    PluginActionSettings settings(fixture().store);
    settings.resize(640, 800);
    settings.show();
    QApplication::processEvents();
    bool other = false;
    for (auto _ : state) {
        settings.chooseCaller(other ? participant(1) : caller);
        other = !other;
        settings.layout()->activate();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}
BENCHMARK(BM_AccessSettingsChooseCaller)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    fixture();
    const int status = benchrun::run(argv[0]);
    benchmark::Shutdown();
    return status;
}
