#pragma once

#include <QByteArray>
#include <QList>
#include <QRect>

#include <cstdint>
#include <optional>

class QWindow;

namespace kyrozand::ewmh {

// Marks a panel window as sticky (on every desktop) and kept out of the task bar and
// the pager. Before the window is mapped the states go into its _NET_WM_STATE
// property, which the window manager reads on map; afterwards they are asked of the
// window manager with a client message, as the EWMH requires. Between the two, while
// a map request is on its way, neither is sure to be seen: call it before the first
// show. Does nothing off X11.
void makePanelWindow(QWindow* window);

// The atom names in the window's _NET_WM_STATE property (for checks and logs).
[[nodiscard]] QList<QByteArray> windowStates(QWindow* window);

// The window's _NET_WM_DESKTOP; 0xFFFFFFFF means every desktop, which is how window
// managers without the sticky state (openbox) record stickiness.
[[nodiscard]] std::optional<uint32_t> desktop(QWindow* window);

// The desktop the user is on (the root's _NET_CURRENT_DESKTOP of the window's screen),
// nothing where the window manager keeps no desktops.
[[nodiscard]] std::optional<uint32_t> currentDesktop(QWindow* onScreenOf);

// Asks the window manager to move a managed window to `desktop`, as a pager would.
void moveToDesktop(QWindow* window, uint32_t desktop);

// Whether the X server gives the keyboard to this very window now.
[[nodiscard]] bool hasInputFocus(QWindow* window);

// The window that has the keyboard focus now, 0 when none (or the root). The X
// server's own answer comes first: the window manager's _NET_ACTIVE_WINDOW on the root
// of the given window's screen can lag behind a focus change.
[[nodiscard]] uint32_t activeWindow(QWindow* onScreenOf);

// Whether the window manager keeps the window iconic (minimised), by the window's own
// WM_STATE on the X server now, not by Qt's word, which may be older (see `restore`).
[[nodiscard]] bool iconic(QWindow* window);

// Brings an iconic window back to the normal state as the ICCCM has a client do it: by
// mapping it again. For a window whose minimising Qt did not see (a second minimise read
// together with the restore before it), where Qt's own un-minimising does nothing.
void restore(QWindow* window);

// Whether a compositing manager runs on the window's screen (owns _NET_WM_CM_S<n>).
// Without one, see-through parts of a window are drawn black. The answer may be up to
// a quarter of a second old (see the definition).
[[nodiscard]] bool compositorRunning(QWindow* onScreenOf);

// Where the window takes the pointer's clicks and motion, in the window's coordinates:
// only within `area`, or, without one, everywhere it is shown. What it shows stays as
// it is.
void setInputArea(QWindow* window, const std::optional<QRect>& area);

// What the X server shows in parts of the window that nothing has been drawn in yet
// (those a resize adds): see-through (`clear`), or, without, whatever lay there before.
void setClearBackground(QWindow* window, bool clear);

// Gives the keyboard focus to no window (the pointer's root), for when the window that
// had it before cannot be named.
void focusNone(QWindow* onScreenOf);

// Asks the window manager to activate a client window, as a pager would (so focus
// stealing prevention does not refuse it). Used to give the focus back after a panel
// that took it is closed.
void activate(QWindow* onScreenOf, uint32_t window);
// The same, stamped with `time` (the user's action that asked for it).
void activate(QWindow* onScreenOf, uint32_t window, uint32_t time);

} // namespace kyrozand::ewmh
