#include "Support/X11.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QHash>
#include <QScreen>
#include <QWidget>

#include <cstdlib>
#include <memory>

#include <xcb/xcb_keysyms.h>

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

class SelectionRequestTimes final : public QAbstractNativeEventFilter {
public:
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override {
        if (eventType != "xcb_generic_event_t")
            return false;
        auto* event = static_cast<xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7f) != XCB_SELECTION_REQUEST)
            return false;
        // Drag and drop requests stay as they are: Qt finds the drag they belong to by
        // their time.
        auto* request = reinterpret_cast<xcb_selection_request_event_t*>(event);
        if (request->selection == XCB_ATOM_PRIMARY || request->selection == atom("CLIPBOARD"))
            request->time = XCB_CURRENT_TIME;
        return false;
    }
};

} // namespace

void keepSelectionRequestTimesOffTheClock() {
    static SelectionRequestTimes* installed = nullptr;
    if (installed != nullptr || connection() == nullptr || QCoreApplication::instance() == nullptr)
        return;
    installed = new SelectionRequestTimes;
    QCoreApplication::instance()->installNativeEventFilter(installed);
}

} // namespace kyrozand::x11
