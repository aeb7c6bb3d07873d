// 60 Shift+Alt+XF86AudioRaiseVolume presses at 30 per second sent with XTest, from 0 %,
// each timed from sending the key press to the HUD publishing the new level (the
// sound server's confirmation of the 1/64 step), beside 60 bare
// pa_context_set_sink_volume_by_name round trips at the same pace on a connection of
// their own. The sink must end at exactly 61440 (60/64): no press lost. Needs an X
// server and a sound server (scripts/test-session with KYROZAND_SESSION_SERVICES=pulse).

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <vector>

#include "HudBenchSupport.h"

#include "Features/Hud/HUDBrightnessManager.h"
#include "Features/Hud/HUDVolumeManager.h"
#include "Features/Hud/MediaKeyInterceptor.h"
#include "Features/Hud/PluginVolumeRegistry.h"
#include "Features/Hud/PulseAudioOutput.h"
#include "Features/Hud/SneakPeekCoordinator.h"
#include "Features/Hud/VolumeTargetManager.h"
#include "Support/MainScheduler.h"
#include "Support/PulseAudioClient.h"
#include "Support/SettingsStore.h"
#include "Support/UserDefaults.h"

using namespace kyrozand;
using hudbench::Clock;
using hudbench::spinTo;
using hudbench::spinUntil;
using hudbench::Stats;
using hudbench::stats;

namespace {

constexpr int presses = 60;
constexpr auto pace = std::chrono::microseconds(33333);

// Blocks until pactl ends or five seconds pass, without running the event loop. The exit code is
// not looked at: a pactl that cannot start gives an empty string.
QString pactl(const QStringList& arguments) {
    QProcess process;
    process.start(QStringLiteral("pactl"), arguments);
    process.waitForFinished(5000);
    return QString::fromUtf8(process.readAllStandardOutput());
}

// The default sink's first channel in raw units (65536 is 100 %).
int sinkRaw() {
    // Captures the digits between a colon and a slash. In "Volume: front-left: 61440 /  94%" the
    // first colon is followed by a name, so the match falls on the second and gives 61440.
    static const QRegularExpression channel(QStringLiteral(":\\s*(\\d+)\\s*/"));
    const auto match =
        channel.match(pactl({QStringLiteral("get-sink-volume"), QStringLiteral("@DEFAULT_SINK@")}));
    // -1 is no possible level, so a reading that fails can't pass main's comparison with 61440.
    return match.hasMatch() ? match.captured(1).toInt() : -1;
}

// Key events as a second client sends them with XTest.
class FakeKeyboard {
public:
    // The connection is declared before the symbol table, and so is opened first, as the table is
    // built from it. The null display name means the one in DISPLAY.
    FakeKeyboard() : connection_(xcb_connect(nullptr, nullptr)), symbols_(xcb_key_symbols_alloc(connection_)) {}
    ~FakeKeyboard() {
        // The table refers to the connection, so it goes first.
        xcb_key_symbols_free(symbols_);
        xcb_disconnect(connection_);
    }
    // The first keycode that carries the keysym, or 0 if the keymap has none. The list from xcb is
    // allocated for the caller, hence the free, which accepts null too.
    [[nodiscard]] xcb_keycode_t code(xcb_keysym_t keysym) const {
        xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols_, keysym);
        const xcb_keycode_t found = codes != nullptr ? codes[0] : 0;
        std::free(codes);
        return found;
    }
    void send(uint8_t type, xcb_keycode_t keycode) {
        xcb_test_fake_input(connection_, type, keycode, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        // xcb keeps requests in a buffer. Without the flush a press could leave long after its
        // send time was taken, and the wait would count as latency.
        xcb_flush(connection_);
    }

private:
    xcb_connection_t* connection_;
    xcb_key_symbols_t* symbols_;
};

// When each key press reached this program, to tell the X server's share of the time
// from ours.
class PressSeen final : public QAbstractNativeEventFilter {
public:
    // One entry per key press of any key, in order of arrival. keyRun pairs entries with its own
    // presses by position.
    std::vector<Clock::time_point> at;
    bool nativeEventFilter(const QByteArray&, void* message, qintptr*) override {
        const auto* event = static_cast<xcb_generic_event_t*>(message);
        // The top bit only marks events made with SendEvent, so it is masked off before the type
        // is compared.
        if ((event->response_type & 0x7f) == XCB_KEY_PRESS)
            at.push_back(Clock::now());
        // False lets the event travel on to its normal handling; the filter only notes the time.
        return false;
    }
};

// Members are built from ones declared above them, so the order of declaration is the order of
// construction and must be kept.
struct Rig {
    QTemporaryDir dir;
    QTemporaryDir sysfs; // no backlight: only the volume keys are taken
    UserDefaults defaults{dir.filePath(QStringLiteral("defaults.json"))};
    PulseAudioClient client{MainScheduler::system()};
    PulseAudioOutput outputs{client};
    SneakPeekCoordinator peek{MainScheduler::system(), defaults};
    HUDVolumeManager hardware{outputs, peek};
    PluginVolumeRegistry registry{MainScheduler::system()};
    VolumeTargetManager routing{hardware, registry, peek, defaults, MainScheduler::system()};
    HUDBrightnessManager brightness{sysfs.path(), std::nullopt};
    MediaKeyInterceptor keys{defaults, routing, hardware, brightness, peek};

