#include "Support/GlobalHotKey.h"

#include "Support/X11.h"

#include <QCoreApplication>
#include <QTimer>

#include <xcb/xcb_keysyms.h>

#include <X11/keysym.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace kyrozand {
namespace {

using x11::Reply;

} // namespace

GlobalHotKey::GlobalHotKey(std::function<void()> action) : action_(std::move(action)) {
    xcb_connection_t* c = x11::connection();
    auto* app = QCoreApplication::instance();
    if (c == nullptr || app == nullptr)
        return;
    app->installNativeEventFilter(this);
    handlerInstalled_ = true;
    registerKey();
}

GlobalHotKey::~GlobalHotKey() {
    *alive_ = false;
    unregister();
}

void GlobalHotKey::registerKey() {
    xcb_connection_t* c = x11::connection();
    std::unique_ptr<xcb_key_symbols_t, decltype(&xcb_key_symbols_free)> symbols(xcb_key_symbols_alloc(c),
                                                                                &xcb_key_symbols_free);
    if (!symbols)
        return;
    if (std::unique_ptr<xcb_keycode_t, decltype(&std::free)> codes(
            xcb_key_symbols_get_keycode(symbols.get(), XK_n), &std::free);
        codes) {
        for (const xcb_keycode_t* code = codes.get(); *code != XCB_NO_SYMBOL; ++code)
            keycodes_.push_back(*code);
    }
    if (keycodes_.empty())
        return;
    const uint16_t alt = x11::modifierBitFor(c, symbols.get(), XK_Alt_L, XCB_MOD_MASK_1);
    const uint16_t numLock = x11::modifierBitFor(c, symbols.get(), XK_Num_Lock, XCB_MOD_MASK_2);
    modifiers_ = XCB_MOD_MASK_CONTROL | alt;
    ignoredLocks_ = XCB_MOD_MASK_LOCK | numLock;
    roots_ = x11::roots();

    const uint16_t variants[] = {0, XCB_MOD_MASK_LOCK, numLock,
                                 static_cast<uint16_t>(XCB_MOD_MASK_LOCK | numLock)};
    // All grabs go out at once and their answers are read afterwards: one round trip
    // instead of one per grab.
    std::vector<std::pair<Grab, xcb_void_cookie_t>> requests;
    for (xcb_window_t root : roots_)
        for (xcb_keycode_t code : keycodes_)
            for (uint16_t lock : variants) {
                const uint16_t mods = modifiers_ | lock;
                requests.emplace_back(
                    Grab{root, code, mods},
                    xcb_grab_key_checked(c, 0, root, mods, code, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
            }
    bool refused = false;
    for (const auto& [grab, cookie] : requests) {
        Reply<xcb_generic_error_t> error(xcb_request_check(c, cookie), &std::free);
        if (error)
            refused = true;
        else
            grabs_.push_back(grab);
    }
    if (refused) {
        for (const Grab& grab : grabs_)
            xcb_ungrab_key(c, grab.keycode, grab.root, grab.modifiers);
        grabs_.clear();
        xcb_flush(c);
        return;
    }
    registered_ = true;
}

void GlobalHotKey::unregister() {
    if (xcb_connection_t* c = x11::connection(); c != nullptr && !grabs_.empty()) {
        for (const Grab& grab : grabs_)
            xcb_ungrab_key(c, grab.keycode, grab.root, grab.modifiers);
        xcb_flush(c);
    }
    grabs_.clear();
    if (handlerInstalled_) {
        if (auto* app = QCoreApplication::instance())
            app->removeNativeEventFilter(this);
        handlerInstalled_ = false;
    }
    registered_ = false;
}

bool GlobalHotKey::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (!registered_ || eventType != "xcb_generic_event_t")
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    const uint8_t type = event->response_type & 0x7F;
    // The key's grab reports the focused window losing the focus to the grab when the
    // keys go down and getting it back when they come up, though the focus never moved.
    // Qt takes both as real: the window of ours that had the focus (the settings
    // window) became active again on the release, in the middle of the panel's
    // activation that the press asked for, and the panel, finding itself no longer
    // key, collapsed. Focus reports that only bracket a grab are left out, as GTK does.
    if (type == XCB_FOCUS_IN || type == XCB_FOCUS_OUT) {
        const auto* focus = reinterpret_cast<const xcb_focus_in_event_t*>(event);
        return focus->mode == XCB_NOTIFY_MODE_GRAB || focus->mode == XCB_NOTIFY_MODE_UNGRAB;
    }
    if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE)
        return false;
    const auto* key = reinterpret_cast<const xcb_key_press_event_t*>(event);
    if (std::find(keycodes_.begin(), keycodes_.end(), key->detail) == keycodes_.end())
        return false;
    // The release may be reported to one of our own windows (the focused panel) rather
    // than the root; it ends the press either way.
    if (type == XCB_KEY_RELEASE) {
        keyDown_ = false;
        lastRelease_ = key->time;
        return false;
    }
    if (std::find(roots_.begin(), roots_.end(), key->event) == roots_.end())
        return false;
    // Bits 0-7 are the modifiers; the rest (keyboard group, buttons) do not matter.
    if ((key->state & 0xFF & ~ignoredLocks_) != modifiers_)
        return false;
    // Holding the keys repeats the press: with detectable auto-repeat as repeated
    // presses without a release, otherwise as a release and press at the same instant.
    const bool repeat = keyDown_ || (lastRelease_ != 0 && key->time == lastRelease_);
    keyDown_ = true;
    if (!repeat)
        runAction();
    // The event is left to Qt as well: it finds no window of its own for the root and
    // only takes the event's time, which a later window activation needs so the window
    // manager does not treat it as stealing focus.
    return false;
}

void GlobalHotKey::runAction() {
    // Runs after Qt has taken the event's time (see above), and never after the
    // object is gone.
    std::weak_ptr<bool> alive = alive_;
    QTimer::singleShot(0, QCoreApplication::instance(), [this, alive] {
        if (auto flag = alive.lock(); flag && *flag && registered_ && action_)
            action_();
    });
}

} // namespace kyrozand
