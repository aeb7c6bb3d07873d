#pragma once

// The short sound after a volume step, played only when the desktop asks for input
// feedback sounds (the XSETTINGS integer "Net/EnableInputFeedbackSounds" is 1). It is
// played by the timers' sound module, loaded at the first sound; a quick repeat
// restarts it instead of overlapping.

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace kyrozand {

class TimerSoundBackend;

class VolumeFeedbackSound final : public QObject {
    Q_OBJECT
public:
    static constexpr const char* settingName = "Net/EnableInputFeedbackSounds";

    explicit VolumeFeedbackSound(QObject* parent = nullptr);
    ~VolumeFeedbackSound() override;

    // Whether the desktop asks for the sound now.
    [[nodiscard]] static bool wanted();
    void playIfWanted();
    // The installed sound file.
    [[nodiscard]] static QString file();
    // Plays `soundFile` through the sound module at `modulePath` instead of the
    // installed ones (a build tree keeps them elsewhere); before the first sound.
    void useFiles(const QString& soundFile, const QString& modulePath);

    // Counts the sounds started, for those who watch.
    [[nodiscard]] int played() const { return played_; }

private:
    QString soundFile_;
    QString modulePath_;
    std::unique_ptr<TimerSoundBackend> backend_;
    bool moduleFailed_ = false;
    int played_ = 0;
};

} // namespace kyrozand
