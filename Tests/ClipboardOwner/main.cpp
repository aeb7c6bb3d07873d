// A clipboard owner that is not a well-behaved one, for the paste tests: it takes the X
// selection CLIPBOARD (PRIMARY with --primary, the text a middle click pastes) and then
//
//   kyrozand_clipboard_owner silent    answers no request at all;
//   kyrozand_clipboard_owner targets   answers TARGETS (a file list, a PNG picture and
//                                      text) but never sends the data of a format;
//   kyrozand_clipboard_owner refuse    refuses every request, TARGETS included;
//   kyrozand_clipboard_owner refuse-text  offers text in TARGETS and refuses to send it;
//   kyrozand_clipboard_owner image     offers a PNG picture only, and sends it.
//   kyrozand_clipboard_owner many      lists 60,000 formats of its own besides text,
//                                      and sends the text ("many formats");
//   kyrozand_clipboard_owner incr      sends a text of 1 MiB in increments of 64 KiB,
//                                      not saying its size beforehand;
//   kyrozand_clipboard_owner trickle   sends a text in increments of one byte, one
//                                      every half second, and never comes to its end.
//
// Prints "ready" once it owns the selection, "asked TARGET" for every request, and
// "finished" when the requestor has taken the empty increment that ends a transfer.
// It sends in increments to one requestor at a time.

#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

xcb_atom_t intern(xcb_connection_t* c, const char* name) {
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply != nullptr ? reply->atom : XCB_NONE;
    std::free(reply);
    return atom;
}

std::string atomName(xcb_connection_t* c, xcb_atom_t atom) {
    xcb_get_atom_name_reply_t* reply = xcb_get_atom_name_reply(c, xcb_get_atom_name(c, atom), nullptr);
    if (reply == nullptr)
        return "?";
    std::string name(xcb_get_atom_name_name(reply), size_t(xcb_get_atom_name_name_length(reply)));
    std::free(reply);
    return name;
}

// A 1 × 1 PNG picture.
const unsigned char kPng[] = {0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d,
                              0x49, 0x48, 0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01,
                              0x08, 0x06, 0x00, 0x00, 0x00, 0x1f, 0x15, 0xc4, 0x89, 0x00, 0x00, 0x00,
                              0x0d, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0xf8, 0xcf, 0xc0, 0xf0,
                              0x1f, 0x00, 0x05, 0x00, 0x01, 0xff, 0x89, 0x99, 0x3d, 0x1d, 0x00, 0x00,
                              0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

void notify(xcb_connection_t* c, const xcb_selection_request_event_t* request, xcb_atom_t property) {
    xcb_selection_notify_event_t notify{};
    notify.response_type = XCB_SELECTION_NOTIFY;
    notify.time = request->time;
    notify.requestor = request->requestor;
    notify.selection = request->selection;
    notify.target = request->target;
    notify.property = property;
    xcb_send_event(c, 0, request->requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&notify));
    xcb_flush(c);
}

} // namespace

