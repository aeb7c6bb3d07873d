/*
 * Turns a sound name into a WAV file and plays one sound at a time through the program's sound
 * connection. A play first stops the sound before it, then keeps the new one's ticket in playing_,
 * where 0 means that nothing is held. The end callback compares its ticket with that field, so a
 * stopped sound does not announce its release twice.
 */
#include "Features/Timers/TimerSoundPlayer.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>

#include <memory>
#include <utility>

#include "Support/AppPaths.h"
#include "Support/PulseAudioClient.h"

namespace kyrozand {

const QStringList& TimerSoundPlayer::knownSounds() {
    static const QStringList names{QStringLiteral("Glass"),  QStringLiteral("Ping"),
                                   QStringLiteral("Hero"),   QStringLiteral("Submarine"),
                                   QStringLiteral("Funk"),   QStringLiteral("Purr"),
                                   QStringLiteral("Sosumi"), QStringLiteral("Basso")};
    return names;
}

QString TimerSoundPlayer::installedFolder() {
    return QDir(AppPaths::resources()).filePath(QStringLiteral("sounds"));
}

QString TimerSoundPlayer::fileOf(const QString& soundName) const {
    if (!knownSounds().contains(soundName))
        return {};
    return QDir(folder_).filePath(soundName + QStringLiteral(".wav"));
}

TimerSoundPlayer::TimerSoundPlayer(QString folder, PulseAudioClient* client, QObject* parent)
    : QObject(parent), folder_(std::move(folder)),
      sounds_(PulseSounds::of(client != nullptr ? *client : PulseAudioClient::shared())) {}

TimerSoundPlayer::~TimerSoundPlayer() {
    if (playing_ != 0)
        sounds_.stop(playing_);
}

void TimerSoundPlayer::stop() {
    if (playing_ == 0)
        return;
    // Cleared before the call, so an end callback run from inside it finds 0 instead of its ticket
    // and emits nothing.
    sounds_.stop(std::exchange(playing_, 0));
    Q_EMIT released();
}

void TimerSoundPlayer::play(const QString& soundName) {
    if (soundName == QLatin1String("None"))
        return;
    stop();
    const QString file = fileOf(soundName);
    // The previous sound is already stopped here, so an unknown name or a missing file leaves
    // silence.
    if (file.isEmpty() || !QFileInfo(file).isFile())
        return;
    // The end comes on a later turn, once the ticket is known; a later play has its own.
    auto ticket = std::make_shared<PulseSounds::Ticket>(0);
    *ticket = sounds_.play(file, [self = QPointer<TimerSoundPlayer>(this), ticket](bool) {
        // If ticket 5 was replaced by 6, a late end of 5 finds 6 here and leaves the newer sound
        // alone.
        if (!self || self->playing_ != *ticket)
            return;
        self->playing_ = 0;
        Q_EMIT self->released();
    });
    playing_ = *ticket;
}

} // namespace kyrozand
