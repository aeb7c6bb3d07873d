/*
 * Assembles what a timer test needs on hand-driven time: a temporary folder, settings stored in
 * it, a scheduler and a sound output that plays nothing and records names. A test writes any
 * settings the manager should find at construction, calls make(), then moves time with advance()
 * and reads the settings, the recorded names or the hook count.
 */
#pragma once

// A timer manager on a private defaults file, driven by the manual scheduler: both of
// its clocks follow the scheduler's time, and the wall clock can be moved on its own.

#include <QDir>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

#include "Features/Timers/TimerManager.h"
#include "Features/Timers/TimerSoundOutput.h"
#include "Shell/ShellTestSupport.h"
#include "Support/UserDefaults.h"

namespace kyrozand::test {

class RecordingSound final : public TimerSoundOutput {
public:
    void play(const QString& soundName) override { played << soundName; }
    QStringList played;
};

class TimerFixture {
public:
    static constexpr double kStartWall = 1'800'000'000.0;

    TimerFixture()
        : defaults(
              std::make_unique<UserDefaults>(QDir(dir.path()).filePath(QStringLiteral("defaults.json")))) {}

    TimerManager& make() {
        manager = std::make_unique<TimerManager>(
            *defaults, scheduler, scheduler,
            TimerManager::Clocks{[this] { return wall(); }, [this] { return monotonic(); }}, &sound);
        manager->onCountdownFinished = [this] { ++hookCalls; };
        return *manager;
    }

    [[nodiscard]] double wall() const { return kStartWall + wallShift + elapsed(); }
    [[nodiscard]] double monotonic() const { return 1000.0 + elapsed(); }
    [[nodiscard]] double elapsed() const { return double(scheduler.now().count()) / 1000.0; }
    void advance(double seconds) { scheduler.advance(std::chrono::milliseconds(qint64(seconds * 1000))); }

    // A missing key reads as -1, so a test can tell it from a stored 0.
    [[nodiscard]] double number(const QString& key) const { return defaults->number(key).value_or(-1); }

    QTemporaryDir dir;
    std::unique_ptr<UserDefaults> defaults;
    testing::ManualScheduler scheduler;
    RecordingSound sound;
    double wallShift = 0;
    int hookCalls = 0;
    // Declared last and therefore destroyed first, while the settings, scheduler and sound it was
    // given still exist.
    std::unique_ptr<TimerManager> manager;
};

} // namespace kyrozand::test
