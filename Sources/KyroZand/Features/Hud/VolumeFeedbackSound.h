#pragma once

// The short sound after a volume step, played only when the desktop asks for input
// feedback sounds (the XSETTINGS integer "Net/EnableInputFeedbackSounds" is 1). It is
// played through the program's asynchronous connection to the sound server
// (PulseSounds), so a stalled server never holds the key handling; a quick repeat
// restarts it instead of overlapping.

#include <QObject>
#include <QString>

#include "Support/PulseSounds.h"

namespace kyrozand {

class PulseAudioClient;

class VolumeFeedbackSound final : public QObject {
    Q_OBJECT
public:
    static constexpr const char* settingName = "Net/EnableInputFeedbackSounds";

    // Plays through `client` (the program's own when none is given).
    explicit VolumeFeedbackSound(QObject* parent = nullptr, PulseAudioClient* client = nullptr);
    ~VolumeFeedbackSound() override;

    // Whether the desktop asks for the sound now.
    [[nodiscard]] static bool wanted();
    void playIfWanted();
    // The installed sound file.
    [[nodiscard]] static QString file();
    // Plays `soundFile` instead of the installed one (a build tree keeps it elsewhere).
    void useFile(const QString& soundFile);

    // Counts the sounds started, for those who watch.
    [[nodiscard]] int played() const { return played_; }

private:
    QString soundFile_;
    PulseSounds& sounds_;
    PulseSounds::Ticket playing_ = 0;
    int played_ = 0;
};

} // namespace kyrozand
