#include "Support/ClipboardRead.h"

#include <QCoreApplication>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <functional>

#include "Support/X11.h"

#include <xcb/xcbext.h>

namespace kyrozand {

using x11::Reply;

namespace {

// One turn's reading of a connection of ours. Waiting for a reply of the X server may
// have taken events off the socket into xcb's queue, and each look at the socket may take
// in an event and a reply alike: the queues are emptied until nothing is left in either,
// whatever woke the reader, else the one left there would wait for the next thing the
// socket brings (perhaps nothing). An owner that sends in increments has the next one
// ready by the time the last is taken, so a large format would be read whole in one go:
// after `ClipboardRead::kTurn` the rest waits for `rest`, on the next turn of the event
// loop, and the panels answer in between. `replies` takes in the replies that have come
// (true when there were any), `handle` an event; `open` says whether the reader still
// reads, as either may end it. The replies are taken before an event read off the socket
// with them: they came first.
void readTurn(xcb_connection_t* const& connection, QTimer& rest, const std::function<bool()>& open,
              const std::function<bool()>& replies,
              const std::function<void(const xcb_generic_event_t&)>& handle) {
    const auto started = std::chrono::steady_clock::now();
    while (open()) {
        if (std::chrono::steady_clock::now() - started > ClipboardRead::kTurn) {
            // A timer, not a posted call: posted calls run on before anything else the
            // event loop has waiting.
            if (!rest.isActive())
                rest.start();
            return;
        }
        xcb_generic_event_t* event = xcb_poll_for_event(connection);
        const bool replied = replies();
        if (event == nullptr && replied)
            continue;
        if (event == nullptr && open())
            event = xcb_poll_for_queued_event(connection);
        if (event == nullptr)
            break;
        if (open())
            handle(*event);
        std::free(event);
    }
}

// An owner that sends in increments sends the next only once the last is taken, and
// serves no one else until its last, empty one is: a transfer left half-way kept it
// waiting for good, and every paste after, in any program, came back empty. A read that
// stops such a transfer hands its connection over to this, which takes the rest off the
// owner's hands without reading it: each increment is deleted where the owner wrote it
// (the X server drops its bytes), until the empty one that ends the transfer, the
// owner's silence or the bound. Nothing of the data crosses the socket, so each
// increment costs the event loop the same few words, however large. A quit does not
// wait for it: the connection goes with the application.
class StoppedTransfer final : public QObject {
public:
    StoppedTransfer(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property,
                    std::chrono::milliseconds silence, std::chrono::milliseconds bound)
        : QObject(QCoreApplication::instance()), connection_(connection), window_(window),
          property_(property), silence_(silence) {
        quiet_.setSingleShot(true);
        connect(&quiet_, &QTimer::timeout, this, [this] {
            readEvents();
            if (connection_ != nullptr && !quiet_.isActive())
                end();
        });
        bound_.setSingleShot(true);
        connect(&bound_, &QTimer::timeout, this, &StoppedTransfer::end);
        rest_.setSingleShot(true);
        rest_.setInterval(0);
        connect(&rest_, &QTimer::timeout, this, &StoppedTransfer::readEvents);
        connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, &StoppedTransfer::close);
        quiet_.start(silence_);
        bound_.start(bound);
        notifier_ =
            std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(connection_), QSocketNotifier::Read);
        connect(notifier_.get(), &QSocketNotifier::activated, this, &StoppedTransfer::readEvents);
        // Whatever the owner has written so far and nobody took yet goes first.
        take();
        // Events already taken off the socket wait in xcb's queue, where the socket's
        // news would never come for them.
        QMetaObject::invokeMethod(this, &StoppedTransfer::readEvents, Qt::QueuedConnection);
    }
    ~StoppedTransfer() override { close(); }

private:
    // Looks at the property's size without its bytes, and deletes it: the look tells
    // the empty last increment apart from a full one and from none at all.
    void take() {
        looks_.push_back(
            xcb_get_property(connection_, 0, window_, property_, XCB_GET_PROPERTY_TYPE_ANY, 0, 0).sequence);
        xcb_delete_property(connection_, window_, property_);
        xcb_flush(connection_);
    }