int main(int argc, char** argv) {
    std::string mode;
    bool primary = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--primary") == 0)
            primary = true;
        else
            mode = argv[i];
    }
    if (mode != "silent" && mode != "targets" && mode != "refuse" && mode != "refuse-text" &&
        mode != "image" && mode != "many" && mode != "incr" && mode != "trickle") {
        std::fprintf(stderr,
                     "usage: %s [--primary] silent|targets|refuse|refuse-text|image|many|incr|trickle\n",
                     argv[0]);
        return 2;
    }
    int screenNumber = 0;
    xcb_connection_t* c = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(c) != 0)
        return 1;
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screenNumber && screens.rem > 1; ++i)
        xcb_screen_next(&screens);
    const xcb_window_t window = xcb_generate_id(c);
    xcb_create_window(c, 0, window, screens.data->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, 0, nullptr);
    const xcb_atom_t selection = primary ? xcb_atom_t(XCB_ATOM_PRIMARY) : intern(c, "CLIPBOARD");
    const xcb_atom_t targets = intern(c, "TARGETS");
    const xcb_atom_t png = intern(c, "image/png");
    std::vector<xcb_atom_t> offered = {targets, intern(c, "text/uri-list"), png, intern(c, "UTF8_STRING"),
                                       intern(c, "text/plain")};
    if (mode == "image")
        offered = {targets, png};
    else if (mode == "refuse-text")
        offered = {targets, intern(c, "UTF8_STRING"), intern(c, "text/plain"), intern(c, "STRING")};
    const xcb_atom_t utf8 = intern(c, "UTF8_STRING");
    const xcb_atom_t incr = intern(c, "INCR");
    const bool incremental = mode == "incr" || mode == "trickle";
    if (incremental)
        offered = {targets, utf8};
    if (mode == "many") {
        std::vector<xcb_intern_atom_cookie_t> cookies;
        for (int i = 0; i < 60000; ++i) {
            const std::string name = "x-kyrozand-format-" + std::to_string(i);
            cookies.push_back(xcb_intern_atom(c, 0, uint16_t(name.size()), name.c_str()));
        }
        offered = {targets};
        for (const xcb_intern_atom_cookie_t cookie : cookies) {
            xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(c, cookie, nullptr);
            offered.push_back(reply != nullptr ? reply->atom : XCB_NONE);
            std::free(reply);
        }
        offered.push_back(utf8);
    }
    // The transfer in increments under way: to whom, into which property, and how much
    // is left to send (none left: the empty increment went out).
    xcb_window_t receiver = XCB_NONE;
    xcb_atom_t receiving = XCB_NONE;
    long left = 0;
    bool ending = false;
    xcb_set_selection_owner(c, window, selection, XCB_CURRENT_TIME);
    xcb_get_selection_owner_reply_t* owner =
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr);
    if (owner == nullptr || owner->owner != window)
        return 1;
    std::free(owner);
    std::printf("ready\n");
    std::fflush(stdout);

    while (xcb_generic_event_t* event = xcb_wait_for_event(c)) {
        const auto* deleted = reinterpret_cast<xcb_property_notify_event_t*>(event);
        if ((event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY && deleted->window == receiver &&
            deleted->atom == receiving && deleted->state == XCB_PROPERTY_DELETE) {
            // The last increment was taken: the next one, or the end.
            if (ending) {
                std::printf("finished\n");
                std::fflush(stdout);
                const uint32_t none = XCB_EVENT_MASK_NO_EVENT;
                xcb_change_window_attributes(c, receiver, XCB_CW_EVENT_MASK, &none);
                receiver = XCB_NONE;
            } else {
                const long piece = mode == "trickle" ? 1 : std::min(left, 64L * 1024);
                if (mode == "trickle")
                    std::this_thread::sleep_for(std::chrono::milliseconds(500));
                const std::string bytes(size_t(piece), 'i');
                xcb_change_property(c, XCB_PROP_MODE_REPLACE, receiver, receiving, utf8, 8, uint32_t(piece),
                                    bytes.data());
                left -= mode == "trickle" ? 0 : piece;
                ending = piece == 0;
            }
            xcb_flush(c);
        }
        if ((event->response_type & 0x7f) == XCB_SELECTION_REQUEST) {
            const auto* request = reinterpret_cast<xcb_selection_request_event_t*>(event);
            std::printf("asked %s\n", atomName(c, request->target).c_str());
            std::fflush(stdout);
            const bool answersTargets = mode == "targets" || mode == "refuse-text" || mode == "image" ||
                                        mode == "many" || incremental;
            if (request->target == targets && answersTargets) {
                xcb_change_property(c, XCB_PROP_MODE_REPLACE, request->requestor, request->property,
                                    XCB_ATOM_ATOM, 32, uint32_t(offered.size()), offered.data());
                notify(c, request, request->property);
            } else if (mode == "image" && request->target == png) {
                xcb_change_property(c, XCB_PROP_MODE_REPLACE, request->requestor, request->property, png, 8,
                                    uint32_t(sizeof kPng), kPng);
                notify(c, request, request->property);
            } else if (mode == "many" && request->target == utf8) {
                const char text[] = "many formats";
                xcb_change_property(c, XCB_PROP_MODE_REPLACE, request->requestor, request->property, utf8, 8,
                                    uint32_t(sizeof text - 1), text);
                notify(c, request, request->property);
            } else if (incremental && request->target == utf8 && receiver == XCB_NONE) {
                // The announcement, with no size: the requestor learns it as the pieces come.
                receiver = request->requestor;
                receiving = request->property;
                left = 1024L * 1024;
                ending = false;
                const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
                xcb_change_window_attributes(c, receiver, XCB_CW_EVENT_MASK, &events);
                const uint32_t unknown = 0;
                xcb_change_property(c, XCB_PROP_MODE_REPLACE, receiver, receiving, incr, 32, 1, &unknown);
                notify(c, request, request->property);
            } else if (mode == "refuse" || mode == "refuse-text" || mode == "image" || mode == "many" ||
                       incremental) {
                notify(c, request, XCB_NONE);
            }
        }
        std::free(event);
    }
    return 0;
}
