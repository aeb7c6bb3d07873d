/*
 * Replaces the power source, the low power source and the Bluetooth device layer with objects
 * whose state a test sets directly. A monitor registers its callbacks with a fake; the test then
 * changes the fake, which stores the new state before it calls back, so a callback that reads the
 * fake sees the new values. Time comes from a scheduler that also serves as the clock, so timed
 * work and time readings agree. The rest builds ready-made battery readings, devices and settings
 * on a temporary folder.
 */
#pragma once

// Stand-ins for the system under the battery and Bluetooth monitors, and a clock with
// a scheduler that move only when a test moves them.

#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include "Features/SystemEvents/BluetoothDeviceLayer.h"
#include "Features/SystemEvents/PowerSource.h"
#include "Shell/ShellTestSupport.h"
#include "Support/MainScheduler.h"
#include "Support/UserDefaults.h"

namespace kyrozand::test {

// Work runs in the order of its due time; the clock reads the due time of the work
// that runs, so pacing is measured exactly.
class ClockedScheduler final : public testing::ManualScheduler {
public:
    // Starts at 1000 hours rather than zero, so subtracting an interval early in a test doesn't go
    // below the clock's origin. After a 5 second advance it reads 1000 h and 5 s.
    [[nodiscard]] std::chrono::steady_clock::time_point time() const {
        return std::chrono::steady_clock::time_point(std::chrono::hours(1000)) + now();
    }
    // The returned function reads this scheduler at each call, so the scheduler must outlive
    // whoever holds it.
    [[nodiscard]] std::function<std::chrono::steady_clock::time_point()> clock() const {
        return [this] { return time(); };
    }
};

class FakePowerSource final : public PowerSource {
public:
    BatterySnapshot snapshot;
    std::function<void()> changed;

    BatterySnapshot readSnapshot() const override { return snapshot; }
    void watch(std::function<void()> onChange) override { changed = std::move(onChange); }
    // Before watch() has been called this only stores the reading. Assigning `snapshot` directly
    // changes it without telling the watcher.
    void set(const BatterySnapshot& s) {
        snapshot = s;
        if (changed)
            changed();
    }
};

class FakeLowPowerSource final : public LowPowerModeSource {
public:
    bool enabled = false;
    std::function<void()> first;
    std::function<void()> changed;

    bool isLowPowerModeEnabled() const override { return enabled; }
    void watch(std::function<void()> onFirst, std::function<void()> onChange) override {
        first = std::move(onFirst);
        changed = std::move(onChange);
    }
    // Plays the source's first answer, which goes to a callback of its own so that the monitor can
    // take the state without an event. Later switches go through set().
    void answer(bool on) {
        enabled = on;
        if (first)
            first();
    }
    void set(bool on) {
        enabled = on;
        if (changed)
            changed();
    }
};

// A battery reading in one line: on battery or plugged in, at a level.
inline BatterySnapshot onBattery(int level) {
    BatterySnapshot s;
    s.hasBattery = true;
    s.percentage = level;
    s.isPluggedIn = false;
    return s;
}
// By default the battery is charging and not full; a full one is pluggedIn(100, false, true).
inline BatterySnapshot pluggedIn(int level, bool charging = true, bool charged = false) {
    BatterySnapshot s;
    s.hasBattery = true;
    s.percentage = level;
    s.isPluggedIn = true;
    s.isCharging = charging;
    s.isCharged = charged;
    return s;
}

// Paired devices and the registrations on them, moved by the test.
class FakeDeviceLayer final : public BluetoothDeviceLayer {
public:
    Access access = Access::allowed;
    bool answerAtOnce = true;
    std::vector<std::function<void()>> pendingAnswers;
    // Without a value the Bluetooth service is missing; an empty list means it is there with no
    // paired devices.
    std::optional<std::vector<BluetoothDevice>> paired = std::vector<BluetoothDevice>{};
    // Devices that connect without pairing; seen only while `paired` is (the service is).
    std::vector<BluetoothDevice> unpaired;
    bool connectWatchable = true;
    bool disconnectWatchable = true;
    int connectRegistrations = 0; // alive
    int accessQueries = 0;

    // Shared by the lists below and the registration handed out. Ending a registration only clears
    // `alive`, so the entry stays in its list.
    struct Entry {
        Handler handler;
        QString id;
        bool alive = true;
    };
    std::vector<std::shared_ptr<Entry>> connects;
    std::vector<std::shared_ptr<Entry>> disconnects;

