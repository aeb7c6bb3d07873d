#include "Features/Hud/VolumeFeedbackSound.h"

#include "Features/Hud/XSettings.h"
#include "Features/Timers/TimerSoundBackend.h"
#include "Features/Timers/TimerSoundPlayer.h"

#include <QDir>
#include <QLibrary>

#include <cstdio>

namespace kyrozand {

VolumeFeedbackSound::VolumeFeedbackSound(QObject* parent)
    : QObject(parent), soundFile_(file()), modulePath_(TimerSoundPlayer::installedModule()) {}

VolumeFeedbackSound::~VolumeFeedbackSound() = default;

bool VolumeFeedbackSound::wanted() {
    return xsettings::integer(xsettings::currentProperty(), QByteArray(settingName)) == 1;
}

QString VolumeFeedbackSound::file() {
    return QDir(TimerSoundPlayer::installedFolder()).filePath(QStringLiteral("VolumeFeedback.wav"));
}

void VolumeFeedbackSound::useFiles(const QString& soundFile, const QString& modulePath) {
    soundFile_ = soundFile;
    modulePath_ = modulePath;
}

void VolumeFeedbackSound::playIfWanted() {
    if (!wanted())
        return;
    if (!backend_ && !moduleFailed_) {
        // Kept loaded for the rest of the run, as the timers do.
        QLibrary library(modulePath_);
        const auto create =
            reinterpret_cast<CreateTimerSoundBackend>(library.resolve(timerSoundBackendEntry));
        if (create == nullptr) {
            moduleFailed_ = true;
            std::fprintf(stderr, "KyroZand HUD: the sound module could not be loaded: %s\n",
                         qPrintable(library.errorString()));
        } else {
            backend_.reset(create());
        }
    }
    if (!backend_)
        return;
    ++played_;
    backend_->play(soundFile_, [] {});
}

} // namespace kyrozand
