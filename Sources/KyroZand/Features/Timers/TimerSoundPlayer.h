#pragma once

// The completion sounds: eight short WAV files of our own in the resources' "sounds"
// folder. They are played by the sound module, which is loaded at the first sound, so
// a program that never plays one never carries the multimedia libraries; each sound's
// objects are released as soon as it ends.

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

#include "Features/Timers/TimerSoundBackend.h"
#include "Features/Timers/TimerSoundOutput.h"

namespace kyrozand {

class TimerSoundPlayer final : public QObject, public TimerSoundOutput {
    Q_OBJECT
public:
    // The names that have a sound file, in the order the settings offer them.
    [[nodiscard]] static const QStringList& knownSounds();
    // The installed sounds: the resources' "sounds" folder.
    [[nodiscard]] static QString installedFolder();
    // The module, found as every module of the program is (AppPaths::moduleFile).
    [[nodiscard]] static QString installedModule();

    explicit TimerSoundPlayer(QString folder = installedFolder(), QString module = installedModule(),
                              QObject* parent = nullptr);
    ~TimerSoundPlayer() override;

    // The file of a known name; empty for any other name, which never becomes a path.
    [[nodiscard]] QString fileOf(const QString& soundName) const;

    void play(const QString& soundName) override;

    // Whether a sound's objects exist right now (only while it plays).
    [[nodiscard]] bool isHoldingSound() const { return backend_ && backend_->isHoldingSound(); }
    // Whether the sound module has been loaded (only once a sound was asked for).
    [[nodiscard]] bool isModuleLoaded() const { return backend_ != nullptr; }

Q_SIGNALS:
    // The sound ended (or could not play) and its objects were released.
    void released();

private:
    [[nodiscard]] bool loadBackend();

    QString folder_;
    QString module_;
    bool moduleFailed_ = false;
    std::unique_ptr<TimerSoundBackend> backend_;
};

} // namespace kyrozand
