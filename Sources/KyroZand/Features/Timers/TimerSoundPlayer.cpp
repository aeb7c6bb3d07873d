#include "Features/Timers/TimerSoundPlayer.h"

#include "Support/AppPaths.h"

#include <QDir>
#include <QFileInfo>
#include <QSoundEffect>
#include <QUrl>

namespace kyrozand {

const QStringList& TimerSoundPlayer::knownSounds() {
    static const QStringList names{QStringLiteral("Glass"), QStringLiteral("Ping"),   QStringLiteral("Hero"),
                                   QStringLiteral("Submarine"), QStringLiteral("Funk"), QStringLiteral("Purr"),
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

TimerSoundPlayer::TimerSoundPlayer(QString folder, QObject* parent) : QObject(parent), folder_(std::move(folder)) {}

TimerSoundPlayer::~TimerSoundPlayer() {
    delete effect_.data();
}

void TimerSoundPlayer::play(const QString& soundName) {
    if (soundName == QLatin1String("None"))
        return;
    release();
    const QString file = fileOf(soundName);
    if (file.isEmpty() || !QFileInfo(file).isFile())
        return;
    auto* effect = new QSoundEffect(this);
    effect_ = effect;
    connect(effect, &QSoundEffect::statusChanged, this, [this, effect] {
        if (effect == effect_ && effect->status() == QSoundEffect::Error)
            release();
    });
    connect(effect, &QSoundEffect::playingChanged, this, [this, effect] {
        // Playing goes true once the file is loaded and the stream runs, false at its end.
        if (effect == effect_ && !effect->isPlaying())
            release();
    });
    effect->setSource(QUrl::fromLocalFile(file));
    effect->play();
    Q_EMIT started(soundName);
}

void TimerSoundPlayer::release() {
    if (!effect_)
        return;
    QSoundEffect* effect = effect_.data();
    effect_ = nullptr;
    effect->disconnect(this);
    effect->stop();
    // It may be the sender of the signal running now.
    effect->deleteLater();
    Q_EMIT released();
}

} // namespace kyrozand
