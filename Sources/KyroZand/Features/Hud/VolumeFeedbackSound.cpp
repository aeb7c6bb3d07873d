/*
 * Plays a feedback sound through the shared sound player and keeps the ticket of the last one, so
 * that a repeat or the destructor can stop it.
 */
#include "Features/Hud/VolumeFeedbackSound.h"

#include "Features/Hud/XSettings.h"
#include "Features/Timers/TimerSoundPlayer.h"
#include "Support/PulseAudioClient.h"

#include <QDir>

namespace kyrozand {

VolumeFeedbackSound::VolumeFeedbackSound(QObject* parent, PulseAudioClient* client)
    : QObject(parent), soundFile_(file()),
      sounds_(PulseSounds::of(client != nullptr ? *client : PulseAudioClient::shared())) {}

VolumeFeedbackSound::~VolumeFeedbackSound() {
    sounds_.stop(playing_);
}

bool VolumeFeedbackSound::wanted() {
    return xsettings::integer(xsettings::currentProperty(), QByteArray(settingName)) == 1;
}

QString VolumeFeedbackSound::file() {
    return QDir(TimerSoundPlayer::installedFolder()).filePath(QStringLiteral("VolumeFeedback.wav"));
}

void VolumeFeedbackSound::useFile(const QString& soundFile) {
    soundFile_ = soundFile;
}

// The desktop setting is read on each call, so a change counts from the next step. `played_`
// counts starts; the result is ignored.
void VolumeFeedbackSound::playIfWanted() {
    if (!wanted())
        return;
    sounds_.stop(playing_);
    ++played_;
    playing_ = sounds_.play(soundFile_, [](bool) {});
}

} // namespace kyrozand
