/*
 * Talks to the X server and the window manager about windows: their states, desktop, activation,
 * focus, input area and background. Reads are xcb round trips that block until the reply comes.
 * Changes that belong to the window manager go as client messages to the root window, and the
 * others go straight to the server; both are only queued, so the functions that make them end with
 * a flush. Without an X connection or a window, the functions do nothing or give a neutral answer.
 * Only the compositor question keeps state between calls.
 */
#include "Support/Ewmh.h"

#include "Support/X11.h"

#include <QWindow>

#include <xcb/shape.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>

namespace kyrozand::ewmh {
namespace {

// The action in the first field of a _NET_WM_STATE message: 0 removes, 1 adds, 2 toggles. Adding
// leaves the window's other states alone.
constexpr uint32_t netWmStateAdd = 1;
// The desktop number that EWMH reserves for a window shown on all desktops.
constexpr uint32_t allDesktops = 0xFFFFFFFF;

using x11::Reply;

// The request's length counts 32-bit units, so up to 1024 atoms are read. A window without the
// property answers with format 0, which gives an empty list just as a failed reply does.
std::vector<xcb_atom_t> readStates(xcb_connection_t* c, xcb_window_t window) {
    std::vector<xcb_atom_t> states;
    Reply<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(
            c, xcb_get_property(c, 0, window, x11::atom("_NET_WM_STATE"), XCB_ATOM_ATOM, 0, 1024), nullptr),
        &std::free);
    if (reply && reply->format == 32 && reply->type == XCB_ATOM_ATOM) {
        const auto* data = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply.get()));
        // The value's length is in bytes: 12 bytes are 3 atoms.
        states.assign(data, data + xcb_get_property_value_length(reply.get()) / sizeof(xcb_atom_t));
    }
    return states;
}

// A window that is mapped below an unmapped parent counts as mapped here; a failed reply counts as
// unmapped.
bool isMapped(xcb_connection_t* c, xcb_window_t window) {
    Reply<xcb_get_window_attributes_reply_t> reply(
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr), &std::free);
    return reply && reply->map_state != XCB_MAP_STATE_UNMAPPED;
}

// Costs a round trip. With several X screens each has its own root, and window manager messages
// and properties belong to the root of the window's own screen.
xcb_window_t rootOf(xcb_connection_t* c, xcb_window_t window) {
    Reply<xcb_query_tree_reply_t> reply(xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr),
                                        &std::free);
    return reply ? reply->root : xcb_window_t{XCB_WINDOW_NONE};
}

// The event names `window` as its subject but is delivered to the root. A caller that already
// knows the root can pass it and save the round trip. The event is only queued here; the caller
// flushes.
void sendToRoot(xcb_connection_t* c, xcb_window_t window, xcb_atom_t type, uint32_t d0, uint32_t d1,
                uint32_t d2, xcb_window_t root = XCB_WINDOW_NONE) {
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = type;
    event.data.data32[0] = d0;
    event.data.data32[1] = d1;
    event.data.data32[2] = d2;
    event.data.data32[3] = 1; // source: a normal application
    // The window manager selects substructure redirection on the root, so an event sent with this
    // mask reaches it.
    xcb_send_event(c, 0, root != XCB_WINDOW_NONE ? root : rootOf(c, window),
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&event));
}

} // namespace

