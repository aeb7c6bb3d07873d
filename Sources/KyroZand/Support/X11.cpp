#include "Support/X11.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QHash>
#include <QMimeData>
#include <QPointer>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

#include <xcb/xcb_keysyms.h>
#include <xcb/xfixes.h>
#include <xcb/xinput.h>

namespace kyrozand::x11 {

xcb_connection_t* connection() {
    if (qGuiApp == nullptr)
        return nullptr;
    auto* native = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return native != nullptr ? native->connection() : nullptr;
}

std::vector<xcb_window_t> roots() {
    std::vector<xcb_window_t> result;
    xcb_connection_t* c = connection();
    if (c == nullptr)
        return result;
    for (auto it = xcb_setup_roots_iterator(xcb_get_setup(c)); it.rem > 0; xcb_screen_next(&it))
        result.push_back(it.data->root);
    return result;
}

xcb_atom_t atom(const QByteArray& name) {
    // Atoms never change for the life of a connection, and the main thread is the
    // only caller, so a plain cache is enough.
    static QHash<QByteArray, xcb_atom_t> cache;
    xcb_connection_t* c = connection();
    if (c == nullptr)
        return XCB_ATOM_NONE;
    if (auto it = cache.constFind(name); it != cache.cend())
        return *it;
    const auto cookie = xcb_intern_atom(c, 0, static_cast<uint16_t>(name.size()), name.constData());
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(c, cookie, nullptr), &std::free);
    if (!reply)
        return XCB_ATOM_NONE;
    cache.insert(name, reply->atom);
    return reply->atom;
}

std::optional<QPoint> pointerOnScreenOf(const QWidget* window) {
    if (window == nullptr)
        return std::nullopt;
    QScreen* screen = window->screen();
    const QPoint position = screen != nullptr ? QCursor::pos(screen) : QCursor::pos();
    xcb_connection_t* c = connection();
    if (c == nullptr || !window->testAttribute(Qt::WA_WState_Created))
        return position;
    std::unique_ptr<xcb_query_pointer_reply_t, decltype(&std::free)> reply(
        xcb_query_pointer_reply(c, xcb_query_pointer(c, static_cast<xcb_window_t>(window->winId())), nullptr),
        &std::free);
    if (reply && !reply->same_screen)
        return std::nullopt;
    return position;
}

// The modifier bit that carries a given key (Alt_L, Num_Lock), read from the server's
// modifier map, since Alt and Num Lock are not tied to fixed bits.
uint16_t modifierBitFor(xcb_connection_t* c, xcb_key_symbols_t* symbols, xcb_keysym_t keysym,
                        uint16_t fallback) {
    std::unique_ptr<xcb_keycode_t, decltype(&std::free)> codes(xcb_key_symbols_get_keycode(symbols, keysym),
                                                               &std::free);
    std::unique_ptr<xcb_get_modifier_mapping_reply_t, decltype(&std::free)> map(
        xcb_get_modifier_mapping_reply(c, xcb_get_modifier_mapping(c), nullptr), &std::free);
    if (!codes || !map)
        return fallback;
    const xcb_keycode_t* keycodes = xcb_get_modifier_mapping_keycodes(map.get());
    const int perModifier = map->keycodes_per_modifier;
    for (int modifier = 0; modifier < 8; ++modifier)
        for (int i = 0; i < perModifier; ++i)
            for (const xcb_keycode_t* code = codes.get(); *code != XCB_NO_SYMBOL; ++code)
                if (keycodes[modifier * perModifier + i] == *code)
                    return static_cast<uint16_t>(1u << modifier);
    return fallback;
}

