#include "Support/WindowPlacement.h"

#include "Support/X11.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QCursor>
#include <QDialog>
#include <QEvent>
#include <QGuiApplication>
#include <QHash>
#include <QPointer>
#include <QScreen>
#include <QScrollArea>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

namespace kyrozand::WindowPlacement {

namespace {

// How long a window is held back for the window manager's word on its frame. A window
// manager that lists the request answers it at once; one that is stalled cannot map
// the window either, so showing it sooner would not bring it on the screen sooner.
constexpr int answerWaitMilliseconds = 1000;

constexpr const char* placedProperty = "_kyrozand_window_placed";

// The frame the window manager last told us of: the best guess for a window until it
// is framed itself. Empty until one is seen (a window manager that draws none tells
// of an empty frame, and that is known too).
std::optional<QMargins>& knownFrame() {
    static std::optional<QMargins> frame;
    return frame;
}

// Which X screen holds the pointer: the index of the root that shares its screen.
int pointerXScreen() {
    xcb_connection_t* c = x11::connection();
    if (c == nullptr)
        return 0;
    const std::vector<xcb_window_t> roots = x11::roots();
    for (std::size_t i = 0; i < roots.size(); ++i) {
        std::unique_ptr<xcb_query_pointer_reply_t, decltype(&std::free)> reply(
            xcb_query_pointer_reply(c, xcb_query_pointer(c, roots[i]), nullptr), &std::free);
        if (reply && reply->same_screen)
            return static_cast<int>(i);
    }
    return 0;
}

QSize smallest(const QWidget* window) {
    QSize minimum = window->minimumSizeHint().expandedTo(window->minimumSize());
    return minimum.expandedTo(QSize(0, 0));
}

xcb_window_t rootOf(xcb_connection_t* c, xcb_window_t window) {
    const x11::Reply<xcb_get_geometry_reply_t> reply(xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr),
                                                     &std::free);
    return reply ? reply->root : xcb_window_t{XCB_WINDOW_NONE};
}

// Whether the window manager lists `wanted` among what it supports.
bool windowManagerSupports(xcb_connection_t* c, xcb_window_t root, xcb_atom_t wanted) {
    const x11::Reply<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(
            c, xcb_get_property(c, 0, root, x11::atom("_NET_SUPPORTED"), XCB_ATOM_ATOM, 0, 4096), nullptr),
        &std::free);
    if (!reply || reply->type != XCB_ATOM_ATOM || reply->format != 32)
        return false;
    const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply.get()));
    const int count = xcb_get_property_value_length(reply.get()) / 4;
    return std::find(atoms, atoms + count, wanted) != atoms + count;
}

// The frame the window manager put (or will put) around `window`, in the server's
// pixels, from its _NET_FRAME_EXTENTS; nothing before it has told.
std::optional<QMargins> frameExtents(xcb_connection_t* c, xcb_window_t window) {
    const x11::Reply<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(
            c, xcb_get_property(c, 0, window, x11::atom("_NET_FRAME_EXTENTS"), XCB_ATOM_CARDINAL, 0, 4), nullptr),
        &std::free);
    if (!reply || reply->type != XCB_ATOM_CARDINAL || reply->format != 32 ||
        xcb_get_property_value_length(reply.get()) != 16)
        return std::nullopt;
    const auto* widths = static_cast<const uint32_t*>(xcb_get_property_value(reply.get()));
    // Left, right, top, bottom.
    const auto width = [](uint32_t value) { return static_cast<int>(std::min<uint32_t>(value, 1u << 15)); };
    return QMargins(width(widths[0]), width(widths[2]), width(widths[1]), width(widths[3]));
}

// Server pixels in the window's own, rounded as Qt rounds its frame margins.
QMargins inWindowPixels(QMargins native, const QWindow* handle) {
    const qreal scale = 1.0 / handle->devicePixelRatio();
    return {qRound(native.left() * scale), qRound(native.top() * scale), qRound(native.right() * scale),
            qRound(native.bottom() * scale)};
}

// Asks the window manager to tell, in the window's _NET_FRAME_EXTENTS, the frame it
// will draw around `window` once it is mapped.
void requestFrameExtents(xcb_connection_t* c, xcb_window_t root, xcb_window_t window) {
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = x11::atom("_NET_REQUEST_FRAME_EXTENTS");
    xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char*>(&event));
    xcb_flush(c);
}

class Placement;

QHash<const QWidget*, Placement*>& placements() {
    static QHash<const QWidget*, Placement*> all;
    return all;
}

QHash<xcb_window_t, Placement*>& placementsByWindow() {
    static QHash<xcb_window_t, Placement*> all;
    return all;
}