// Once a window is mapped, its state belongs to the window manager and must be asked for by
// message; before that, the properties are written directly, and the window manager reads them
// when the window is mapped. winId() creates the native window if there is none yet.
void makePanelWindow(QWindow* window) {
    xcb_connection_t* c = x11::connection();
    if (c == nullptr || window == nullptr)
        return;
    const auto id = static_cast<xcb_window_t>(window->winId());
    const xcb_atom_t wanted[] = {x11::atom("_NET_WM_STATE_STICKY"), x11::atom("_NET_WM_STATE_SKIP_TASKBAR"),
                                 x11::atom("_NET_WM_STATE_SKIP_PAGER")};
    if (isMapped(c, id)) {
        sendToRoot(c, id, x11::atom("_NET_WM_STATE"), netWmStateAdd, wanted[0], wanted[1]);
        // One message carries at most two states, so the third needs a message of its own, with 0
        // for the unused place.
        sendToRoot(c, id, x11::atom("_NET_WM_STATE"), netWmStateAdd, wanted[2], 0);
        sendToRoot(c, id, x11::atom("_NET_WM_DESKTOP"), allDesktops, 0, 0);
    } else {
        // Qt merges its own states into whatever the property already holds when it
        // maps the window, so these survive the first show.
        std::vector<xcb_atom_t> states = readStates(c, id);
        // Keeps what is there and adds only what is missing: a list that already holds the sticky
        // state grows by two atoms, not three.
        for (xcb_atom_t a : wanted)
            if (std::find(states.begin(), states.end(), a) == states.end())
                states.push_back(a);
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, x11::atom("_NET_WM_STATE"), XCB_ATOM_ATOM, 32,
                            static_cast<uint32_t>(states.size()), states.data());
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, x11::atom("_NET_WM_DESKTOP"), XCB_ATOM_CARDINAL, 32,
                            1, &allDesktops);
    }
    xcb_flush(c);
}

// Takes one round trip for the list and one more for each atom's name. An atom whose name can't be
// had is left out, so the result can be shorter than the property.
QList<QByteArray> windowStates(QWindow* window) {
    QList<QByteArray> names;
    xcb_connection_t* c = x11::connection();
    if (c == nullptr || window == nullptr)
        return names;
    for (xcb_atom_t a : readStates(c, static_cast<xcb_window_t>(window->winId()))) {
        Reply<xcb_get_atom_name_reply_t> reply(xcb_get_atom_name_reply(c, xcb_get_atom_name(c, a), nullptr),
                                               &std::free);
        if (reply)
            names.append(
                QByteArray(xcb_get_atom_name_name(reply.get()), xcb_get_atom_name_name_length(reply.get())));
    }
    return names;
}

// Empty when the property is absent or malformed. A window on all desktops gives 0xFFFFFFFF, which
// callers must not take for a desktop index.
std::optional<uint32_t> desktop(QWindow* window) {
    xcb_connection_t* c = x11::connection();
    if (c == nullptr || window == nullptr)
        return std::nullopt;
    Reply<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(c,
                               xcb_get_property(c, 0, static_cast<xcb_window_t>(window->winId()),
                                                x11::atom("_NET_WM_DESKTOP"), XCB_ATOM_CARDINAL, 0, 1),
                               nullptr),
        &std::free);
    // Exactly one 32-bit value is 4 bytes; an absent property has format 0 and length 0.
    if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) != 4)
        return std::nullopt;
    return *static_cast<const uint32_t*>(xcb_get_property_value(reply.get()));
}

// The window serves only to find the root whose property is read.
std::optional<uint32_t> currentDesktop(QWindow* onScreenOf) {
    xcb_connection_t* c = x11::connection();
    if (c == nullptr || onScreenOf == nullptr)
        return std::nullopt;
    const xcb_window_t root = rootOf(c, static_cast<xcb_window_t>(onScreenOf->winId()));
    Reply<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(
            c, xcb_get_property(c, 0, root, x11::atom("_NET_CURRENT_DESKTOP"), XCB_ATOM_CARDINAL, 0, 1),
            nullptr),
        &std::free);
    if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) != 4)
        return std::nullopt;
    return *static_cast<const uint32_t*>(xcb_get_property_value(reply.get()));
}

// Builds its own event because this message carries the source in its second field, where
// sendToRoot puts it in the fourth. The window manager does the move later, so desktop() can still
// give the old number right after this returns.
void moveToDesktop(QWindow* window, uint32_t desktop) {
    xcb_connection_t* c = x11::connection();
    if (c == nullptr || window == nullptr)
        return;
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = static_cast<xcb_window_t>(window->winId());
    event.type = x11::atom("_NET_WM_DESKTOP");
    event.data.data32[0] = desktop;
    event.data.data32[1] = 2; // source: a pager, on the user's behalf
    xcb_send_event(c, 0, rootOf(c, event.window),
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&event));
    xcb_flush(c);
}