    // The keys are started only once the output accepts a volume, and the rig counts as ready only
    // when volume-up is really grabbed. False means one of the two waits ran out.
    bool start() {
        defaults.setBoolean(SettingsStore::kReplaceSystemHUD, true);
        hardware.start();
        routing.start();
        brightness.start();
        if (!spinUntil([&] { return hardware.canSetVolume(); }))
            return false;
        keys.start();
        return spinUntil([&] { return keys.grabbedActions().contains(MediaKeyInterceptor::Action::volumeUp); });
    }
};

// The HUD's path: key presses through the grab, the routing and the output manager.
std::vector<double> keyRun(Rig& rig, FakeKeyboard& keyboard, int& endRaw, std::vector<double>& xHop) {
    // Each round starts from silence, so that press i lands on i/64 and the last on 60/64 of
    // 65536, which is 61440.
    pactl({QStringLiteral("set-sink-volume"), QStringLiteral("@DEFAULT_SINK@"), QStringLiteral("0")});
    // The change is made by another process, so the HUD has to hear of it before the first press;
    // otherwise that press would step from the old level. The empty result makes main stop the run
    // as incomplete.
    if (!spinUntil([&] { return rig.hardware.volume() == 0.F; }, 3000))
        return {};
    const xcb_keycode_t shift = keyboard.code(0xffe1);  // Shift_L
    const xcb_keycode_t alt = keyboard.code(0xffe9);    // Alt_L
    const xcb_keycode_t raise = keyboard.code(0x1008ff13); // XF86AudioRaiseVolume

    std::map<int, Clock::time_point> sent; // 64ths → when its press was sent
    std::vector<double> latencies;
    const auto connection = QObject::connect(&rig.hardware, &HUDVolumeManager::changed, [&] {
        // Rounding turns the level back into the number of its press: 3/64 is 0.046875, which
        // gives 3. Erasing the entry counts each press once, even if the same level is published
        // again. If two steps were published as one, the skipped press would stay unanswered and
        // the run would come out short.
        const int step = static_cast<int>(std::lround(rig.hardware.volume() * 64));
        if (auto found = sent.find(step); found != sent.end()) {
            latencies.push_back(std::chrono::duration<double, std::milli>(Clock::now() - found->second).count());
            sent.erase(found);
        }
    });
    keyboard.send(XCB_KEY_PRESS, shift);
    keyboard.send(XCB_KEY_PRESS, alt);
    // The condition is never true, so this runs the event loop for the whole timeout and lets the
    // two modifiers arrive. The filter goes in afterwards, so that its first entry is the first
    // volume press and not Shift.
    spinUntil([] { return false; }, 100);
    PressSeen seen;
    QCoreApplication::instance()->installNativeEventFilter(&seen);
    std::vector<Clock::time_point> sentAt;
    auto next = Clock::now();
    // Counts from 1 because the number is also the level in 64ths that the press should reach.
    for (int i = 1; i <= presses; ++i) {
        spinTo(next);
        sent[i] = Clock::now();
        sentAt.push_back(sent[i]);
        keyboard.send(XCB_KEY_PRESS, raise);
        keyboard.send(XCB_KEY_RELEASE, raise);
        // Steps from the planned time rather than from now, so one late press doesn't shift all
        // later ones. The last of the 60 is due about 1.97 s after the first.
        next += pace;
    }
    // Gives late confirmations time to come in. If the wait runs out, the shorter list tells main
    // that presses are missing.
    spinUntil([&] { return latencies.size() >= static_cast<std::size_t>(presses); }, 5000);
    QCoreApplication::instance()->removeNativeEventFilter(&seen);
    for (std::size_t i = 0; i < std::min(seen.at.size(), sentAt.size()); ++i)
        xHop.push_back(std::chrono::duration<double, std::milli>(seen.at[i] - sentAt[i]).count());
    // The modifiers were held through all presses; left down, they would still be held when the
    // next round begins.
    keyboard.send(XCB_KEY_RELEASE, alt);
    keyboard.send(XCB_KEY_RELEASE, shift);
    // The rig outlives this call, while the handler refers to local variables, so it must be gone
    // before they are.
    QObject::disconnect(connection);
    // Asked of the server through pactl, so the final level doesn't rest on what the HUD believes.
    endRaw = sinkRaw();
    return latencies;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    Rig rig;
    if (!rig.start()) {
        std::fprintf(stderr, "no sound server output, or the volume keys could not be grabbed\n");
        return 1;
    }
    FakeKeyboard keyboard;
    // Rounds alternate, so a noisy moment of the machine falls on both alike.
    constexpr int rounds = 5;
    std::vector<double> bare;
    std::vector<double> keys;
    std::vector<double> xHop;
    bool allExact = true;
    for (int round = 0; round < rounds; ++round) {
        // Runs through the same levels as the key presses, from 1/64 at i = 0 to 60/64 at i = 59.
        const auto b = hudbench::bareRoundTrips(presses, pace, [](int i) { return (i + 1) / 64.0; });
        int endRaw = -1;
        const auto k = keyRun(rig, keyboard, endRaw, xHop);
        std::printf("round %d: sink ends at %d (expected 61440)\n", round + 1, endRaw);
        allExact = allExact && endRaw == 61440;
        if (b.size() != presses || k.size() != presses) {
            std::fprintf(stderr, "incomplete run: %zu bare, %zu key confirmations\n", b.size(), k.size());
            return 1;
        }
        bare.insert(bare.end(), b.begin(), b.end());
        keys.insert(keys.end(), k.begin(), k.end());
    }
    const Stats b = stats(bare);
    const Stats k = stats(keys);
    std::printf("%d rounds of %d Shift+Alt+volume-up presses at 30/s, each to the published level (ms)\n",
                rounds, presses);
    std::printf("%-34s %8s %8s %8s\n", "", "mean", "median", "p95");
    std::printf("%-34s %8.3f %8.3f %8.3f\n", "X key press -> published level", k.mean, k.median, k.p95);
    std::printf("%-34s %8.3f %8.3f %8.3f\n", "bare set_sink_volume round trip", b.mean, b.median, b.p95);
    if (!xHop.empty()) {
        const Stats x = stats(xHop);
        std::printf("%-34s %8.3f %8.3f %8.3f\n", "  of which: X press reaching us", x.mean, x.median, x.p95);
        // Takes the X server's share out of the key time. With means of 3 ms per press, 1 ms of it
        // in X, and 1 ms bare, the ratio is 2. Only means are used, since medians can't be
        // subtracted like this.
        std::printf("from the press's arrival: ratio (mean) %.2f; target <= 2\n", (k.mean - x.mean) / b.mean);
    }
    std::printf("ratio (mean) %.2f, (median) %.2f; target <= 2; every round ends at 61440: %s\n", k.mean / b.mean,
                k.median / b.median, allExact ? "yes" : "NO");
    // Only the exact end level decides the exit code here; the ratios are printed beside their
    // target but not enforced.
    return allExact ? 0 : 1;
}
