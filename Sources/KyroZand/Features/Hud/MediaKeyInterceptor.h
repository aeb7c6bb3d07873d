#pragma once

// Takes the volume, mute and brightness keys from the desktop while "Replace system
// HUD" is on, and carries them out here so that the change shows beside the notch.
//
// X cannot hand a grabbed key back to the desktop, so a key is grabbed only while it
// would be handled: the setting on, and for the volume keys a route or a settable
// output, for mute a route or a mute control, for brightness a backlight. This is
// checked again on every change of any of these. The grabs sit on every root window,
// bare and with Shift, Alt and both, each with and without Caps Lock and Num Lock.
// Playback keys are never grabbed.
//
// Under a Wayland compositor's XWayland, grabs see only keys sent to our own windows,
// so the keys count as not interceptable there; that never changes during a session.

#include <QAbstractNativeEventFilter>
#include <QObject>

#include <set>
#include <vector>

#include <xcb/xcb.h>

namespace kyrozand {

class HUDBrightnessManager;
class HUDVolumeManager;
class SneakPeekCoordinator;
class UserDefaults;
class VolumeFeedbackSound;
class VolumeTargetManager;

class MediaKeyInterceptor final : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT
public:
    static constexpr float step = 1.f / 16.f;
    static constexpr float fineStep = 1.f / 64.f;

    enum class Action { volumeUp, volumeDown, mute, brightnessUp, brightnessDown };

    [[nodiscard]] static MediaKeyInterceptor& shared();
    MediaKeyInterceptor(UserDefaults& defaults, VolumeTargetManager& volume, HUDVolumeManager& hardware,
                        HUDBrightnessManager& brightness, SneakPeekCoordinator& peek,
                        QObject* parent = nullptr);
    ~MediaKeyInterceptor() override;

    // Whether keys can be intercepted in this session (an X11 session, not XWayland).
    [[nodiscard]] bool axStatus() const { return axStatus_; }
    // Whether any key is grabbed now.
    [[nodiscard]] bool isTapActive() const { return !grabs_.empty(); }
    [[nodiscard]] bool tapCreationFailed() const { return tapCreationFailed_; }
    // The actions whose keys are grabbed now.
    [[nodiscard]] const std::set<Action>& grabbedActions() const { return grabbed_; }

    // Once: follows the setting and what can be handled from now on.
    void start();
    void refreshPermissionStatus();
    void requestPermission();

    [[nodiscard]] VolumeFeedbackSound& feedbackSound() { return *sound_; }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

    // Whether this session lets a client intercept keys, from its environment.
    [[nodiscard]] static bool interceptableSession();

Q_SIGNALS:
    // After any published value changed.
    void changed();

private:
    struct Grab {
        xcb_window_t root;
        xcb_keycode_t keycode;
        uint16_t modifiers;
    };
    struct Key {
        xcb_keycode_t keycode;
        Action action;
    };

    void syncWithSettings();
    [[nodiscard]] std::set<Action> wanted() const;
    [[nodiscard]] bool handles(Action action) const;
    void grab(const std::set<Action>& actions);
    void release();
    void perform(Action action, float amount);

    UserDefaults& defaults_;
    VolumeTargetManager& volume_;
    HUDVolumeManager& hardware_;
    HUDBrightnessManager& brightness_;
    SneakPeekCoordinator& peek_;
    VolumeFeedbackSound* sound_ = nullptr;
    bool started_ = false;
    bool filterInstalled_ = false;
    bool axStatus_ = false;
    bool tapCreationFailed_ = false;
    std::set<Action> grabbed_;
    std::vector<Grab> grabs_;
    std::vector<Key> keys_;
    uint16_t shift_ = XCB_MOD_MASK_SHIFT;
    uint16_t alt_ = XCB_MOD_MASK_1;
};

} // namespace kyrozand