// Asks the server rather than Qt and compares exact ids, so focus on a child window of this one
// gives false.
bool hasInputFocus(QWindow* window) {
    xcb_connection_t* c = x11::connection();
    if (c == nullptr || window == nullptr)
        return false;
    Reply<xcb_get_input_focus_reply_t> focus(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr),
                                             &std::free);
    return focus && focus->focus == static_cast<xcb_window_t>(window->winId());
}

// The server's focus comes first, and the window manager's property is the fallback. The focus can
// be a window inside an application's top-level window, so the id need not be a top-level one. 0
// means none.
uint32_t activeWindow(QWindow* onScreenOf) {
    xcb_connection_t* c = x11::connection();
    if (c == nullptr || onScreenOf == nullptr)
        return 0;
    const xcb_window_t root = rootOf(c, static_cast<xcb_window_t>(onScreenOf->winId()));
    Reply<xcb_get_input_focus_reply_t> focus(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr),
                                             &std::free);
    // None and PointerRoot are special values, not windows, and focus on the root means that no
    // application has it.
    if (focus && focus->focus != XCB_NONE && focus->focus != XCB_INPUT_FOCUS_POINTER_ROOT &&
        focus->focus != root)
        return focus->focus;
    Reply<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(
            c, xcb_get_property(c, 0, root, x11::atom("_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW, 0, 1), nullptr),
        &std::free);
    if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) != 4)
        return 0;
    return *static_cast<const uint32_t*>(xcb_get_property_value(reply.get()));
}

// For callers without the timestamp of a user event; XCB_CURRENT_TIME is 0.
void activate(QWindow* onScreenOf, uint32_t window) {
    activate(onScreenOf, window, XCB_CURRENT_TIME);
}

// `onScreenOf` only selects the root to send to; `window` is the one to activate and may belong to
// another program. The time lets a window manager compare this request with later user activity.
void activate(QWindow* onScreenOf, uint32_t window, uint32_t time) {
    xcb_connection_t* c = x11::connection();
    if (c == nullptr || onScreenOf == nullptr || window == 0)
        return;
    const xcb_window_t root = rootOf(c, static_cast<xcb_window_t>(onScreenOf->winId()));
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = x11::atom("_NET_ACTIVE_WINDOW");
    event.data.data32[0] = 2; // source: a pager, which window managers obey
    event.data.data32[1] = time;
    xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&event));
    xcb_flush(c);
}

// A window without WM_STATE, such as one no window manager has taken up, counts as not iconic.
bool iconic(QWindow* window) {
    xcb_connection_t* c = x11::connection();
    if (c == nullptr || window == nullptr)
        return false;
    const auto id = static_cast<xcb_window_t>(window->winId());
    // The property's type is the atom WM_STATE too, hence the same atom twice in the request. Its
    // first value is the state, the second the icon window, which is not used.
    const xcb_atom_t wmState = x11::atom("WM_STATE");
    Reply<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(c, xcb_get_property(c, 0, id, wmState, wmState, 0, 2), nullptr), &std::free);
    // ICCCM numbers the states 0 for withdrawn, 1 for normal and 3 for iconic.
    constexpr uint32_t iconicState = 3;
    return reply && reply->format == 32 && xcb_get_property_value_length(reply.get()) >= 4 &&
           *static_cast<const uint32_t*>(xcb_get_property_value(reply.get())) == iconicState;
}

// By ICCCM a client leaves the iconic state by mapping its window again; the window manager
// receives that as a request.
void restore(QWindow* window) {
    xcb_connection_t* c = x11::connection();
    if (c == nullptr || window == nullptr)
        return;
    xcb_map_window(c, static_cast<xcb_window_t>(window->winId()));
    xcb_flush(c);
}

