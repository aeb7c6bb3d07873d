// The timers' sound module: plays a WAV file through Qt Multimedia's sound effect.
// A finished effect keeps its audio stream open, and an open stream wakes the process
// up, so the effect is made for each sound and released as soon as that sound ends.

#include <QObject>
#include <QPointer>
#include <QSoundEffect>
#include <QUrl>

#include "Features/Timers/TimerSoundBackend.h"

namespace kyrozand {
namespace {

class TimerSoundEffects final : public TimerSoundBackend {
public:
    ~TimerSoundEffects() override { delete effect_.data(); }

    void play(const QString& file, std::function<void()> released) override {
        stop();
        auto* effect = new QSoundEffect;
        effect_ = effect;
        released_ = std::move(released);
        QObject::connect(effect, &QSoundEffect::statusChanged, effect, [this, effect] {
            if (effect == effect_ && effect->status() == QSoundEffect::Error)
                stop();
        });
        // Playing turns true once the file is loaded and the stream runs, false at its end.
        QObject::connect(effect, &QSoundEffect::playingChanged, effect, [this, effect] {
            if (effect == effect_ && !effect->isPlaying())
                stop();
        });
        effect->setSource(QUrl::fromLocalFile(file));
        effect->play();
    }

    void stop() override {
        if (!effect_)
            return;
        QSoundEffect* effect = effect_.data();
        effect_ = nullptr;
        effect->disconnect();
        effect->stop();
        // It may be the sender of the signal running now.
        effect->deleteLater();
        if (auto released = std::exchange(released_, nullptr))
            released();
    }

    [[nodiscard]] bool isHoldingSound() const override { return effect_ != nullptr; }

private:
    QPointer<QSoundEffect> effect_;
    std::function<void()> released_;
};

} // namespace
} // namespace kyrozand

extern "C" Q_DECL_EXPORT kyrozand::TimerSoundBackend* kyrozand_create_timer_sound_backend() {
    return new kyrozand::TimerSoundEffects;
}
