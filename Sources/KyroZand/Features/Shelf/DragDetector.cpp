/*
 * Runs a small state machine on events from a private X connection, so that no step of a drag in
 * progress waits for the server. A press notes the current change count, a later owner change
 * starts the timer, and each tick sends requests whose answers takeReplies() collects once they
 * are there, called from the socket notifier or from the next tick. A position reaches the zone
 * test in pointerAt() only after the offered types proved supported.
 */
#include "Features/Shelf/DragDetector.h"

#include <QGuiApplication>
#include <QScreen>
#include <QSocketNotifier>

#include <xcb/xcbext.h>
#include <xcb/xfixes.h>
#include <xcb/xinput.h>

#include <cstdlib>

#include "Features/Shelf/DragZone.h"
#include "Features/Shelf/ShelfSettings.h"
#include "Support/UserDefaults.h"
#include "Support/X11.h"

namespace kyrozand {

namespace {

using x11::Reply;

// Waits for the server's answer, which is acceptable because only start() calls it. The 0 asks the
// server to create a name it doesn't know yet; a failed request gives XCB_ATOM_NONE.
xcb_atom_t intern(xcb_connection_t* c, const QByteArray& name) {
    Reply<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(name.size()), name.constData()), nullptr),
        &std::free);
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

} // namespace

DragDetector& DragDetector::shared() {
    static auto* detector = new DragDetector(UserDefaults::shared());
    return *detector;
}

const QList<QByteArray>& DragDetector::supportedTypes() {
    static const QList<QByteArray> types{
        "text/uri-list", "text/x-moz-url", "_NETSCAPE_URL", "UTF8_STRING",   "text/plain",
        "text/plain;charset=utf-8", "STRING", "TEXT", "image/tiff", "image/png", "application/pdf",
        "XdndDirectSave0"};
    return types;
}

DragDetector::DragDetector(UserDefaults& defaults, QObject* parent) : QObject(parent), defaults_(defaults) {
    poll_.setInterval(kPollMs);
    connect(&poll_, &QTimer::timeout, this, &DragDetector::tick);
}

DragDetector::~DragDetector() {
    // The notifier watches the connection's file descriptor, so it has to go before xcb_disconnect
    // closes that descriptor.
    notifier_.reset();
    if (connection_ != nullptr)
        xcb_disconnect(connection_);
}

bool DragDetector::start() {
    if (connection_ != nullptr)
        return true;
    xcb_connection_t* qt = x11::connection();
    if (qt == nullptr)
        return false;
    // Taken from Qt's connection and not from the private one opened below: the windows that own
    // our own drags are created through Qt's, and ownerIsOurs() compares against this range.
    const xcb_setup_t* ownSetup = xcb_get_setup(qt);
    ownBase_ = ownSetup->resource_id_base;
    ownMask_ = ownSetup->resource_id_mask;

    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    // xcb_connect returns an object even when it fails, so the failed connection is tested for an
    // error and still has to be disconnected.
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return false;
    }
    const xcb_query_extension_reply_t* xi = xcb_get_extension_data(c, &xcb_input_id);
    const xcb_query_extension_reply_t* fixes = xcb_get_extension_data(c, &xcb_xfixes_id);
    if (xi == nullptr || !xi->present || fixes == nullptr || !fixes->present) {
        xcb_disconnect(c);
        return false;
    }
    // Both extensions expect a client to announce its version before it uses them, so these
    // queries come before any event selection on this connection.
    Reply<xcb_input_xi_query_version_reply_t> xiVersion(
        xcb_input_xi_query_version_reply(c, xcb_input_xi_query_version(c, 2, 2), nullptr), &std::free);
    Reply<xcb_xfixes_query_version_reply_t> fixesVersion(
        xcb_xfixes_query_version_reply(c, xcb_xfixes_query_version(c, 1, 0), nullptr), &std::free);
    // Raw events reach the root during another client's grab only from XInput 2.1 on,
    // and a drag source grabs the pointer until the drop: with 2.0 the release is lost.
    if (!xiVersion || xiVersion->major_version < 2 || (xiVersion->major_version == 2 && xiVersion->minor_version < 1) ||
        !fixesVersion) {
        xcb_disconnect(c);
        return false;
    }
    xinputOpcode_ = xi->major_opcode;
    xfixesFirstEvent_ = fixes->first_event;
    selection_ = intern(c, "XdndSelection");
    typeList_ = intern(c, "XdndTypeList");
    for (const QByteArray& type : supportedTypes())
        supportedAtoms_.append(intern(c, type));

    for (xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c)); it.rem; xcb_screen_next(&it)) {
        const xcb_window_t root = it.data->root;
        roots_.push_back(root);
        // The protocol wants the mask words directly behind their header, so both lie in one
        // struct and the head's address covers them; the 1 is the number of 32-bit mask words.
        struct {
            xcb_input_event_mask_t head;
            uint32_t mask;
        } mask{{XCB_INPUT_DEVICE_ALL_MASTER, 1},
               XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_PRESS | XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_RELEASE};
        xcb_input_xi_select_events(c, root, 1, &mask.head);
        xcb_xfixes_select_selection_input(c, root, selection_,
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER |
                                              XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY |
                                              XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
    }
    // Nothing after this waits for a reply, so without the flush the selections could stay in the
    // output buffer. `connection_` is set only now, which leaves a failed start() free to be tried
    // again.
    xcb_flush(c);
    connection_ = c;
    notifier_ = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(c), QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, &DragDetector::readEvents);
    return true;
}

