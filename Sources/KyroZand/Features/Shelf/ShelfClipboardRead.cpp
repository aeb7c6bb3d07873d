#include "Features/Shelf/ShelfClipboardRead.h"

#include <cstdlib>

#include "Support/X11.h"

namespace kyrozand {

using x11::Reply;

bool ShelfClipboardRead::available() {
    return x11::connection() != nullptr;
}

ShelfClipboardRead::ShelfClipboardRead(Chooser choose, Finished finished, std::chrono::milliseconds deadline,
                                       QObject* parent)
    : QObject(parent), choose_(std::move(choose)), finished_(std::move(finished)), deadline_(deadline) {
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, [this] { finish(false); });
    // Reported from the event loop even when the connection fails at once, so the
    // caller has its read before it hears of its end.
    QMetaObject::invokeMethod(this, &ShelfClipboardRead::start, Qt::QueuedConnection);
}

ShelfClipboardRead::~ShelfClipboardRead() {
    closeConnection();
}

void ShelfClipboardRead::start() {
    if (done_)
        return;
    timer_.start(deadline_);
    // A connection of our own: its answers are ours alone, and closing it drops an
    // owner's late answer with everything else of the read.
    int screen = 0;
    xcb_connection_t* c = xcb_connect(nullptr, &screen);
    if (xcb_connection_has_error(c) != 0) {
        xcb_disconnect(c);
        finish(false);
        return;
    }
    connection_ = c;
    xcb_screen_iterator_t roots = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screen && roots.rem > 1; ++i)
        xcb_screen_next(&roots);
    window_ = xcb_generate_id(c);
    const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(c, 0, window_, roots.data->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &events);
    clipboard_ = intern("CLIPBOARD");
    targets_ = intern("TARGETS");
    incr_ = intern("INCR");
    property_ = intern("KYROZAND_CLIPBOARD");
    notifier_ = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(c), QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, &ShelfClipboardRead::readEvents);
    askingName_ = QStringLiteral("TARGETS");
    ask(targets_);
    readEvents();
}

xcb_atom_t ShelfClipboardRead::intern(const QByteArray& name) {
    if (const auto found = atoms_.constFind(QString::fromLatin1(name)); found != atoms_.constEnd())
        return *found;
    // A round trip to the X server, never to the clipboard's owner.
    Reply<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(
            connection_, xcb_intern_atom(connection_, 0, uint16_t(name.size()), name.constData()), nullptr),
        &std::free);
    const xcb_atom_t atom = reply ? reply->atom : XCB_NONE;
    atoms_.insert(QString::fromLatin1(name), atom);
    return atom;
}

void ShelfClipboardRead::ask(xcb_atom_t target) {
    asking_ = target;
    incremental_ = false;
    increments_.clear();
    xcb_convert_selection(connection_, window_, clipboard_, target, property_, XCB_CURRENT_TIME);
    xcb_flush(connection_);
}

// Waiting for a reply of the X server may have taken events off the socket into xcb's
// queue, so the queue is emptied until nothing is left, whatever woke the read.
void ShelfClipboardRead::readEvents() {
    while (!done_ && connection_ != nullptr) {
        xcb_generic_event_t* event = xcb_poll_for_event(connection_);
        if (event == nullptr)
            break;
        handle(event);
        std::free(event);
    }
    if (!done_ && connection_ != nullptr && xcb_connection_has_error(connection_) != 0)
        finish(false);
}

void ShelfClipboardRead::handle(const xcb_generic_event_t* event) {
    switch (event->response_type & 0x7f) {
    case XCB_SELECTION_NOTIFY:
        selectionNotified(*reinterpret_cast<const xcb_selection_notify_event_t*>(event));
        return;
    case XCB_PROPERTY_NOTIFY: {
        const auto* notify = reinterpret_cast<const xcb_property_notify_event_t*>(event);
        // The owner has written the next piece of a format it sends in increments.
        if (incremental_ && notify->window == window_ && notify->atom == property_ &&
            notify->state == XCB_PROPERTY_NEW_VALUE)
            incrementArrived();
        return;
    }
    default:
        return;
    }
}

