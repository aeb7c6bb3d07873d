/*
 * Takes the volume, mute and brightness keys from the X server through key grabs and turns presses
 * into steps. Control centres on syncWithSettings(): changes of the setting, the output, the
 * volume target or the backlight lead to it, and it compares wanted() with the actions held and
 * grabs anew when they differ. Grabbed keys arrive in nativeEventFilter(), which queues perform().
 * keys_, grabs_ and grabbed_ are shared between these steps, and nothing is grabbed before
 * start().
 */
#include "Features/Hud/MediaKeyInterceptor.h"

#include "Features/Hud/HUDBrightnessManager.h"
#include "Features/Hud/HUDVolumeManager.h"
#include "Features/Hud/SneakPeekCoordinator.h"
#include "Features/Hud/VolumeFeedbackSound.h"
#include "Features/Hud/VolumeTargetManager.h"
#include "Support/SettingsStore.h"
#include "Support/UserDefaults.h"
#include "Support/X11.h"

#include <QCoreApplication>

#include <xcb/xcb_keysyms.h>

#include <X11/XF86keysym.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace kyrozand {
namespace {

const char* const kGrabFailedLine = "KyroZand HUD: key grab failed \u2014 media keys not intercepted";

struct KeyName {
    xcb_keysym_t keysym;
    MediaKeyInterceptor::Action action;
};

// wanted() and grab() both walk this table, so a key missing here is not taken even if handles()
// accepts its action.
constexpr KeyName kKeys[] = {
    {XF86XK_AudioRaiseVolume, MediaKeyInterceptor::Action::volumeUp},
    {XF86XK_AudioLowerVolume, MediaKeyInterceptor::Action::volumeDown},
    {XF86XK_AudioMute, MediaKeyInterceptor::Action::mute},
    {XF86XK_MonBrightnessUp, MediaKeyInterceptor::Action::brightnessUp},
    {XF86XK_MonBrightnessDown, MediaKeyInterceptor::Action::brightnessDown},
};

} // namespace

MediaKeyInterceptor& MediaKeyInterceptor::shared() {
    // Created on first use and not deleted here, so no static destructor tears it down at program
    // exit.
    static auto* interceptor = new MediaKeyInterceptor(
        UserDefaults::shared(), VolumeTargetManager::shared(), HUDVolumeManager::shared(),
        HUDBrightnessManager::shared(), SneakPeekCoordinator::shared());
    return *interceptor;
}

MediaKeyInterceptor::MediaKeyInterceptor(UserDefaults& defaults, VolumeTargetManager& volume,
                                         HUDVolumeManager& hardware, HUDBrightnessManager& brightness,
                                         SneakPeekCoordinator& peek, QObject* parent)
    : QObject(parent), defaults_(defaults), volume_(volume), hardware_(hardware), brightness_(brightness),
      peek_(peek), sound_(new VolumeFeedbackSound(this)),
      axStatus_(interceptableSession() && x11::connection() != nullptr) {}

MediaKeyInterceptor::~MediaKeyInterceptor() {
    release();
    if (filterInstalled_)
        if (auto* app = QCoreApplication::instance())
            app->removeNativeEventFilter(this);
}

