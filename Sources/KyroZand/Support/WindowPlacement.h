#pragma once

// Where a window of ours opens: wholly on the screen the pointer is on, as large as
// it asks to be or as much of that as the screen's free area holds, centred there.
// Every top-level window of the program opens through here, so none starts with its
// title bar or its buttons off the screen.

#include <QMargins>
#include <QRect>
#include <QSize>

class QScreen;
class QScrollArea;
class QWidget;

namespace kyrozand::WindowPlacement {

// The screen under the pointer. Several X screens each start at 0,0, so the pointer's
// position alone cannot tell; the X server is asked which one holds it. The primary
// screen when nothing better is known.
[[nodiscard]] QScreen* pointerScreen();

// The window's own area (without the window manager's frame, whose widths are
// `frame`) for a window that asks for `wanted` and cannot be smaller than `minimum`:
// no larger than `available` holds with the frame around it, and centred there. A
// window whose minimum does not fit keeps its minimum and its top-left corner (and so
// its title bar) on the screen.
[[nodiscard]] QRect fitted(QSize wanted, QSize minimum, QMargins frame, QRect available);

// Sizes and places `window`, a top-level widget about to be shown, on the pointer's
// screen, then shows it. The window manager is asked for the frame it will draw before
// the window is mapped; until a frame has been seen the window is held back for its
// answer (a moment; at most a second when the window manager does not answer), so even
// the first window opens with its title bar on the screen. Whatever frame the window
// manager then draws, the window is fitted to it, however late it comes.
void open(QWidget* window, QSize wanted);

// True from open() until the window is shown: it waits for the window manager's word on
// its frame. A close or hide meanwhile ends the wait, and the window stays hidden.
[[nodiscard]] bool isOpening(const QWidget* window);

// True once the window opened by open() is shown, framed by the window manager (or
// known to get no frame) and lies where it was fitted: the geometry the program reports
// is final. False again when open() is called for it anew.
[[nodiscard]] bool isPlaced(const QWidget* window);

// `content` in a scroll area that shows all of it whenever the window is at least
// the content's minimum size, and scrolls only when a small screen makes the window
// smaller than that; the window's own minimum then no longer keeps it off the screen.
[[nodiscard]] QScrollArea* scrollingWhenSmall(QWidget* content);

} // namespace kyrozand::WindowPlacement
