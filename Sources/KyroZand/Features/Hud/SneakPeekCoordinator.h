#pragma once

// The one transient peek of the program: for a short time after a volume, mute or
// brightness change every display's closed panel shows the HUD wings. Each new change
// keeps the peek up for another full delay; while the user drags the level it stays
// up, and it goes 1.5 s after the drag ends.

#include <QObject>

#include <chrono>
#include <memory>

#include "Features/Hud/SneakPeek.h"

namespace kyrozand {

class MainScheduler;
class ScheduledWork;
class UserDefaults;

class SneakPeekCoordinator final : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds autoHideDelay{1500};
    // Whether changes made outside the program show the peek (default true).
    static constexpr const char* showOnExternalChangeKey = "hud.showOnExternalChange";

    [[nodiscard]] static SneakPeekCoordinator& shared();
    SneakPeekCoordinator(MainScheduler& scheduler, UserDefaults& defaults, QObject* parent = nullptr);
    ~SneakPeekCoordinator() override;

    [[nodiscard]] bool visible() const { return visible_; }
    [[nodiscard]] SneakPeekType type() const { return type_; }
    [[nodiscard]] float value() const { return value_; }
    [[nodiscard]] HUDEventSource lastEventSource() const { return lastEventSource_; }
    [[nodiscard]] bool isInteracting() const { return interacting_; }
    // Whether a change noticed outside the program may show the peek now.
    [[nodiscard]] bool showsExternalChanges() const;

    void show(SneakPeekType type, float value, HUDEventSource source);
    void hide();
    void setInteracting(bool interacting);
    // The level bar follows the pointer before the device answers.
    void setValue(float value);

Q_SIGNALS:
    // After any published value changed.
    void changed();
    // The peek appeared (true) or went (false).
    void visibilityChanged(bool visible);

private:
    void scheduleAutoHide();
    void setVisible(bool visible);

    MainScheduler& scheduler_;
    UserDefaults& defaults_;
    bool visible_ = false;
    SneakPeekType type_ = SneakPeekType::volume;
    float value_ = 0;
    HUDEventSource lastEventSource_ = HUDEventSource::internalControl;
    bool interacting_ = false;
    std::unique_ptr<ScheduledWork> hideTask_;
};

} // namespace kyrozand
