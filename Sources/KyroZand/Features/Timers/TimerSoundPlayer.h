#pragma once

// The completion sounds: eight short WAV files of our own in the resources' "sounds"
// folder, played through the program's asynchronous connection to the sound server
// (PulseSounds), so no sound server can hold the main thread. A sound that cannot
// start in a short time is dropped.

#include <QObject>
#include <QString>
#include <QStringList>

#include "Features/Timers/TimerSoundOutput.h"
#include "Support/PulseSounds.h"

namespace kyrozand {

class PulseAudioClient;

class TimerSoundPlayer final : public QObject, public TimerSoundOutput {
    Q_OBJECT
public:
    // The names that have a sound file, in the order the settings offer them.
    [[nodiscard]] static const QStringList& knownSounds();
    // The installed sounds: the resources' "sounds" folder.
    [[nodiscard]] static QString installedFolder();

    // Plays through `client` (the program's own when none is given).
    explicit TimerSoundPlayer(QString folder = installedFolder(), PulseAudioClient* client = nullptr,
                              QObject* parent = nullptr);
    ~TimerSoundPlayer() override;

    // The file of a known name; empty for any other name, which never becomes a path.
    [[nodiscard]] QString fileOf(const QString& soundName) const;

    void play(const QString& soundName) override;

    // Whether a sound was asked for and has not ended yet.
    [[nodiscard]] bool isHoldingSound() const { return playing_ != 0; }

Q_SIGNALS:
    // The sound ended, was stopped or could not play, and its stream is released.
    void released();

private:
    void stop();

    QString folder_;
    PulseSounds& sounds_;
    PulseSounds::Ticket playing_ = 0;
};

} // namespace kyrozand