    void readEvents() {
        readTurn(
            connection_, rest_, [this] { return connection_ != nullptr; }, [this] { return takeLooks(); },
            [this](const xcb_generic_event_t& event) {
                const auto& notify = reinterpret_cast<const xcb_property_notify_event_t&>(event);
                if ((event.response_type & 0x7f) == XCB_PROPERTY_NOTIFY && notify.window == window_ &&
                    notify.atom == property_ && notify.state == XCB_PROPERTY_NEW_VALUE) {
                    quiet_.start(silence_);
                    take();
                }
            });
        if (connection_ != nullptr && xcb_connection_has_error(connection_) != 0)
            end();
    }

    // The answers to the looks that have come; true when there were any.
    bool takeLooks() {
        bool any = false;
        while (connection_ != nullptr && !looks_.empty()) {
            void* reply = nullptr;
            xcb_generic_error_t* error = nullptr;
            if (xcb_poll_for_reply(connection_, looks_.front(), &reply, &error) == 0)
                break;
            any = true;
            looks_.pop_front();
            std::free(error);
            const Reply<xcb_get_property_reply_t> look(static_cast<xcb_get_property_reply_t*>(reply),
                                                       &std::free);
            // The empty increment: the owner is done, and its delete went out with the look.
            if (look && look->type != XCB_NONE && look->bytes_after == 0)
                end();
        }
        return any;
    }

    void end() {
        close();
        deleteLater();
    }

    void close() {
        quiet_.stop();
        bound_.stop();
        rest_.stop();
        notifier_.reset();
        if (connection_ == nullptr)
            return;
        // The window goes with the connection; what was sent before is done first.
        xcb_disconnect(connection_);
        connection_ = nullptr;
    }

    xcb_connection_t* connection_;
    xcb_window_t window_;
    xcb_atom_t property_;
    std::chrono::milliseconds silence_;
    std::deque<unsigned int> looks_;
    std::unique_ptr<QSocketNotifier> notifier_;
    QTimer quiet_;
    QTimer bound_;
    QTimer rest_;
};

} // namespace

std::optional<QString> ClipboardRead::firstUnreadText(const QStringList& formats, const QStringList& offered,
                                                      const QHash<QString, QByteArray>& read) {
    for (const QString& format : formats) {
        if (!offered.contains(format))
            continue;
        if (!read.contains(format))
            return format;
        if (!read.value(format).isNull())
            return std::nullopt;
    }
    return std::nullopt;
}

bool ClipboardRead::available() {
    return x11::connection() != nullptr;
}

ClipboardRead::ClipboardRead(Chooser choose, Finished finished, SizeLimit limit,
                             std::chrono::milliseconds deadline, QObject* parent, Selection selection,
                             std::chrono::milliseconds wholeDeadline)
    : QObject(parent), selection_(selection), choose_(std::move(choose)), finished_(std::move(finished)),
      limit_(std::move(limit)), deadline_(deadline), wholeDeadline_(wholeDeadline) {
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, [this] {
        // The owner is judged by what it sent, not by when this thread came to read it:
        // on a busy machine its answer may be waiting in the socket behind the timer.
        readEvents();
        if (!done_ && !timer_.isActive())
            finish(false);
    });
    // An owner that keeps sending, however slowly, is still cut off here: one byte every
    // few seconds kept a paste open for days.
    whole_.setSingleShot(true);
    connect(&whole_, &QTimer::timeout, this, [this] {
        readEvents();
        if (done_)
            return;
        result_.tooSlow = true;
        finish(false);
    });
    rest_.setSingleShot(true);
    rest_.setInterval(0);
    connect(&rest_, &QTimer::timeout, this, &ClipboardRead::readEvents);
    naming_.setSingleShot(true);
    naming_.setInterval(0);
    connect(&naming_, &QTimer::timeout, this, &ClipboardRead::nameTargets);
    // Reported from the event loop even when the connection fails at once, so the
    // caller has its read before it hears of its end.
    QMetaObject::invokeMethod(this, &ClipboardRead::start, Qt::QueuedConnection);
}

