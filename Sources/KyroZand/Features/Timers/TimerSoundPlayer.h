#pragma once

// The completion sounds: eight short WAV files of our own in the resources' "sounds"
// folder, played through the desktop's sound server. The player object is made at
// the first sound and released as soon as that sound ends, because a finished effect
// keeps its audio stream open, and an open stream wakes the process up.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include "Features/Timers/TimerSoundOutput.h"

#include <QSoundEffect>

namespace kyrozand {



class TimerSoundPlayer final : public QObject, public TimerSoundOutput {
    Q_OBJECT
public:
    // The names that have a sound file, in the order the settings offer them.
    [[nodiscard]] static const QStringList& knownSounds();
    // The installed sounds: the resources' "sounds" folder.
    [[nodiscard]] static QString installedFolder();

    // Plays the files of `folder`.
    explicit TimerSoundPlayer(QString folder = installedFolder(), QObject* parent = nullptr);

    // The file of a known name; empty for any other name, which never becomes a path.
    [[nodiscard]] QString fileOf(const QString& soundName) const;
    ~TimerSoundPlayer() override;

    void play(const QString& soundName) override;

    // Whether a sound object exists right now (only while a sound plays).
    [[nodiscard]] bool isHoldingSound() const { return effect_ != nullptr; }

Q_SIGNALS:
    // The named sound was handed to the sound server.
    void started(const QString& soundName);
    // The sound ended (or could not play) and its object was released.
    void released();

private:
    void release();

    QString folder_;
    QPointer<QSoundEffect> effect_;
};

} // namespace kyrozand