namespace {

// Makes `filter` (once, for the program's life) and installs it on the application;
// nothing off xcb or before the application exists.
template <typename Filter> void installOnce(Filter*& filter) {
    xcb_connection_t* c = connection();
    if (filter != nullptr || c == nullptr || QCoreApplication::instance() == nullptr)
        return;
    filter = new Filter(c);
    QCoreApplication::instance()->installNativeEventFilter(filter);
}

// Where an event carries the time Qt would take from it, and whether that time is the
// X server's own stamp.
struct EventTime {
    uint32_t* time = nullptr;
    bool serverStamped = false;
    bool request = false;
};

// Later than `than` on the server's clock, which wraps around after 49.7 days: the
// comparison Qt makes itself before it moves its clock.
bool later(xcb_timestamp_t time, xcb_timestamp_t than) {
    return static_cast<int32_t>(time - than) > 0;
}

class ServerClock final : public QAbstractNativeEventFilter {
public:
    explicit ServerClock(xcb_connection_t* c)
        : xinput_(extension(c, "XInputExtension")), xfixes_(extension(c, "XFIXES")),
          protocols_(atom("WM_PROTOCOLS")), takeFocus_(atom("WM_TAKE_FOCUS")),
          syncRequest_(atom("_NET_WM_SYNC_REQUEST")), xembed_(atom("_XEMBED")) {}

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override {
        if (eventType != "xcb_generic_event_t")
            return false;
        auto* event = static_cast<xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7f) == XCB_SELECTION_REQUEST &&
            answeredFromDrag(reinterpret_cast<const xcb_selection_request_event_t*>(event)))
            return true;
        const EventTime stamp = timeOf(event);
        if (stamp.time == nullptr || *stamp.time == XCB_CURRENT_TIME)
            return false;
        if (stamp.serverStamped) {
            if (latest_ == XCB_CURRENT_TIME || later(*stamp.time, latest_))
                latest_ = *stamp.time;
        } else if (latest_ == XCB_CURRENT_TIME || later(*stamp.time, latest_)) {
            // The sender's word for a time the server has not reached as far as we
            // know; what the event asks is still answered. A selection request is
            // read as asking for the selection as it is now, which the server's own
            // "current time" says: it is how Qt knows a request for the drag in
            // progress from the window under it (a file manager asks with the wall
            // clock's seconds, not the drag's time). Anything else is read as of the
            // latest time known. A request that names an earlier moment (the drop it
            // belongs to) keeps its time.
            *stamp.time = stamp.request && currentTimeKeepsClock() ? XCB_CURRENT_TIME : latest_;
        }
        return false;
    }

    [[nodiscard]] xcb_timestamp_t latest() const { return latest_; }

    void offer(QMimeData* data) {
        offered_ = data;
        offerStart_ = latest_;
    }