ClipboardRead::~ClipboardRead() {
    closeConnection();
}

void ClipboardRead::start() {
    if (done_)
        return;
    timer_.start(deadline_);
    whole_.start(wholeDeadline_);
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
    clipboard_ = selection_ == Selection::primary ? xcb_atom_t(XCB_ATOM_PRIMARY) : intern("CLIPBOARD");
    targets_ = intern("TARGETS");
    incr_ = intern("INCR");
    property_ = intern("KYROZAND_CLIPBOARD");
    // A round trip to the X server, never to the owner.
    const Reply<xcb_get_selection_owner_reply_t> owner(
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, clipboard_), nullptr), &std::free);
    result_.owned = owner && owner->owner != XCB_NONE;
    if (!result_.owned) {
        // Nothing to ask anyone for.
        finish(true);
        return;
    }
    notifier_ = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(c), QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, &ClipboardRead::readEvents);
    askingName_ = QStringLiteral("TARGETS");
    ask(targets_);
    readEvents();
}

xcb_atom_t ClipboardRead::intern(const QByteArray& name) {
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

void ClipboardRead::ask(xcb_atom_t target) {
    asking_ = target;
    askingLimit_ = kSizeLimit;
    if (target != targets_ && limit_)
        askingLimit_ = std::clamp<qint64>(limit_(askingName_), 0, kSizeLimit);
    incremental_ = false;
    increments_.clear();
    // The owner's time to answer runs from the request: whatever held the event loop
    // before it went out is not the owner's.
    timer_.start(deadline_);
    xcb_convert_selection(connection_, window_, clipboard_, target, property_, XCB_CURRENT_TIME);
    xcb_flush(connection_);
}

void ClipboardRead::readEvents() {
    // The data asked for is taken in before an event read off the socket with it. An owner
    // that sends in increments writes its first piece once it sees the announcement taken,
    // and the news of that piece, handled first, would find the read not yet expecting
    // increments and be lost: the read then waited for a piece that had come, until its
    // deadline.
    readTurn(
        connection_, rest_, [this] { return !done_ && connection_ != nullptr; },
        [this] { return pollProperty(); }, [this](const xcb_generic_event_t& event) { handle(&event); });
    if (!done_ && connection_ != nullptr && xcb_connection_has_error(connection_) != 0)
        finish(false);
}

bool ClipboardRead::pollProperty() {
    // The data asked for, once the X server has sent all of it: read as it comes in,
    // never waited for.
    if (!propertyRequest_)
        return false;
    void* reply = nullptr;
    xcb_generic_error_t* error = nullptr;
    if (xcb_poll_for_reply(connection_, *propertyRequest_, &reply, &error) == 0)
        return false;
    std::free(error);
    propertyRequest_.reset();
    propertyArrived(
        Reply<xcb_get_property_reply_t>(static_cast<xcb_get_property_reply_t*>(reply), &std::free));
    return true;
}

void ClipboardRead::handle(const xcb_generic_event_t* event) {
    switch (event->response_type & 0x7f) {
    case XCB_SELECTION_NOTIFY:
        selectionNotified(*reinterpret_cast<const xcb_selection_notify_event_t*>(event));
        return;
    case XCB_PROPERTY_NOTIFY: {
        const auto* notify = reinterpret_cast<const xcb_property_notify_event_t*>(event);
        // The owner has written the next piece of a format it sends in increments.
        if (incremental_ && notify->window == window_ && notify->atom == property_ &&
            notify->state == XCB_PROPERTY_NEW_VALUE)
            requestProperty();
        return;
    }
    default:
        return;
    }
}

void ClipboardRead::selectionNotified(const xcb_selection_notify_event_t& event) {
    if (event.requestor != window_ || event.selection != clipboard_ || event.target != asking_ ||
        asking_ == XCB_NONE || incremental_ || propertyRequest_)
        return;
    if (event.property == XCB_NONE) {
        // Refused (or nobody owns the clipboard).
        result_.refused = true;
        if (asking_ == targets_)
            targetsRead({});
        else
            formatRead({});
        return;
    }
    requestProperty();
}

void ClipboardRead::requestProperty() {
    if (propertyRequest_) {
        // The next increment is announced while the last piece is still on its way.
        incrementWaiting_ = true;
        return;
    }
    // A piece at a time: xcb reads a reply whole once it has begun, waiting for the X
    // server to send all of it, so a large one would hold the event loop that long.
    // Each piece is deleted with the read; the property goes with its last piece,
    // which is also what lets an owner that sends in increments go on.
    propertyRequest_ = xcb_get_property(connection_, 1, window_, property_, XCB_GET_PROPERTY_TYPE_ANY,
                                        propertyOffset_, kPieceBytes / 4)
                           .sequence;
    xcb_flush(connection_);
}

void ClipboardRead::propertyArrived(Reply<xcb_get_property_reply_t> reply) {
    const bool first = propertyOffset_ == 0;
    if (!reply) {
        propertyOffset_ = 0;
        if (!incremental_)
            formatRead({});
        return;
    }
    const int length = xcb_get_property_value_length(reply.get());
    const auto* value = static_cast<const char*>(xcb_get_property_value(reply.get()));
    if (first && !incremental_ && reply->type == incr_) {
        // The owner sends in increments, and began as this announcement was taken (and
        // deleted); its value, where it gives one, is the least the whole will be.
        incremental_ = true;
        if (reply->format == 32 && length >= 4 &&
            qint64(*reinterpret_cast<const uint32_t*>(value)) > askingLimit_) {
            tooLarge();
            return;
        }
        // Room for all the caller can take, kept only as far as it is written: the
        // increments are not copied again each time the buffer would grow.
        increments_.reserve(qsizetype(askingLimit_) + 1);
        return;
    }
    QByteArray& into = incremental_ ? increments_ : value_;
    if (first) {
        // The first piece tells the whole: one larger than the caller can take is not
        // read any further.
        const qint64 whole = qint64(length) + reply->bytes_after;
        if (into.size() + whole > askingLimit_) {
            tooLarge();
            return;
        }
        if (!incremental_) {
            value_ = QByteArray();
            value_.reserve(qsizetype(whole));
            valueFormat_ = reply->format;
        }
    }
    into.append(value, length);
    // An owner that sends is answering: the deadline is for one that stops, counted
    // from its last piece, so a large text on a busy machine is not cut off half-read.
    // The size limit bounds how long one that sends ever so slowly is waited for.
    if (length > 0)
        timer_.start(deadline_);
    if (reply->bytes_after > 0) {
        propertyOffset_ += uint32_t(length / 4);
        requestProperty();
        return;
    }
    propertyOffset_ = 0;
    if (incremental_) {
        if (first && length == 0) {
            // An empty piece ends the format.
            incremental_ = false;
            incrementWaiting_ = false;
            QByteArray bytes = std::exchange(increments_, QByteArray());
            bytes.squeeze();
            formatRead(bytes.isNull() ? QByteArray("") : bytes);
        } else if (std::exchange(incrementWaiting_, false)) {
            requestProperty();
        }
        return;
    }
    QByteArray bytes = std::exchange(value_, QByteArray());
    if (asking_ == targets_)
        targetsRead(valueFormat_ == 32 ? bytes : QByteArray());
    else
        formatRead(bytes.isNull() ? QByteArray("") : bytes);
}

void ClipboardRead::tooLarge() {
    // What is read so far stands; the rest is not waited for, and the owner's further
    // increments are taken off its hands unread, once the read is over.
    increments_ = QByteArray();
    value_ = QByteArray();
    result_.data.insert(askingName_, QByteArray());
    result_.tooLarge.insert(askingName_);
    finish(true);
}

void ClipboardRead::targetsRead(const QByteArray& atoms) {
    const auto* list = reinterpret_cast<const xcb_atom_t*>(atoms.constData());
    unnamed_.assign(list, list + atoms.size() / qsizetype(sizeof(xcb_atom_t)));
    // Nothing more of the owner's is waited for until its formats are named.
    asking_ = XCB_NONE;
    timer_.stop();
    result_.offered.reserve(qsizetype(unnamed_.size()));
    nameTargets();
}

// An owner may list tens of thousands of formats, and naming them takes the X server a
// while: they are named a turn's worth at a time, a batch of requests ahead of the
// answers taken, each name looked at once.
void ClipboardRead::nameTargets() {
    constexpr std::size_t kAhead = 512;
    const auto started = std::chrono::steady_clock::now();
    while (named_ < unnamed_.size()) {
        if (std::chrono::steady_clock::now() - started > kTurn) {
            naming_.start();
            return;
        }
        while (names_.size() < kAhead && named_ + names_.size() < unnamed_.size())
            names_.push_back(xcb_get_atom_name(connection_, unnamed_[named_ + names_.size()]));
        // A round trip to the X server, never to the clipboard's owner.
        const Reply<xcb_get_atom_name_reply_t> name(
            xcb_get_atom_name_reply(connection_, names_.front(), nullptr), &std::free);
        names_.pop_front();
        const xcb_atom_t atom = unnamed_[named_++];
        if (!name)
            continue;
        const QString text = QString::fromLatin1(xcb_get_atom_name_name(name.get()),
                                                 xcb_get_atom_name_name_length(name.get()));
        atoms_.insert(text, atom);
        if (!offered_.contains(text)) {
            offered_.insert(text);
            result_.offered.append(text);
        }
    }
    unnamed_ = {};
    named_ = 0;
    offered_ = {};
    askNext();
}

void ClipboardRead::formatRead(const QByteArray& bytes) {
    result_.data.insert(askingName_, bytes);
    askNext();
}

void ClipboardRead::askNext() {
    asking_ = XCB_NONE;
    const std::optional<QString> next = choose_ ? choose_(result_.offered, result_.data) : std::nullopt;
    if (!next || result_.data.contains(*next) || !result_.offered.contains(*next)) {
        finish(true);
        return;
    }
    askingName_ = *next;
    ask(intern(next->toLatin1()));
}

void ClipboardRead::finish(bool answered) {
    if (done_)
        return;
    done_ = true;
    timer_.stop();
    whole_.stop();
    rest_.stop();
    naming_.stop();
    closeConnection();
    Result result = std::move(result_);
    result.answered = answered;
    const Finished finished = std::move(finished_);
    if (finished)
        finished(result);
}

void ClipboardRead::closeConnection() {
    notifier_.reset();
    if (connection_ == nullptr)
        return;
    if (incremental_ && xcb_connection_has_error(connection_) == 0 &&
        QCoreApplication::instance() != nullptr && !QCoreApplication::closingDown()) {
        // The piece on its way holds the owner's bytes: they are not wanted any more.
        if (propertyRequest_)
            xcb_discard_reply(connection_, *propertyRequest_);
        propertyRequest_.reset();
        incremental_ = false;
        new StoppedTransfer(std::exchange(connection_, nullptr), std::exchange(window_, XCB_NONE), property_,
                            deadline_, wholeDeadline_);
        return;
    }
    // The window goes with the connection.
    xcb_disconnect(connection_);
    connection_ = nullptr;
    window_ = XCB_NONE;
}

} // namespace kyrozand