// A compositor announces itself by owning a selection named after its X screen, so having an owner
// is the whole test.
bool compositorRunning(QWindow* onScreenOf) {
    xcb_connection_t* c = x11::connection();
    if (c == nullptr || onScreenOf == nullptr)
        return true; // not X11: the platform composites
    // The panel asks on every frame of its animations, and every question is a round trip
    // that the main thread waits for: on a busy machine, tens of them make an open or a
    // collapse stop answering for a second. A compositor comes and goes rarely, so an
    // answer is kept for a moment; a change is seen on the first question after it.
    constexpr auto kept = std::chrono::milliseconds(250);
    struct Answer {
        std::chrono::steady_clock::time_point at;
        bool running = false;
    };
    static std::map<long, Answer> answers; // the main thread is the only caller
    const std::vector<xcb_window_t> roots = x11::roots();
    long screen = 0;
    // One X screen, as on nearly every desktop, needs no question for the window's root.
    if (roots.size() > 1) {
        const xcb_window_t root = rootOf(c, static_cast<xcb_window_t>(onScreenOf->winId()));
        const auto at = std::find(roots.begin(), roots.end(), root);
        // The position in the list of roots is the X screen's number; an unknown root counts as
        // screen 0.
        screen = at == roots.end() ? 0 : static_cast<long>(at - roots.begin());
    }
    const auto now = std::chrono::steady_clock::now();
    if (const auto known = answers.find(screen); known != answers.end() && now - known->second.at < kept)
        return known->second.running;
    // Screen 1, for example, asks for _NET_WM_CM_S1.
    const xcb_atom_t selection = x11::atom("_NET_WM_CM_S" + QByteArray::number(screen));
    Reply<xcb_get_selection_owner_reply_t> owner(
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr), &std::free);
    // A failed reply counts as no compositor, and that answer is kept for the same 250 ms.
    const bool running = owner && owner->owner != XCB_NONE;
    answers[screen] = Answer{now, running};
    return running;
}

// `area` is in Qt's device-independent pixels, relative to the window. Clicks outside it go to
// whatever lies below; what the window draws is unaffected.
void setInputArea(QWindow* window, const std::optional<QRect>& area) {
    xcb_connection_t* c = x11::connection();
    if (c == nullptr || window == nullptr)
        return;
    const auto id = static_cast<xcb_window_t>(window->winId());
    if (!area) {
        // No input shape: the window's whole (bounding) shape takes input again.
        xcb_shape_mask(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, id, 0, 0, XCB_NONE);
    } else {
        const QRectF native(QRectF(*area).topLeft() * window->devicePixelRatio(),
                            QRectF(*area).size() * window->devicePixelRatio());
        // Rounds outwards so that no part of the area is lost: at a ratio of 1.5, x 5 and width 11
        // become 7.5 to 24, which gives x 7 and width 17.
        const QRect r = native.toAlignedRect();
        const xcb_rectangle_t rectangle{static_cast<int16_t>(r.x()), static_cast<int16_t>(r.y()),
                                        static_cast<uint16_t>(r.width()), static_cast<uint16_t>(r.height())};
        xcb_shape_rectangles(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, XCB_CLIP_ORDERING_UNSORTED, id, 0, 0, 1,
                             &rectangle);
    }
    xcb_flush(c);
}

// Sets what the server paints into newly exposed parts before the program draws: transparent
// pixels, or nothing at all. What is already on the window stays.
void setClearBackground(QWindow* window, bool clear) {
    xcb_connection_t* c = x11::connection();
    if (c == nullptr || window == nullptr)
        return;
    const auto id = static_cast<xcb_window_t>(window->winId());
    // Pixel 0 of a window with an alpha channel is fully transparent.
    const uint32_t value = 0;
    // The one zero serves both cases: as a pixel it is transparent, and as a pixmap it is None,
    // which means no background.
    xcb_change_window_attributes(c, id, clear ? XCB_CW_BACK_PIXEL : XCB_CW_BACK_PIXMAP, &value);
    xcb_flush(c);
}

// With the focus on PointerRoot, keys go to whatever window is under the pointer. The focus is one
// for the whole X server, so the window passed in does not affect the request.
void focusNone(QWindow* onScreenOf) {
    xcb_connection_t* c = x11::connection();
    if (c == nullptr || onScreenOf == nullptr)
        return;
    xcb_set_input_focus(c, XCB_INPUT_FOCUS_POINTER_ROOT, XCB_INPUT_FOCUS_POINTER_ROOT, XCB_CURRENT_TIME);
    xcb_flush(c);
}

} // namespace kyrozand::ewmh
