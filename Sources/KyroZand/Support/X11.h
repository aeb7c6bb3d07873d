#pragma once

#include <QByteArray>
#include <QPoint>
#include <QRect>

#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

#include <xcb/xcb.h>

typedef struct _XCBKeySymbols xcb_key_symbols_t;

class QMimeData;
class QWidget;
class QWindow;

namespace kyrozand::x11 {

// A reply or error from libxcb, which the caller frees.
template <typename T> using Reply = std::unique_ptr<T, decltype(&std::free)>;

// Qt's own connection to the X server, or null when the program does not run on xcb
// (for example under Wayland without XWayland or on the offscreen platform). Every
// caller treats null as "this facility is not available here".
[[nodiscard]] xcb_connection_t* connection();

// The root window of every X screen of the connection, in X screen order.
[[nodiscard]] std::vector<xcb_window_t> roots();

// An interned atom, or XCB_ATOM_NONE when there is no connection.
[[nodiscard]] xcb_atom_t atom(const QByteArray& name);

// The pointer in the global coordinates of the window's X screen, or nothing when the
// pointer is on another X screen. Several X screens share one coordinate space in Qt
// (each starts at 0,0), so a coordinate alone cannot tell on which one the pointer is.
[[nodiscard]] std::optional<QPoint> pointerOnScreenOf(const QWidget* window);

// Where the pointer was, in the same coordinates, when the X server last reported it
// leaving `window` by its own move (into another window, not into one of the window's
// children, and not through a grab); nothing when no such report came since the last
// call (and off xcb). Taken as Qt tells the window the pointer left, it is the place of
// that leave: on a busy machine Qt tells it late, and the pointer may be back over the
// window by then. A leave Qt makes up itself (a modal window shown) has no report and
// so no place. Kept only once keepPointerLeavePlaces() has been called.
[[nodiscard]] std::optional<QPoint> takePointerLeavePlace(const QWidget* window);
// Starts keeping those places, for every window of the program. Installed once; a
// no-op off xcb.
void keepPointerLeavePlaces();

// The modifier bit that carries a given key (Alt_L, Num_Lock), read from the server's
// modifier map, since Alt and Num Lock are not tied to fixed bits; `fallback` when the
// key is not on any modifier.
[[nodiscard]] uint16_t modifierBitFor(xcb_connection_t* c, xcb_key_symbols_t* symbols, xcb_keysym_t keysym,
                                      uint16_t fallback);

// Keeps Qt's X clock to times the X server vouches for. Qt takes the time of nearly
// every event it reads as the latest server time it knows and never moves it back:
// input, property and selection-clear events carry the server's own stamps, but a
// selection request, a selection notice and a client message carry the word of
// whoever sent them, and XSendEvent lets any program send any event with any time.
// One event stamped ahead of the server (a clock of its own, a made-up value) left
// Qt's clock in the future, and the server refused every later selection owner
// change stamped with it: every copy and every drag of ours failed ("Cannot set X11
// selection owner") until the server's clock caught up. So the server's stamps on
// events it made itself move the clock, and a time from any other source that is
// ahead of the latest of those is read as "now": the server's current time in a
// selection request, the latest known time elsewhere. Installed once; a no-op off
// xcb.
void keepClockToServerTimes();

// The latest time the X server stamped on an event we read, or XCB_CURRENT_TIME
// before the first one (and off xcb). Only meaningful once keepClockToServerTimes()
// has been called.
[[nodiscard]] xcb_timestamp_t lastServerTime();

// The native window of `window`, a top-level widget not yet shown, made now if Qt has
// not made it yet; null for a widget that is not a window. Not through
// QWidget::winId(): that marks the widget native, and Qt then makes every child widget
// of its parent native as well. For a dialog of a panel that put a child X window over
// the whole panel, and the pointer's crossings went to it instead of the panel.
QWindow* createdWindow(QWidget* window);

// Gives `window`, a top-level window the user just asked for (a dialog opened from a
// panel button), the focus once the window manager has mapped it. A new window whose
// transient parent is not focused (our panels never hold the focus) is kept from the
// focus by window managers' focus-stealing prevention (openbox), and an application's
// own activation request is refused the same way: typing and Escape then went to the
// program that had the focus before. The request goes as a pager's, which window
// managers obey, stamped with the latest server time we know. A no-op off xcb.
void takeFocusWhenShown(QWidget* window);

// Asks the X server (for a managed window: its window manager) to give the top-level
// `window` the frame `frame`, in Qt's coordinates, whatever Qt believes the window's frame
// to be. Qt sends nothing for a frame equal to the one it last read from the server,
// and the last one read may be an earlier request's, while the window is on its way to
// a later one. A no-op off xcb.
void requestFrame(QWindow* window, const QRect& frame);

// While it lives, the drag of ours that carries `data` (its QDrag::exec) answers the
// requests for the drag's selection that Qt would refuse: those a target stamps with a
// time of its own instead of the drag's, as PCManFM does while the pointer moves over
// it (it takes a drop only after it has read the dragged files). Not copyable; one
// drag at a time, as X has.
class DragOffer {
public:
    explicit DragOffer(QMimeData* data);
    ~DragOffer();
    DragOffer(const DragOffer&) = delete;
    DragOffer& operator=(const DragOffer&) = delete;
};

} // namespace kyrozand::x11