private:
    // A request for the selection of a drag of ours that is running. Qt answers only
    // a request stamped with the time of its latest position message, but a file
    // manager (PCManFM) asks while the pointer moves over it with the wall clock's
    // seconds: refused, it never takes the drop. Every such request is answered with
    // the drag's data, except one whose time falls in the few minutes before the drag
    // began: that is a late request for an earlier drop, which Qt finds by its time.
    bool answeredFromDrag(const xcb_selection_request_event_t* request) {
        if (offered_ == nullptr || request->selection != xdndSelection_)
            return false;
        constexpr int32_t earlierDrops = 10 * 60 * 1000;
        const auto before = static_cast<int32_t>(offerStart_ - request->time);
        if (request->time != XCB_CURRENT_TIME && offerStart_ != XCB_CURRENT_TIME && before >= 0 &&
            before <= earlierDrops)
            return false;
        answer(request, *offered_);
        return true;
    }

    void answer(const xcb_selection_request_event_t* request, const QMimeData& data) const {
        xcb_connection_t* c = connection();
        xcb_selection_notify_event_t notify{};
        notify.response_type = XCB_SELECTION_NOTIFY;
        notify.time = request->time;
        notify.requestor = request->requestor;
        notify.selection = request->selection;
        // Old clients name no property: the target's name is used.
        const xcb_atom_t property = request->property != XCB_NONE ? request->property : request->target;
        if (const std::optional<Conversion> converted = convert(c, request->target, data)) {
            const auto units = static_cast<uint32_t>(converted->bytes.size() / (converted->format / 8));
            // What does not fit in one request is refused rather than sent in parts.
            const std::size_t limit = std::size_t(xcb_get_maximum_request_length(c)) * 4 - 24;
            if (std::size_t(converted->bytes.size()) <= limit) {
                xcb_change_property(c, XCB_PROP_MODE_REPLACE, request->requestor, property, converted->type,
                                    converted->format, units, converted->bytes.constData());
                notify.target = request->target;
                notify.property = property;
            }
        }
        xcb_send_event(c, 0, request->requestor, XCB_EVENT_MASK_NO_EVENT,
                       reinterpret_cast<const char*>(&notify));
        xcb_flush(c);
    }

    struct Conversion {
        QByteArray bytes;
        xcb_atom_t type;
        uint8_t format;
    };

    // The drag's data in the form a target asks for, as Qt's own answer gives it: a
    // format by its MIME name, the list of targets, or the text under the X names of
    // text.
    static std::optional<Conversion> convert(xcb_connection_t* c, xcb_atom_t target, const QMimeData& data) {
        Reply<xcb_get_atom_name_reply_t> reply(
            xcb_get_atom_name_reply(c, xcb_get_atom_name(c, target), nullptr), &std::free);
        if (!reply)
            return std::nullopt;
        const QByteArray name(xcb_get_atom_name_name(reply.get()),
                              xcb_get_atom_name_name_length(reply.get()));
        if (name == "TARGETS") {
            QByteArray atoms;
            QStringList formats = data.formats();
            if (data.hasText())
                formats << QStringLiteral("UTF8_STRING") << QStringLiteral("STRING")
                        << QStringLiteral("TEXT");
            formats << QStringLiteral("TARGETS");
            for (const QString& format : std::as_const(formats)) {
                const xcb_atom_t a = atom(format.toLatin1());
                atoms.append(reinterpret_cast<const char*>(&a), sizeof a);
            }
            return Conversion{atoms, XCB_ATOM_ATOM, 32};
        }
        if (data.hasFormat(QString::fromLatin1(name)))
            return Conversion{data.data(QString::fromLatin1(name)), target, 8};
        if (!data.hasText())
            return std::nullopt;
        if (name == "UTF8_STRING" || name == "text/plain;charset=utf-8")
            return Conversion{data.text().toUtf8(), target, 8};
        if (name == "STRING" || name == "TEXT" || name == "text/plain")
            return Conversion{data.text().toLatin1(), XCB_ATOM_STRING, 8};
        return std::nullopt;
    }

    // Qt moves its clock to any time later than its own by its wrap-around rule, and
    // by that rule "current time" (0) is later than every time in the second half of
    // the server's 49.7-day cycle: taken then, it would leave Qt's clock at 0 until
    // the server's clock wraps.
    [[nodiscard]] bool currentTimeKeepsClock() const { return !later(XCB_CURRENT_TIME, latest_); }

    struct Extension {
        uint8_t opcode = 0;
        uint8_t firstEvent = 0;
    };

    static Extension extension(xcb_connection_t* c, const char* name) {
        Reply<xcb_query_extension_reply_t> reply(
            xcb_query_extension_reply(
                c, xcb_query_extension(c, static_cast<uint16_t>(std::strlen(name)), name), nullptr),
            &std::free);
        if (!reply || !reply->present)
            return {};
        return {reply->major_opcode, reply->first_event};
    }

    // The events Qt's xcb platform takes a time from, with that time's place.
    EventTime timeOf(xcb_generic_event_t* event) const {
        const bool sent = (event->response_type & 0x80) != 0;
        const uint8_t type = event->response_type & 0x7f;
        switch (type) {
        case XCB_KEY_PRESS:
        case XCB_KEY_RELEASE:
        case XCB_BUTTON_PRESS:
        case XCB_BUTTON_RELEASE:
        case XCB_MOTION_NOTIFY:
        case XCB_ENTER_NOTIFY:
        case XCB_LEAVE_NOTIFY:
            // All of these keep their time in the same place as a key press.
            return {&reinterpret_cast<xcb_key_press_event_t*>(event)->time, !sent};
        case XCB_PROPERTY_NOTIFY:
            return {&reinterpret_cast<xcb_property_notify_event_t*>(event)->time, !sent};
        case XCB_SELECTION_CLEAR:
            // The new owner's time, which the server accepted only if it was not
            // ahead of its own.
            return {&reinterpret_cast<xcb_selection_clear_event_t*>(event)->time, !sent};
        case XCB_SELECTION_REQUEST:
            // The requestor's time, passed on by the server unchecked.
            return {&reinterpret_cast<xcb_selection_request_event_t*>(event)->time, false, true};
        case XCB_SELECTION_NOTIFY:
            return {&reinterpret_cast<xcb_selection_notify_event_t*>(event)->time, false};
        case XCB_CLIENT_MESSAGE: {
            // Always sent by another program. Drag and drop messages are not among
            // these: Qt keeps their times for the drop's own data request, apart
            // from its clock.
            auto* message = reinterpret_cast<xcb_client_message_event_t*>(event);
            if (message->format != 32)
                return {};
            if (message->type == protocols_ &&
                (message->data.data32[0] == takeFocus_ || message->data.data32[0] == syncRequest_))
                return {&message->data.data32[1], false};
            if (message->type == xembed_)
                return {&message->data.data32[0], false};
            return {};
        }
        case XCB_GE_GENERIC:
            // XInput 2 events, which carry the pointer's presses and moves; the server
            // refuses to send generic events on a client's behalf.
            if (xinput_.opcode != 0 &&
                reinterpret_cast<xcb_ge_generic_event_t*>(event)->extension == xinput_.opcode)
                return {reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(event) + xinputTimeOffset),
                        !sent};
            return {};
        default:
            // XFixes' report of a selection's new owner, stamped when the server saw it.
            if (xfixes_.firstEvent != 0 && type == xfixes_.firstEvent + XCB_XFIXES_SELECTION_NOTIFY)
                return {&reinterpret_cast<xcb_xfixes_selection_notify_event_t*>(event)->timestamp, !sent};
            return {};
        }
    }

    // Every XInput 2 event has its time after the generic header and the event's type
    // and device: bytes 12 to 15.
    static constexpr std::size_t xinputTimeOffset = 12;

    const Extension xinput_;
    const Extension xfixes_;
    const xcb_atom_t protocols_;
    const xcb_atom_t takeFocus_;
    const xcb_atom_t syncRequest_;
    const xcb_atom_t xembed_;
    const xcb_atom_t xdndSelection_ = atom("XdndSelection");
    xcb_timestamp_t latest_ = XCB_CURRENT_TIME;
    QPointer<QMimeData> offered_;
    xcb_timestamp_t offerStart_ = XCB_CURRENT_TIME;
};