// Either sign of Wayland is enough to say no; a missing XDG_SESSION_TYPE does not count as one.
// The constructor stores the answer in axStatus_, together with whether there is an X connection.
bool MediaKeyInterceptor::interceptableSession() {
    if (!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        return false;
    return qEnvironmentVariable("XDG_SESSION_TYPE").compare(QLatin1String("wayland"), Qt::CaseInsensitive) !=
           0;
}

void MediaKeyInterceptor::start() {
    if (started_)
        return;
    started_ = true;
    if (auto* app = QCoreApplication::instance()) {
        // The filter goes in before the first sync, so there is a receiver by the time keys are
        // grabbed.
        app->installNativeEventFilter(this);
        filterInstalled_ = true;
    }
    connect(&defaults_, &UserDefaults::changed, this, [this](const QString& key) {
        if (key == SettingsStore::kReplaceSystemHUD)
            syncWithSettings();
    });
    connect(&hardware_, &HUDVolumeManager::changed, this, &MediaKeyInterceptor::syncWithSettings);
    connect(&volume_, &VolumeTargetManager::changed, this, &MediaKeyInterceptor::syncWithSettings);
    connect(&brightness_, &HUDBrightnessManager::changed, this, &MediaKeyInterceptor::syncWithSettings);
    syncWithSettings();
}

void MediaKeyInterceptor::refreshPermissionStatus() {
    // The session's kind does not change while it runs: nothing to read again.
    syncWithSettings();
}

void MediaKeyInterceptor::requestPermission() {
    syncWithSettings();
}

// Volume and mute are judged apart: on an output with a settable level but no mute, and no plugin
// route, the volume keys are taken and the mute key stays with the desktop.
bool MediaKeyInterceptor::handles(Action action) const {
    switch (action) {
    case Action::volumeUp:
    case Action::volumeDown:
        return volume_.isRouted(hardware_.outputUID()) || hardware_.canSetVolume();
    case Action::mute:
        return volume_.isRouted(hardware_.outputUID()) || hardware_.canMute();
    case Action::brightnessUp:
    case Action::brightnessDown:
        return brightness_.isAvailable();
    }
    return false;
}

std::set<MediaKeyInterceptor::Action> MediaKeyInterceptor::wanted() const {
    std::set<Action> actions;
    // An unset preference counts as off; the empty set makes syncWithSettings() let go of the keys
    // it holds.
    if (!axStatus_ || !defaults_.boolean(SettingsStore::kReplaceSystemHUD).value_or(false))
        return actions;
    for (const KeyName& key : kKeys)
        if (handles(key.action))
            actions.insert(key.action);
    return actions;
}

void MediaKeyInterceptor::syncWithSettings() {
    // Keys are taken only by the started interceptor of the running program.
    if (!started_)
        return;
    const std::set<Action> actions = wanted();
    // grabbed_ is empty after a refused grab, so while keys are wanted each later sync tries
    // again.
    if (actions == grabbed_ && !tapCreationFailed_)
        return;
    const bool wasActive = isTapActive();
    const bool wasFailed = tapCreationFailed_;
    // The old hold is dropped whole before the new one is built, since grab() appends to grabs_
    // without looking at what is there.
    release();
    if (!actions.empty())
        grab(actions);
    else
        grabbed_.clear();
    // The set can change while the active state stays the same, for instance when mute joins the
    // volume keys, so a nonempty set is announced too.
    if (wasActive != isTapActive() || wasFailed != tapCreationFailed_ || !actions.empty())
        Q_EMIT changed();
}

void MediaKeyInterceptor::grab(const std::set<Action>& actions) {
    xcb_connection_t* c = x11::connection();
    if (c == nullptr)
        return;
    std::unique_ptr<xcb_key_symbols_t, decltype(&xcb_key_symbols_free)> symbols(xcb_key_symbols_alloc(c),
                                                                                &xcb_key_symbols_free);
    if (!symbols)
        return;
    keys_.clear();
    for (const KeyName& key : kKeys) {
        if (!actions.contains(key.action))
            continue;
        // A keysym can sit on several keycodes, and each one is grabbed; the returned array ends
        // with XCB_NO_SYMBOL and must be freed. A keysym that no key carries is skipped and does
        // not count as a failure.
        std::unique_ptr<xcb_keycode_t, decltype(&std::free)> codes(
            xcb_key_symbols_get_keycode(symbols.get(), key.keysym), &std::free);
        if (!codes)
            continue;
        for (const xcb_keycode_t* code = codes.get(); *code != XCB_NO_SYMBOL; ++code)
            keys_.push_back({*code, key.action});
    }
    alt_ = x11::modifierBitFor(c, symbols.get(), XK_Alt_L, XCB_MOD_MASK_1);
    const uint16_t numLock = x11::modifierBitFor(c, symbols.get(), XK_Num_Lock, XCB_MOD_MASK_2);
    // X matches a grab's modifiers exactly, so with Caps Lock or Num Lock on a plain grab would
    // miss the key. Four held states times four lock states make 16 grabs per keycode and root
    // window: five keycodes on one root need 80. Combinations with Control are not in the list and
    // are not grabbed.
    const uint16_t held[] = {0, shift_, alt_, static_cast<uint16_t>(shift_ | alt_)};
    const uint16_t locks[] = {0, XCB_MOD_MASK_LOCK, numLock,
                              static_cast<uint16_t>(XCB_MOD_MASK_LOCK | numLock)};

    // All grabs go out at once and their answers are read afterwards: one round trip.
    std::vector<std::pair<Grab, xcb_void_cookie_t>> requests;
    for (xcb_window_t root : x11::roots())
        for (const Key& key : keys_)
            for (uint16_t mods : held)
                for (uint16_t lock : locks) {
                    const auto modifiers = static_cast<uint16_t>(mods | lock);
                    requests.emplace_back(Grab{root, key.keycode, modifiers},
                                          xcb_grab_key_checked(c, 0, root, modifiers, key.keycode,
                                                               XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
                }
    bool refused = false;
    // Every answer is read even after a refusal: grabs that succeeded must land in grabs_, or
    // release() could not give them back.
    for (const auto& [grab, cookie] : requests) {
        std::unique_ptr<xcb_generic_error_t, decltype(&std::free)> error(xcb_request_check(c, cookie),
                                                                         &std::free);
        if (error)
            refused = true;
        else
            grabs_.push_back(grab);
    }
    if (refused) {
        // Holding part of the keys would leave the rest half-working: all or nothing.
        release();
        std::fprintf(stderr, "%s\n", kGrabFailedLine);
        tapCreationFailed_ = true;
        return;
    }
    tapCreationFailed_ = false;
    grabbed_ = actions;
}

void MediaKeyInterceptor::release() {
    if (xcb_connection_t* c = x11::connection(); c != nullptr && !grabs_.empty()) {
        for (const Grab& grab : grabs_)
            xcb_ungrab_key(c, grab.keycode, grab.root, grab.modifiers);
        // One round trip, so the keys are free once this returns: a client that grabs
        // them next must not be refused by a release still on its way.
        free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    }
    // Cleared even without a connection. Once grabs_ is empty, nativeEventFilter() lets every
    // event pass, though keys_ keeps its old entries.
    grabs_.clear();
    grabbed_.clear();
}

bool MediaKeyInterceptor::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (grabs_.empty() || eventType != "xcb_generic_event_t")
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // The top bit only marks an event that a client sent with SendEvent; masking it off leaves the
    // type.
    const uint8_t type = event->response_type & 0x7F;
    if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE)
        return false;
    // Press and release events share one layout, so this cast serves both; `detail` is the
    // keycode.
    const auto* key = reinterpret_cast<const xcb_key_press_event_t*>(event);
    const auto found =
        std::find_if(keys_.begin(), keys_.end(), [&](const Key& k) { return k.keycode == key->detail; });
    if (found == keys_.end() || !grabbed_.contains(found->action))
        return false;
    // A grabbed key cannot go back to the desktop: press and release are ours either
    // way, and only a press (auto-repeat included) acts.
    if (type == XCB_KEY_PRESS && defaults_.boolean(SettingsStore::kReplaceSystemHUD).value_or(false) &&
        axStatus_ && handles(found->action)) {
        // Fine steps need Shift and Alt together; either one alone gives the normal step.
        const bool fine = (key->state & shift_) != 0 && (key->state & alt_) != 0;
        const Action action = found->action;
        const float amount = fine ? fineStep : step;
        // Acting may change what is grabbed; that waits until the event is done.
        QMetaObject::invokeMethod(
            this, [this, action, amount] { perform(action, amount); }, Qt::QueuedConnection);
    }
    return true;
}

void MediaKeyInterceptor::perform(Action action, float amount) {
    switch (action) {
    case Action::volumeUp:
    case Action::volumeDown: {
        const double delta = action == Action::volumeUp ? amount : -amount;
        // The feedback sound is asked for only when perform() returns false.
        if (!volume_.perform(zand::PluginVolumeOperation::adjustVolume(delta)))
            sound_->playIfWanted();
        break;
    }
    case Action::mute:
        volume_.perform(zand::PluginVolumeOperation::toggleMute());
        break;
    case Action::brightnessUp:
    case Action::brightnessDown:
        // When stepBrightness() returns no level, there is nothing to show and no peek appears.
        if (const std::optional<float> level =
                brightness_.stepBrightness(action == Action::brightnessUp ? amount : -amount))
            peek_.show(SneakPeekType::brightness, *level, HUDEventSource::internalControl);
        break;
    }
}

} // namespace kyrozand