// One window from open() until it lies where it was fitted, with the frame the window
// manager drew around it. Everything it does is asked for on a later turn of the event
// loop, whatever told it that something changed.
class Placement final : public QObject {
public:
    explicit Placement(QWidget* window) : QObject(window), window_(window) {
        placements().insert(window, this);
        window->installEventFilter(this);
        if (auto* dialog = qobject_cast<QDialog*>(window))
            connect(dialog, &QDialog::finished, this, [this] { stopHolding(); });
        answerWait_.setSingleShot(true);
        answerWait_.setInterval(answerWaitMilliseconds);
        connect(&answerWait_, &QTimer::timeout, this, [this] {
            if (holding_) {
                holding_ = false;
                window_->show();
            }
        });
    }
    ~Placement() override { forget(); }
    Placement(const Placement&) = delete;
    Placement& operator=(const Placement&) = delete;

    void open(QSize wanted, QScreen* screen) {
        wanted_ = wanted;
        screen_ = screen;
        asked_ = QRect();
        window_->setProperty(placedProperty, false);
        QWindow* handle = window_->windowHandle();
        xcb_connection_t* c = x11::connection();
        std::optional<QMargins> frame = knownFrame();
        bool ask = false;
        if (c != nullptr && handle != nullptr) {
            setNativeWindow(static_cast<xcb_window_t>(handle->winId()));
            const xcb_window_t root = rootOf(c, nativeWindow_);
            framesTold_ = root != XCB_WINDOW_NONE &&
                          windowManagerSupports(c, root, x11::atom("_NET_FRAME_EXTENTS"));
            ask = framesTold_ && windowManagerSupports(c, root, x11::atom("_NET_REQUEST_FRAME_EXTENTS"));
            if (const std::optional<QMargins> own = frameExtents(c, nativeWindow_))
                frame = knownFrame() = inWindowPixels(*own, handle);
            else if (ask)
                requestFrameExtents(c, root, nativeWindow_);
        }
        if (screen_)
            window_->setGeometry(fitted(wanted_, smallest(window_), frame.value_or(QMargins()),
                                        screen_->availableGeometry()));
        if (window_->isVisible()) {
            recheck();
            return;
        }
        // Until some window has been framed, its frame is anybody's guess: the window
        // waits for the answer to the request just sent. Later ones take the frame seen
        // last, and the answer for their own corrects it should it differ.
        if (ask && !frame) {
            if (!holding_) {
                holding_ = true;
                answerWait_.start();
            }
            return;
        }
        window_->show();
    }

    [[nodiscard]] bool holding() const { return holding_; }

    // Something about the window changed: look again on the next turn.
    void recheck() {
        if (checkAsked_)
            return;
        checkAsked_ = true;
        QTimer::singleShot(0, this, [this] {
            checkAsked_ = false;
            check();
        });
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
        case QEvent::Close:
        case QEvent::HideToParent:
            // Closed or hidden before it was shown: it stays hidden.
            if (watched == window_)
                stopHolding();
            break;
        case QEvent::Show:
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Expose:
        case QEvent::WinIdChange:
            recheck();
            break;
        default:
            break;
        }
        return false;
    }

private:
    void stopHolding() {
        holding_ = false;
        answerWait_.stop();
    }

    void setNativeWindow(xcb_window_t id) {
        if (id == nativeWindow_)
            return;
        if (nativeWindow_ != XCB_WINDOW_NONE && placementsByWindow().value(nativeWindow_) == this)
            placementsByWindow().remove(nativeWindow_);
        nativeWindow_ = id;
        if (id != XCB_WINDOW_NONE)
            placementsByWindow().insert(id, this);
        if (QWindow* handle = window_->windowHandle(); handle != nullptr && handle != handle_) {
            handle_ = handle;
            handle->installEventFilter(this);
        }
    }

    void check() {
        QWindow* handle = window_->windowHandle();
        if (handle == nullptr)
            return;
        std::optional<QMargins> seen;
        if (xcb_connection_t* c = x11::connection(); c != nullptr) {
            setNativeWindow(static_cast<xcb_window_t>(handle->winId()));
            if (const std::optional<QMargins> native = frameExtents(c, nativeWindow_))
                seen = knownFrame() = inWindowPixels(*native, handle);
        }
        if (holding_) {
            if (!seen)
                return;
            stopHolding();
            if (screen_)
                window_->setGeometry(fitted(wanted_, smallest(window_), *seen, screen_->availableGeometry()));
            window_->show();
            return;
        }
        if (!window_->isVisible() || !handle->isExposed())
            return;
        QMargins frame;
        if (seen)
            frame = *seen;
        else if (framesTold_)
            return; // not framed yet: the window manager tells once it is
        else
            frame = handle->frameMargins();
        const QRect inner = handle->geometry();
        const QRect outer = inner.marginsAdded(frame);
        QRect target = inner;
        if (screen_) {
            const QRect available = screen_->availableGeometry();
            target = fitted(wanted_, smallest(window_), frame, available);
            if (!available.contains(outer) && inner != target) {
                if (asked_ != target) {
                    asked_ = target;
                    window_->setGeometry(target);
                }
                return;
            }
        }
        // Final once what the program reports agrees with the window manager.
        if (window_->frameGeometry() != outer || window_->geometry() != inner)
            return;
        window_->setProperty(placedProperty, true);
        // A later open() of the window starts afresh.
        forget();
        deleteLater();
    }

    void forget() {
        if (placements().value(window_) == this)
            placements().remove(window_);
        if (placementsByWindow().value(nativeWindow_) == this)
            placementsByWindow().remove(nativeWindow_);
    }

    QWidget* window_;
    QPointer<QWindow> handle_;
    QSize wanted_;
    QPointer<QScreen> screen_;
    xcb_window_t nativeWindow_ = XCB_WINDOW_NONE;
    bool framesTold_ = false;
    bool holding_ = false;
    bool checkAsked_ = false;
    QRect asked_;
    QTimer answerWait_;
};