void DragDetector::readEvents() {
    if (connection_ == nullptr)
        return;
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
        handle(event);
        std::free(event);
    }
    // Polling for events also reads replies off the socket into xcb's queue, and the notifier
    // doesn't fire again for bytes already read, so they are collected here even when no event
    // came.
    takeReplies();
    if (xcb_connection_has_error(connection_)) {
        // The server went away: stay quiet rather than spin on a dead socket.
        notifier_.reset();
        stopPolling();
    }
}

void DragDetector::handle(xcb_generic_event_t* event) {
    // The top bit only marks events sent by another client and is masked off before the type is
    // compared.
    const uint8_t type = event->response_type & 0x7f;
    if (type == XCB_GE_GENERIC) {
        const auto* generic = reinterpret_cast<xcb_ge_generic_event_t*>(event);
        // Generic events are shared by extensions, and the server assigns opcodes at run time, so
        // the one stored by start() tells whether this is an XInput event.
        if (generic->extension != xinputOpcode_)
            return;
        const auto* raw = reinterpret_cast<xcb_input_raw_button_press_event_t*>(event);
        if (raw->detail != 1)
            return;
        if (generic->event_type == XCB_INPUT_RAW_BUTTON_PRESS)
            pressed();
        else if (generic->event_type == XCB_INPUT_RAW_BUTTON_RELEASE)
            released();
        return;
    }
    if (type == xfixesFirstEvent_ + XCB_XFIXES_SELECTION_NOTIFY) {
        const auto* notify = reinterpret_cast<xcb_xfixes_selection_notify_event_t*>(event);
        if (notify->selection == selection_)
            ownerChanged(notify->owner);
    }
}

void DragDetector::pressed() {
    mouseDown_ = true;
    fired_ = false;
    // An owner left over from an earlier drag must not count. With 7 changes seen so far the
    // baseline is 7, and tick() goes on only once a new owner has made the count 8.
    baseline_ = changeCount_;
    types_ = Types::unknown;
    stopPolling();
}

void DragDetector::released() {
    mouseDown_ = false;
    fired_ = false;
    stopPolling();
}

// A vanished owner arrives as XCB_NONE: it starts no timer, and one already running stops at its
// next tick. Resetting the types makes that tick ask the new owner for its own list.
void DragDetector::ownerChanged(xcb_window_t owner) {
    ++changeCount_;
    owner_ = owner;
    types_ = Types::unknown;
    if (mouseDown_ && !fired_ && owner != XCB_NONE && !poll_.isActive())
        poll_.start();
}

bool DragDetector::ownerIsOurs() const {
    // The mask covers the bits a client may choose for its own ids. With base 0x4200000 and mask
    // 0x1fffff, window 0x420000b reduces to 0x4200000 and is ours.
    return (owner_ & ~ownMask_) == ownBase_;
}

bool DragDetector::enabled() const {
    return ShelfSettings::value(defaults_, ShelfSettings::autoOpenOnDragKey);
}

void DragDetector::stopPolling() {
    poll_.stop();
    pointers_.clear();
}

// The list of types is read once per owner; a source that publishes none (Qt publishes
// it only above three types) counts as offering a supported one.
void DragDetector::askTypes() {
    types_ = Types::asking;
    // The length counts four-byte units, so at most the first 64 types are fetched. Only the
    // sequence number is kept; takeReplies() uses it to find the answer.
    typesSequence_ = xcb_get_property(connection_, 0, owner_, typeList_, XCB_ATOM_ATOM, 0, 64).sequence;
    xcb_flush(connection_);
}