ServerClock* serverClock = nullptr;

} // namespace

void keepClockToServerTimes() {
    installOnce(serverClock);
}

xcb_timestamp_t lastServerTime() {
    return serverClock != nullptr ? serverClock->latest() : XCB_CURRENT_TIME;
}

namespace {

// The place of the latest leave of each window, from the server's own report: the core
// LeaveNotify and, where Qt reads the pointer through XInput 2, its XI_Leave. Only a
// leave by the pointer's own move counts, not one a grab of the pointer or the keyboard
// reports (a window manager's Alt+Tab).
class LeavePlaces final : public QAbstractNativeEventFilter {
public:
    explicit LeavePlaces(xcb_connection_t* c) {
        const xcb_query_extension_reply_t* input = xcb_get_extension_data(c, &xcb_input_id);
        if (input != nullptr && input->present != 0)
            inputOpcode_ = input->major_opcode;
    }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override {
        if (eventType != "xcb_generic_event_t")
            return false;
        auto* event = static_cast<xcb_generic_event_t*>(message);
        const uint8_t type = event->response_type & 0x7f;
        if (type == XCB_LEAVE_NOTIFY) {
            const auto* leave = reinterpret_cast<const xcb_leave_notify_event_t*>(event);
            if (leave->mode == XCB_NOTIFY_MODE_NORMAL && leave->detail != XCB_NOTIFY_DETAIL_INFERIOR)
                keep(leave->event, QPoint(leave->root_x, leave->root_y));
        } else if (type == XCB_GE_GENERIC && inputOpcode_ != 0) {
            const auto* generic = reinterpret_cast<const xcb_ge_generic_event_t*>(event);
            if (generic->extension == inputOpcode_ && generic->event_type == XCB_INPUT_LEAVE) {
                const auto* leave = reinterpret_cast<const xcb_input_leave_event_t*>(event);
                // 16.16 fixed point; the whole pixel the pointer was on.
                if (leave->mode == XCB_INPUT_NOTIFY_MODE_NORMAL && leave->detail != XCB_INPUT_NOTIFY_DETAIL_INFERIOR)
                    keep(leave->event, QPoint(leave->root_x >> 16, leave->root_y >> 16));
            }
        }
        return false;
    }

    void keep(xcb_window_t window, QPoint place) {
        // A place is taken as the leave is told, or never (a window that does not ask,
        // a menu long gone): the older ones are let go rather than kept for the life of
        // the program.
        if (places_.size() >= 64 && !places_.contains(window))
            places_.clear();
        places_.insert(window, place);
    }

