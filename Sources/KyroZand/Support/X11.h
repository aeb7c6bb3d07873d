#pragma once

#include <QByteArray>
#include <QPoint>

#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

#include <xcb/xcb.h>

typedef struct _XCBKeySymbols xcb_key_symbols_t;

class QWidget;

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

// The modifier bit that carries a given key (Alt_L, Num_Lock), read from the server's
// modifier map, since Alt and Num Lock are not tied to fixed bits; `fallback` when the
// key is not on any modifier.
[[nodiscard]] uint16_t modifierBitFor(xcb_connection_t* c, xcb_key_symbols_t* symbols, xcb_keysym_t keysym,
                                      uint16_t fallback);

// Keeps the timestamps other programs put in their requests for our clipboard and
// primary selection out of Qt's clock. Qt takes the time of every selection request as
// the latest server time it knows and never moves it back, but that time is the
// requestor's own word: one paste by a program that sends a time ahead of the server
// (a clock of its own, a made-up value) leaves Qt's clock in the future, and the server
// refuses every later selection owner change stamped with it, so every copy of ours
// fails ("Cannot set X11 selection owner") until the server's clock catches up. Such
// requests are answered as if they said "now". Installed once; a no-op off xcb.
void keepSelectionRequestTimesOffTheClock();

} // namespace kyrozand::x11