    void queryAccess(std::function<void(Access)> answered) override {
        ++accessQueries;
        // `access` is read when the answer is given, not when it is asked for. With `answerAtOnce`
        // off, a test can change it before running the pending answer.
        auto call = [this, answered = std::move(answered)] {
            if (answered)
                answered(access);
        };
        if (answerAtOnce)
            call();
        else
            pendingAnswers.push_back(std::move(call));
    }
    std::optional<std::vector<BluetoothDevice>> pairedDevices() const override { return paired; }
    std::optional<std::vector<BluetoothDevice>> connectedDevices() const override {
        if (!paired)
            return std::nullopt;
        std::vector<BluetoothDevice> connected;
        for (const std::vector<BluetoothDevice>* list : {&*paired, &unpaired})
            for (const BluetoothDevice& d : *list)
                if (d.isConnected)
                    connected.push_back(d);
        return connected;
    }
    std::unique_ptr<Registration> registerForConnect(Handler handler) override {
        if (!connectWatchable)
            return nullptr;
        auto entry = std::make_shared<Entry>(Entry{std::move(handler), {}, true});
        connects.push_back(entry);
        ++connectRegistrations;
        // Destroying the returned object ends the registration. It reaches back into this layer,
        // so the layer must outlive it.
        return std::make_unique<Reg>([this, entry] {
            entry->alive = false;
            --connectRegistrations;
        });
    }
    std::unique_ptr<Registration> registerForDisconnect(const BluetoothDevice& device,
                                                        Handler handler) override {
        if (!disconnectWatchable)
            return nullptr;
        auto entry = std::make_shared<Entry>(Entry{std::move(handler), device.id, true});
        disconnects.push_back(entry);
        return std::make_unique<Reg>([entry] { entry->alive = false; });
    }
    [[nodiscard]] int aliveDisconnects() const {
        return static_cast<int>(
            std::count_if(disconnects.begin(), disconnects.end(), [](auto& e) { return e->alive; }));
    }

    // The device's state changes and the registrations hear of it.
    void connect(const QString& id) {
        // The id must belong to a device in one of the lists, and `paired` must hold a value.
        BluetoothDevice* d = find(id);
        d->isConnected = true;
        const BluetoothDevice copy = *d;
        // Goes through a copy of the list because a handler may register again while it runs.
        // `alive` is read just before each call, so a registration ended by an earlier handler is
        // passed over.
        for (auto entry : std::vector(connects))
            if (entry->alive)
                entry->handler(copy);
    }
    void disconnect(const QString& id) {
        BluetoothDevice* d = find(id);
        d->isConnected = false;
        const BluetoothDevice copy = *d;
        for (auto entry : std::vector(disconnects))
            if (entry->alive && entry->id == id)
                entry->handler(copy);
    }
    // The pointer leads into the list itself, so it lasts only until that list is changed.
    BluetoothDevice* find(const QString& id) {
        for (std::vector<BluetoothDevice>* list : {&*paired, &unpaired})
            for (BluetoothDevice& d : *list)
                if (d.id == id)
                    return &d;
        return nullptr;
    }

private:
    class Reg final : public Registration {
    public:
        explicit Reg(std::function<void()> end) : end_(std::move(end)) {}
        ~Reg() override { end_(); }

    private:
        std::function<void()> end_;
    };
};

// The default major 4 and minor 6 match the class 0x240418 that the bus tests give a headset: 0x18
// >> 2 = 6.
inline BluetoothDevice pairedDevice(const QString& id, const QString& name, quint32 major = 4,
                                    quint32 minor = 6, bool connected = false) {
    BluetoothDevice d;
    d.id = id;
    d.address = id;
    d.nameOrAddress = name;
    d.name = name;
    d.classMajor = major;
    d.classMinor = minor;
    d.isConnected = connected;
    return d;
}

// The settings the monitors read, on a private file.
struct PrivateDefaults {
    // Declared first because the path below is built from it, and so that the folder is removed
    // only after the settings are gone.
    QTemporaryDir dir;
    UserDefaults defaults{dir.path() + QStringLiteral("/config/KyroZand/defaults.json")};
};

} // namespace kyrozand::test
