#include "Features/Timers/TimerSoundPlayer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>
#include <QPointer>

#include <cstdio>

#include "Support/AppPaths.h"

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

QString TimerSoundPlayer::installedModule() {
    return AppPaths::moduleFile(QStringLiteral("libkyrozand_timer_sound.so"));
}

QString TimerSoundPlayer::fileOf(const QString& soundName) const {
    if (!knownSounds().contains(soundName))
        return {};
    return QDir(folder_).filePath(soundName + QStringLiteral(".wav"));
}

TimerSoundPlayer::TimerSoundPlayer(QString folder, QString module, QObject* parent)
    : QObject(parent), folder_(std::move(folder)), module_(std::move(module)) {}

TimerSoundPlayer::~TimerSoundPlayer() = default;

bool TimerSoundPlayer::loadBackend() {
    if (backend_)
        return true;
    if (moduleFailed_)
        return false;
    // Kept loaded for the rest of the run: the module's code may still be on the stack
    // of a signal when a sound ends.
    QLibrary library(module_);
    const auto create = reinterpret_cast<CreateTimerSoundBackend>(library.resolve(timerSoundBackendEntry));
    if (create == nullptr) {
        moduleFailed_ = true;
        std::fprintf(stderr, "KyroZand: the timers' sound module could not be loaded: %s\n",
                     qPrintable(library.errorString()));
        return false;
    }
    backend_.reset(create());
    return backend_ != nullptr;
}

void TimerSoundPlayer::play(const QString& soundName) {
    if (soundName == QLatin1String("None"))
        return;
    if (backend_)
        backend_->stop();
    const QString file = fileOf(soundName);
    if (file.isEmpty() || !QFileInfo(file).isFile() || !loadBackend())
        return;
    backend_->play(file, [self = QPointer<TimerSoundPlayer>(this)] {
        if (self)
            Q_EMIT self->released();
    });
}

} // namespace kyrozand