    [[nodiscard]] std::optional<QPoint> take(xcb_window_t window) {
        const auto it = places_.find(window);
        if (it == places_.end())
            return std::nullopt;
        const QPoint place = *it;
        places_.erase(it);
        return place;
    }

private:
    uint8_t inputOpcode_ = 0;
    // Each window's latest leave not yet taken.
    QHash<xcb_window_t, QPoint> places_;
};

LeavePlaces* leavePlaces = nullptr;

} // namespace

void requestFrame(QWindow* window, const QRect& frame) {
    xcb_connection_t* c = connection();
    QScreen* screen = window != nullptr ? window->screen() : nullptr;
    if (c == nullptr || screen == nullptr || window->winId() == 0)
        return;
    // Qt's coordinates keep each screen's origin and divide the rest by the screen's
    // scale; the server's are pixels.
    const QPoint origin = screen->geometry().topLeft();
    const qreal scale = window->devicePixelRatio();
    const QPoint at = origin + (QPointF(frame.topLeft() - origin) * scale).toPoint();
    const QSize size = (QSizeF(frame.size()) * scale).toSize();
    const uint32_t values[] = {static_cast<uint32_t>(at.x()), static_cast<uint32_t>(at.y()),
                               static_cast<uint32_t>(std::max(1, size.width())),
                               static_cast<uint32_t>(std::max(1, size.height()))};
    xcb_configure_window(c, static_cast<xcb_window_t>(window->winId()),
                         XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                             XCB_CONFIG_WINDOW_HEIGHT,
                         values);
    xcb_flush(c);
}

void keepPointerLeavePlaces() {
    installOnce(leavePlaces);
}

std::optional<QPoint> takePointerLeavePlace(const QWidget* window) {
    if (leavePlaces == nullptr || window == nullptr || !window->testAttribute(Qt::WA_WState_Created))
        return std::nullopt;
    const std::optional<QPoint> native = leavePlaces->take(static_cast<xcb_window_t>(window->winId()));
    QScreen* screen = window->screen();
    if (!native || screen == nullptr)
        return native;
    // The server's pixels; Qt's coordinates keep each screen's origin and divide the
    // rest by the screen's scale.
    const QPoint origin = screen->geometry().topLeft();
    const qreal scale = screen->devicePixelRatio();
    return origin + QPointF(QPointF(*native - origin) / scale).toPoint();
}

namespace {

// Waits for the window's first exposure, which comes once the window manager has
// mapped it: a request for an unmanaged window is ignored.
class FocusOnShow final : public QObject {
public:
    explicit FocusOnShow(QWindow* window) : QObject(window), window_(window) {
        window->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == window_ && event->type() == QEvent::Expose && window_->isExposed()) {
            activate();
            deleteLater();
        }
        return false;
    }

    void activate() {
        xcb_connection_t* c = connection();
        if (c == nullptr)
            return;
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = static_cast<xcb_window_t>(window_->winId());
        message.type = atom("_NET_ACTIVE_WINDOW");
        message.data.data32[0] = 2; // source: a pager, on the user's behalf
        message.data.data32[1] = lastServerTime();
        // The root of the window's own X screen, where the window manager listens.
        Reply<xcb_get_geometry_reply_t> geometry(
            xcb_get_geometry_reply(c, xcb_get_geometry(c, message.window), nullptr), &std::free);
        if (!geometry)
            return;
        xcb_send_event(c, 0, geometry->root,
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&message));
        xcb_flush(c);
    }

private:
    QWindow* window_;
};

} // namespace

QWindow* createdWindow(QWidget* window) {
    if (window == nullptr || !window->isWindow())
        return nullptr;
    // What showing the window does first, and nothing more.
    window->createWinId();
    return window->windowHandle();
}

void takeFocusWhenShown(QWidget* window) {
    if (window == nullptr || connection() == nullptr)
        return;
    QWindow* handle = createdWindow(window);
    if (handle == nullptr)
        return;
    auto* waiter = new FocusOnShow(handle);
    if (handle->isExposed()) {
        waiter->activate();
        delete waiter;
    }
}

DragOffer::DragOffer(QMimeData* data) {
    if (serverClock != nullptr)
        serverClock->offer(data);
}

DragOffer::~DragOffer() {
    if (serverClock != nullptr)
        serverClock->offer(nullptr);
}

} // namespace kyrozand::x11