void DragDetector::tick() {
    // Checked on every tick, so turning the setting off or losing the owner ends the polling in
    // the middle of a drag.
    if (!mouseDown_ || fired_ || changeCount_ == baseline_ || owner_ == XCB_NONE || ownerIsOurs() ||
        !enabled()) {
        stopPolling();
        return;
    }
    takeReplies();
    if (types_ == Types::unknown)
        askTypes();
    if (types_ == Types::unsupported) {
        stopPolling();
        return;
    }
    // One round of pointer queries is in flight at a time, so a slow server doesn't gather a
    // backlog of them.
    if (!pointers_.empty())
        return;
    // The server answers in order, so the type list asked for above is judged before these
    // positions, and even the first tick's position can fire the drag.
    for (int i = 0; i < int(roots_.size()); ++i)
        pointers_.push_back({xcb_query_pointer(connection_, roots_[size_t(i)]).sequence, i});
    xcb_flush(connection_);
}

void DragDetector::takeReplies() {
    if (connection_ == nullptr)
        return;
    if (types_ == Types::asking) {
        void* reply = nullptr;
        xcb_generic_error_t* error = nullptr;
        // Nonzero means the request is finished, with a reply or with an error; zero means the
        // answer is still on its way and the state stays `asking`. An error leaves no property and
        // so counts as supported.
        if (xcb_poll_for_reply(connection_, typesSequence_, &reply, &error) != 0) {
            std::free(error);
            Reply<xcb_get_property_reply_t> property(static_cast<xcb_get_property_reply_t*>(reply), &std::free);
            if (!property || property->type != XCB_ATOM_ATOM || property->format != 32 ||
                xcb_get_property_value_length(property.get()) == 0) {
                types_ = Types::supported;
            } else {
                const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(property.get()));
                // The value's length is in bytes and an atom takes four: 12 bytes are 3 atoms.
                const int count = xcb_get_property_value_length(property.get()) / 4;
                types_ = Types::unsupported;
                for (int i = 0; i < count; ++i) {
                    if (supportedAtoms_.contains(atoms[i]))
                        types_ = Types::supported;
                }
            }
        }
    }
    while (!pointers_.empty()) {
        const PendingPointer pending = pointers_.front();
        void* reply = nullptr;
        xcb_generic_error_t* error = nullptr;
        // Later queries can't be answered before this one, so the rest waits for the next call.
        if (xcb_poll_for_reply(connection_, pending.sequence, &reply, &error) == 0)
            return;
        // Removed before the position is used, because pointerAt() may empty the whole list
        // through stopPolling().
        pointers_.erase(pointers_.begin());
        std::free(error);
        Reply<xcb_query_pointer_reply_t> pointer(static_cast<xcb_query_pointer_reply_t*>(reply), &std::free);
        if (pointer && pointer->same_screen && types_ == Types::supported)
            pointerAt(pending.root, pointer->root_x, pointer->root_y);
    }
}

void DragDetector::pointerAt(int root, int x, int y) {
    // Answers can still arrive after the drag fired or the button went up; they are dropped here,
    // so a drag fires at most once.
    if (fired_ || !mouseDown_)
        return;
    const QList<QScreen*> screens = QGuiApplication::screens();
    // With several X screens each one is a Qt screen of its own, in the same order and
    // with coordinates of its own; with one X screen its outputs share its coordinates.
    const bool perRoot = roots_.size() > 1 && int(roots_.size()) == screens.size();
    QList<QRect> zones;
    for (int i = 0; i < screens.size(); ++i) {
        QScreen* screen = screens.at(i);
        if (perRoot && i != root) {
            // An empty rectangle holds no point, so a screen other than the one the position
            // belongs to can't match.
            zones.append(QRect());
            continue;
        }
        const qreal ratio = screen->devicePixelRatio();
        const QRect zone = DragZone::zone(*screen);
        zones.append(QRect(QPoint(int(zone.x() * ratio), int(zone.y() * ratio)), zone.size() * ratio));
    }
    if (!DragZone::firstHolding(zones, QPoint(x, y)))
        return;
    // Marked before the callback runs, so anything the callback sets off already sees this drag as
    // fired.
    fired_ = true;
    stopPolling();
    if (onDragNearNotch)
        onDragNearNotch();
    Q_EMIT dragNearNotchDetected();
}

} // namespace kyrozand
