/*
 * Stands in for the sound hardware, the clocks and the timers, so HUD tests run without a sound
 * server or real waiting. The rig feeds the fake outputs to the real volume manager, and peek,
 * registry and routing share one manual scheduler. Tests change the fake device's fields directly,
 * then signal through the outputs object, since a changed field alone tells nobody. Time moves
 * only through tick().
 */
#pragma once

#include <QTemporaryDir>

#include <deque>
#include <map>
#include <memory>

#include "Features/Hud/AudioOutput.h"
#include "Features/Hud/HUDVolumeManager.h"
#include "Features/Hud/PluginVolumeRegistry.h"
#include "Features/Hud/SneakPeekCoordinator.h"
#include "Features/Hud/VolumeTargetManager.h"
#include "Shell/ShellTestSupport.h"
#include "Support/UserDefaults.h"

namespace kyrozand::hudtest {

// A device with any mix of volume elements and mute control. Writes answer at once,
// or wait in `held` until `release()` when `holdWrites` is on.
class FakeDevice final : public AudioOutputDevice {
public:
    // settable is what the device claims, accepts is whether a write then succeeds; setting them
    // apart gives a control that looks writable but refuses.
    struct Element {
        float value = 0;
        bool settable = true;
        bool accepts = true;
    };
    std::optional<QString> uidText = QStringLiteral("fake-output");
    std::optional<QString> nameText = QStringLiteral("Fake Output");
    // By default there is just element 0, at level 0; a test adds or erases keys to get other
    // layouts.
    std::map<int, Element> elements{{0, {}}};
    bool mute = false;
    bool hasMuteControl = true;
    bool muteSettable = true;
    bool muteAccepts = true;
    bool holdWrites = false;
    std::deque<std::function<void()>> held;
    int writes = 0;

    std::optional<QString> uid() const override { return uidText; }
    std::optional<QString> name() const override { return nameText; }
    bool hasVolume(int e) const override { return elements.contains(e); }
    // The check for the element comes first because at() throws when the key is missing.
    bool isVolumeSettable(int e) const override { return hasVolume(e) && elements.at(e).settable; }
    std::optional<float> volume(int e) const override {
        return hasVolume(e) ? std::optional(elements.at(e).value) : std::nullopt;
    }
    bool hasMute() const override { return hasMuteControl; }
    bool isMuteSettable() const override { return hasMuteControl && muteSettable; }
    std::optional<bool> muted() const override { return hasMuteControl ? std::optional(mute) : std::nullopt; }
    void writeVolume(int e, float value, Done done) override {
        // Counted at the call, so a held or refused write counts too. Mute writes do not.
        ++writes;
        // accepts is read when the answer runs, so a test can hold a write and decide its outcome
        // afterwards. The work keeps a plain this, so held writes must be released while the
        // device is alive.
        answer([this, e, value, done] {
            const bool ok = elements.at(e).accepts;
            if (ok)
                elements.at(e).value = value;
            done(ok);
        });
    }
    void writeMute(bool value, Done done) override {
        answer([this, value, done] {
            if (muteAccepts)
                mute = value;
            done(muteAccepts);
        });
    }
    void release() {
        while (!held.empty()) {
            // Taken off the queue before it runs, because its callback may write again. Such a
            // write joins the back and is answered in this same loop.
            auto next = std::move(held.front());
            held.pop_front();
            next();
        }
    }

private:
    void answer(std::function<void()> work) {
        if (holdWrites)
            held.push_back(std::move(work));
        else
            work();
    }
};

class FakeOutputs final : public AudioOutputs {
public:
    std::shared_ptr<FakeDevice> device = std::make_shared<FakeDevice>();
    // Null when a test switches to no device.
    AudioOutputDevice* defaultDevice() override { return device.get(); }
    // Another device (or none) becomes the default.
    void switchTo(std::shared_ptr<FakeDevice> next) {
        // The new device is in place before the signal, so a listener that asks gets the right
        // one. If nobody else holds the old device it is already destroyed by then, so listeners
        // must not touch a kept pointer to it.
        device = std::move(next);
        Q_EMIT defaultDeviceChanged();
    }
    void report(std::chrono::steady_clock::time_point at) { Q_EMIT deviceChanged(at); }
};

// The HUD's plain parts on a manual scheduler, a manual monotonic clock and a fixed
// Unix time.
struct HudRig {
    // Declared first so that the folder outlives the defaults whose file is inside it.
    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath(QStringLiteral("defaults.json"))};
    testing::ManualScheduler scheduler;
    std::chrono::steady_clock::time_point clock{std::chrono::seconds(1000)};
    double unixNow = 1'800'000'000;
    FakeOutputs outputs;
    SneakPeekCoordinator peek{scheduler, defaults};
    HUDVolumeManager hardware{outputs, peek, [this] { return clock; }};
    PluginVolumeRegistry registry{scheduler};
    // Built on request, so a test can fill the registry or defaults first; declared last because
    // it refers to the members above.
    std::unique_ptr<VolumeTargetManager> routing;

    HudRig() {
        registry.now = [this] { return unixNow; };
    }

    // The fixed time is set before the caller can start the routing. A second call destroys the
    // earlier manager, and references to it with it.
    VolumeTargetManager& makeRouting() {
        routing = std::make_unique<VolumeTargetManager>(hardware, registry, peek, defaults, scheduler);
        routing->now = [this] { return unixNow; };
        return *routing;
    }
    void tick(std::chrono::milliseconds by) {
        // The clock moves before the timers run, so their work already sees the new time. unixNow
        // stays put: after tick(60s) the clock reads 1060 s, but published endpoints have not
        // aged.
        clock += by;
        scheduler.advance(by);
    }
};

// observedAt has to come from the same clock as the registry's now, which is unixNow in the rig;
// otherwise the endpoint's age is meaningless.
inline zand::PluginVolumeEndpoint endpoint(const std::string& id, double observedAt, double volume = 0.5,
                                           bool muted = false, bool available = true) {
    return {id, "Monitor " + id, available, volume, muted, true, true, observedAt};
}

} // namespace kyrozand::hudtest
