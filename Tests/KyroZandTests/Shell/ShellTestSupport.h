#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QStringList>
#include <QThread>

#include <cstdlib>
#include <functional>
#include <memory>

#include <xcb/xcb.h>

namespace kyrozand::testing {

// Runs the event loop until the condition holds or the time is up; returns the
// condition's last value.
inline bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 3000) {
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    return true;
}

// Lets queued work and X round trips settle for a while.
inline void spin(int ms) {
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
}

// Runs a helper program of the test session (xdotool, xprop) and returns its output.
inline QString run(const QString& program, const QStringList& arguments, int* exitCode = nullptr) {
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(10000);
    if (exitCode != nullptr)
        *exitCode = process.exitCode();
    return QString::fromUtf8(process.readAllStandardOutput());
}

// A second client of the X server, standing for another application.
class OtherXClient {
public:
    OtherXClient() : connection_(xcb_connect(nullptr, &screen_)) {}
    ~OtherXClient() { xcb_disconnect(connection_); }
    OtherXClient(const OtherXClient&) = delete;
    OtherXClient& operator=(const OtherXClient&) = delete;

    [[nodiscard]] xcb_connection_t* connection() const { return connection_; }
    [[nodiscard]] xcb_window_t root(int screen = 0) const {
        auto it = xcb_setup_roots_iterator(xcb_get_setup(connection_));
        for (int i = 0; i < screen && it.rem > 0; ++i)
            xcb_screen_next(&it);
        return it.data->root;
    }
    [[nodiscard]] xcb_atom_t atom(const char* name) const {
        std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
            xcb_intern_atom_reply(connection_, xcb_intern_atom(connection_, 0, uint16_t(strlen(name)), name),
                                  nullptr),
            &std::free);
        return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    }
    // True when the grab was granted (X answers BadAccess when someone holds it).
    bool grabKey(xcb_keycode_t key, uint16_t modifiers, int screen = 0) const {
        std::unique_ptr<xcb_generic_error_t, decltype(&std::free)> error(
            xcb_request_check(connection_, xcb_grab_key_checked(connection_, 1, root(screen), modifiers, key,
                                                                XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC)),
            &std::free);
        return !error;
    }
    void ungrabKey(xcb_keycode_t key, uint16_t modifiers, int screen = 0) const {
        xcb_ungrab_key(connection_, key, root(screen), modifiers);
        xcb_flush(connection_);
    }

private:
    int screen_ = 0;
    xcb_connection_t* connection_;
};

} // namespace kyrozand::testing
