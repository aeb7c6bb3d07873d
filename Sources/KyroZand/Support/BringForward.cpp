#include "Support/BringForward.h"

#include "Support/Ewmh.h"
#include "Support/X11.h"

#include <QWidget>
#include <QWindow>

namespace kyrozand {

namespace {

constexpr uint32_t allDesktops = 0xFFFFFFFF;

} // namespace

void bringForward(QWidget* window) {
    if (window == nullptr || !window->isWindow())
        return;
    QWindow* handle = window->windowHandle();
    const bool x11 = handle != nullptr && x11::connection() != nullptr;
    // An activation alone leaves a window on another desktop where it is: a window
    // manager that will not switch desktops for it (openbox) marks it at most, and the
    // user, who asked for the window here, sees nothing. It is moved first, before it is
    // restored or activated: the window manager takes the requests in the order they
    // were sent, and one that restores a minimised window on its own desktop takes the
    // user there.
    if (x11) {
        const std::optional<uint32_t> current = ewmh::currentDesktop(handle);
        const std::optional<uint32_t> own = ewmh::desktop(handle);
        if (current && own && *own != allDesktops && *own != *current)
            ewmh::moveToDesktop(handle, *current);
    }
    // A minimised window comes back as it was (maximised stays maximised).
    window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->show();
    window->raise();
    if (!x11) {
        window->activateWindow();
        return;
    }
    // Asked as a pager asks, stamped with the user's last action: the user asked for
    // this window, and a window manager's focus-stealing prevention must not keep the
    // keyboard where it was (another program's window, or a panel that let it go).
    ewmh::activate(handle, static_cast<uint32_t>(handle->winId()), x11::lastServerTime());
}

} // namespace kyrozand