// Tells the placement of a window when the window manager writes its frame.
class FrameNotices final : public QAbstractNativeEventFilter {
public:
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override {
        if (eventType != "xcb_generic_event_t")
            return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY)
            return false;
        const auto* notify = reinterpret_cast<const xcb_property_notify_event_t*>(event);
        if (notify->atom != extents_)
            return false;
        if (Placement* placement = placementsByWindow().value(notify->window))
            placement->recheck();
        return false;
    }

    static void install() {
        static FrameNotices* notices = nullptr;
        if (notices != nullptr || x11::connection() == nullptr || QCoreApplication::instance() == nullptr)
            return;
        notices = new FrameNotices(x11::atom("_NET_FRAME_EXTENTS"));
        QCoreApplication::instance()->installNativeEventFilter(notices);
    }

private:
    explicit FrameNotices(xcb_atom_t extents) : extents_(extents) {}
    xcb_atom_t extents_;
};

} // namespace

QScreen* pointerScreen() {
    const QPoint pointer = QCursor::pos();
    // Qt lists the screens X screen by X screen; each X screen's screens are siblings.
    std::vector<QList<QScreen*>> xScreens;
    for (QScreen* screen : QGuiApplication::screens()) {
        const bool known = std::any_of(xScreens.begin(), xScreens.end(),
                                       [screen](const QList<QScreen*>& group) { return group.contains(screen); });
        if (!known)
            xScreens.push_back(screen->virtualSiblings().isEmpty() ? QList<QScreen*>{screen}
                                                                   : screen->virtualSiblings());
    }
    if (xScreens.empty())
        return QGuiApplication::primaryScreen();
    const std::size_t index = std::min<std::size_t>(static_cast<std::size_t>(pointerXScreen()), xScreens.size() - 1);
    const QList<QScreen*>& group = xScreens[index];
    for (QScreen* screen : group)
        if (screen->geometry().contains(pointer))
            return screen;
    return group.isEmpty() ? QGuiApplication::primaryScreen() : group.front();
}

QRect fitted(QSize wanted, QSize minimum, QMargins frame, QRect available) {
    const QSize room(std::max(0, available.width() - frame.left() - frame.right()),
                     std::max(0, available.height() - frame.top() - frame.bottom()));
    const QSize size = wanted.boundedTo(room).expandedTo(minimum);
    const QSize outer(size.width() + frame.left() + frame.right(), size.height() + frame.top() + frame.bottom());
    // Centred; what does not fit hangs off the bottom and right, never the title bar.
    const int x = available.left() + std::max(0, (available.width() - outer.width()) / 2);
    const int y = available.top() + std::max(0, (available.height() - outer.height()) / 2);
    return {QPoint(x + frame.left(), y + frame.top()), size};
}

void open(QWidget* window, QSize wanted) {
    QScreen* screen = pointerScreen();
    // On another X screen the window must be made there; moving it later cannot cross
    // between X screens.
    if (screen != nullptr && window->screen() != screen) {
        if (QWindow* handle = x11::createdWindow(window))
            handle->setScreen(screen);
    }
    // Made now, to ask the window manager about the frame before the window is mapped.
    if (x11::connection() != nullptr)
        x11::createdWindow(window);
    FrameNotices::install();
    Placement* placement = placements().value(window);
    if (placement == nullptr)
        placement = new Placement(window);
    placement->open(wanted.isValid() ? wanted : window->sizeHint(), screen);
}

bool isOpening(const QWidget* window) {
    const Placement* placement = placements().value(window);
    return placement != nullptr && placement->holding();
}

bool isPlaced(const QWidget* window) {
    return window != nullptr && window->property(placedProperty).toBool();
}

QScrollArea* scrollingWhenSmall(QWidget* content) {
    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("windowScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setWidget(content);
    return scroll;
}

} // namespace kyrozand::WindowPlacement
