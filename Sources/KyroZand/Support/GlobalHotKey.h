#pragma once

#include <QAbstractNativeEventFilter>

#include <functional>
#include <memory>
#include <vector>

#include <xcb/xcb.h>

namespace kyrozand {

// The system-wide Ctrl+Alt+N: a passive key grab on the root window of every X
// screen, so the key reaches us whichever application has the focus. It knows
// nothing of panels; it runs the action its owner hands in, once per press.
//
// The grab is made for the combination with and without Caps Lock and Num Lock,
// because X matches modifiers exactly and a lit lock would otherwise swallow the key.
// When another client already holds any of these grabs (X answers BadAccess), every
// grab made so far is released and `registered()` stays false; nothing else depends
// on it.
//
// Destroying the object releases the grab: an owner that forgets to unregister must
// not leave a grab behind that calls into freed memory.
class GlobalHotKey final : public QAbstractNativeEventFilter {
public:
    explicit GlobalHotKey(std::function<void()> action);
    ~GlobalHotKey() override;
    GlobalHotKey(const GlobalHotKey&) = delete;
    GlobalHotKey& operator=(const GlobalHotKey&) = delete;

    [[nodiscard]] bool registered() const { return registered_; }
    // Releases the grabs and stops listening. A second call does nothing.
    void unregister();

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    struct Grab {
        xcb_window_t root;
        xcb_keycode_t keycode;
        uint16_t modifiers;
    };

    void registerKey();
    void runAction();

    std::function<void()> action_;
    bool handlerInstalled_ = false;
    bool registered_ = false;
    std::vector<Grab> grabs_;
    std::vector<xcb_keycode_t> keycodes_;
    std::vector<xcb_window_t> roots_;
    uint16_t modifiers_ = 0;
    uint16_t ignoredLocks_ = 0;
    bool keyDown_ = false;
    xcb_timestamp_t lastRelease_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace kyrozand