void ShelfClipboardRead::selectionNotified(const xcb_selection_notify_event_t& event) {
    if (event.requestor != window_ || event.selection != clipboard_ || event.target != asking_ ||
        asking_ == XCB_NONE || incremental_)
        return;
    if (event.property == XCB_NONE) {
        // Refused (or nobody owns the clipboard).
        if (asking_ == targets_)
            targetsRead({});
        else
            formatRead({});
        return;
    }
    Reply<xcb_get_property_reply_t> reply = takeProperty();
    if (!reply || reply->bytes_after > 0) {
        formatRead({});
        return;
    }
    if (reply->type == incr_) {
        incremental_ = true;
        xcb_flush(connection_);
        return;
    }
    const QByteArray bytes(static_cast<const char*>(xcb_get_property_value(reply.get())),
                           xcb_get_property_value_length(reply.get()));
    if (asking_ == targets_)
        targetsRead(reply->format == 32 ? bytes : QByteArray());
    else
        formatRead(bytes.isNull() ? QByteArray("") : bytes);
}

Reply<xcb_get_property_reply_t> ShelfClipboardRead::takeProperty() {
    // Read and deleted in one; the deletion is also what lets an owner that sends in
    // increments go on.
    return Reply<xcb_get_property_reply_t>(
        xcb_get_property_reply(connection_,
                               xcb_get_property(connection_, 1, window_, property_, XCB_GET_PROPERTY_TYPE_ANY,
                                                0, uint32_t(kSizeLimit / 4 + 1)),
                               nullptr),
        &std::free);
}

void ShelfClipboardRead::incrementArrived() {
    Reply<xcb_get_property_reply_t> reply = takeProperty();
    xcb_flush(connection_);
    if (!reply)
        return;
    const int length = xcb_get_property_value_length(reply.get());
    if (length == 0) {
        // An empty piece ends the format.
        incremental_ = false;
        QByteArray bytes = std::exchange(increments_, QByteArray());
        formatRead(bytes.isNull() ? QByteArray("") : bytes);
        return;
    }
    if (increments_.size() + length > kSizeLimit) {
        // Too large: what is read so far stands, the rest is not waited for.
        result_.data.insert(askingName_, QByteArray());
        finish(true);
        return;
    }
    increments_.append(static_cast<const char*>(xcb_get_property_value(reply.get())), length);
}

void ShelfClipboardRead::targetsRead(const QByteArray& atoms) {
    const auto* list = reinterpret_cast<const xcb_atom_t*>(atoms.constData());
    const int count = int(atoms.size() / sizeof(xcb_atom_t));
    std::vector<xcb_get_atom_name_cookie_t> cookies;
    cookies.reserve(size_t(count));
    for (int i = 0; i < count; ++i)
        cookies.push_back(xcb_get_atom_name(connection_, list[i]));
    for (int i = 0; i < count; ++i) {
        Reply<xcb_get_atom_name_reply_t> name(
            xcb_get_atom_name_reply(connection_, cookies[size_t(i)], nullptr), &std::free);
        if (!name)
            continue;
        const QString text = QString::fromLatin1(xcb_get_atom_name_name(name.get()),
                                                 xcb_get_atom_name_name_length(name.get()));
        atoms_.insert(text, list[i]);
        if (!result_.offered.contains(text))
            result_.offered.append(text);
    }
    askNext();
}

void ShelfClipboardRead::formatRead(const QByteArray& bytes) {
    result_.data.insert(askingName_, bytes);
    askNext();
}

void ShelfClipboardRead::askNext() {
    asking_ = XCB_NONE;
    const std::optional<QString> next = choose_ ? choose_(result_.offered, result_.data) : std::nullopt;
    if (!next || result_.data.contains(*next) || !result_.offered.contains(*next)) {
        finish(true);
        return;
    }
    askingName_ = *next;
    ask(intern(next->toLatin1()));
}

void ShelfClipboardRead::finish(bool answered) {
    if (done_)
        return;
    done_ = true;
    timer_.stop();
    closeConnection();
    Result result = std::move(result_);
    result.answered = answered;
    const Finished finished = std::move(finished_);
    if (finished)
        finished(result);
}

void ShelfClipboardRead::closeConnection() {
    notifier_.reset();
    if (connection_ == nullptr)
        return;
    // The window goes with the connection.
    xcb_disconnect(connection_);
    connection_ = nullptr;
    window_ = XCB_NONE;
}

} // namespace kyrozand
