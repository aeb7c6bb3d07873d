#include "ShelfPanel.h"

#include "Support/Ewmh.h"
#include "Support/ProgramIdentity.h"
#include "Support/X11.h"

#include <QApplication>
#include <QCloseEvent>
#include <QPointer>
#include <QResizeEvent>
#include <QTimer>
#include <QWheelEvent>
#include <QWindow>

namespace kyrozand {

namespace {

// The program sends its frames over the X connection, not through shared memory (see
// main). Qt then copies every painted region that is not the whole window into a buffer
// before sending it, and that buffer keeps the size of its largest copy for as long as
// the window lives: one repaint of the open panel's content (a tab shown, the plugin
// cards rebuilt) left about 2 MB held after the panel had closed. A whole frame is sent
// from the window's image as it lies, so when a large part of a panel appears, goes,
// moves or changes its size, the panel is repainted whole; the few more pixels cost
// less than the copy.
class WholeFrames final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        const QEvent::Type type = event->type();
        if ((type != QEvent::Show && type != QEvent::Hide && type != QEvent::Resize &&
             type != QEvent::Move) ||
            !watched->isWidgetType())
            return false;
        auto* widget = static_cast<QWidget*>(watched);
        if (widget->isWindow())
            return false;
        QWidget* window = widget->window();
        if (qobject_cast<ShelfPanel*>(window) == nullptr || !window->isVisible())
            return false;
        const qint64 area = qint64(widget->width()) * widget->height();
        const qint64 whole = qint64(window->width()) * window->height();
        if (area * 4 >= whole)
            window->update();
        return false;
    }
};

void repaintWholeOnLargeChanges() {
    static QPointer<WholeFrames> filter;
    if (filter == nullptr && qApp != nullptr) {
        filter = new WholeFrames(qApp);
        qApp->installEventFilter(filter);
    }
}

} // namespace

ShelfPanel::ShelfPanel(QScreen* screen)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                           Qt::WindowDoesNotAcceptFocus | Qt::NoDropShadowWindowHint) {
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_QuitOnClose, false);
    setScreen(screen);
    setWindowIcon(ProgramIdentity::smallIcon());
    // The states go on before anything can show the window: once Qt has asked for the
    // map, the window manager may read the state property before a write lands.
    winId();
    ewmh::makePanelWindow(windowHandle());
    windowHandle()->installEventFilter(this);
    repaintWholeOnLargeChanges();
    // A window manager that never answers a request must not leave the panel undrawn.
    settleLimit_ = new QTimer(this);
    settleLimit_->setSingleShot(true);
    settleLimit_->setInterval(250);
    connect(settleLimit_, &QTimer::timeout, this, &ShelfPanel::settled);
}

bool ShelfPanel::eventFilter(QObject* watched, QEvent* event) {
    // The native window's own moves and resizes arrive when the X server reports them,
    // that is once the window manager has done what was asked.
    if (watched == windowHandle() && (event->type() == QEvent::Move || event->type() == QEvent::Resize)) {
        if (event->type() == QEvent::Move)
            confirmed_.moveTopLeft(static_cast<QMoveEvent*>(event)->pos());
        else
            confirmed_.setSize(static_cast<QResizeEvent*>(event)->size());
        // Drawn here, not a turn later: the window is already at the confirmed frame on
        // the screen, and until its picture is sent the X server shows it undrawn (a
        // collapse then showed one frame of the open outline without its content). The
        // widgets were sized for this frame when it was asked for; only painting and
        // shaping happen here, no window is shown, moved or sized.
        // The widget takes the native window's new place only after this filter, and Qt
        // reports a size before a place: content placed where the window was (an earlier
        // request's room the window passed through) is placed where it is now first, so
        // that the picture and the shape that follow stand inside the window.
        if (asked_ && confirmed_ == *asked_) {
            placeContent(confirmed_.topLeft());
            settled();
        }
    }
    return QWidget::eventFilter(watched, event);
}

bool ShelfPanel::event(QEvent* event) {
    // The first frame is shaped before it is first drawn.
    if (event->type() == QEvent::Show)
        Q_EMIT frameShown();
    // A view that draws through OpenGL (a web view) joining the shown panel makes Qt
    // re-create its native window: the new X window has none of the states yet.
    if (event->type() == QEvent::WinIdChange && windowHandle() != nullptr) {
        ewmh::makePanelWindow(windowHandle());
        if (isVisible()) {
            windowHandle()->setFlags(windowFlags());
            windowHandle()->setGeometry(windowFrame());
        }
    }
    return QWidget::event(event);
}

bool ShelfPanel::nativeEvent(const QByteArray& eventType, void* message, qintptr* result) {
    if (eventType == "xcb_generic_event_t") {
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY) {
            const auto* change = static_cast<const xcb_property_notify_event_t*>(message);
            if (change->atom == x11::atom(QByteArrayLiteral("WM_STATE")) && windowHandle() != nullptr &&
                change->window == static_cast<xcb_window_t>(windowHandle()->winId()))
                Q_EMIT windowManagerStateChanged();
        }
    }
    return QWidget::nativeEvent(eventType, message, result);
}

void ShelfPanel::closeEvent(QCloseEvent* event) {
    // A close the window system delivers is the window manager's (Alt+F4, a task bar's or
    // a pager's Close). Accepted, it would hide the window and Qt would destroy its X
    // window: the display had no panel until the next open by key or menu. It is refused
    // and handed to the controller instead, whichever X window Qt made for the panel last.
    // Qt's own closing (its quit, close()) is not spontaneous and goes on as usual.
    if (event->spontaneous()) {
        event->ignore();
        // Told on the next turn: nothing of a panel changes inside the delivery of a close.
        QMetaObject::invokeMethod(
            this, [this] { Q_EMIT closeRequested(); }, Qt::QueuedConnection);
        return;
    }
    QWidget::closeEvent(event);
}

void ShelfPanel::setContentView(QWidget* view) {
    content_ = view;
    placeContent();
}

void ShelfPanel::setFrames(const QRect& shown, const QRect& bounds) {
    shown_ = shown == bounds ? std::nullopt : std::optional<QRect>(shown);
    const QRect before = requested_;
    requested_ = bounds;
    const bool managed = isVisible() && !testAttribute(Qt::WA_DontShowOnScreen);
    // Qt's geometry is the window manager's last report read, and a report of an earlier
    // request read after a later one was made (a busy machine: an open, a close and an
    // open again) says the window has the frame it is leaving. Qt sends nothing for a
    // frame equal to that, and the window would end at the later request's frame: an
    // open panel cut to the closed size. The request goes out all the same, and only the
    // window manager's report of it counts as done.
    const bool onItsWay = managed && geometry() == bounds && before.isValid() && before != bounds;
    if (geometry() != bounds || onItsWay) {
        // A managed window is moved and sized by the window manager, some time after
        // the request. Qt lays the widgets out for the new geometry at once, and what
        // it drew and shaped for it would land in the window still at the old one: a
        // panel drawn off its place, or the old picture beside the new. So nothing is
        // drawn for the new geometry until the window manager has done it.
        if (managed) {
            if (!asked_)
                setUpdatesEnabled(false);
            asked_ = bounds;
            settleLimit_->start();
        }
        if (onItsWay) {
            // The reports still to come are of the frame the window is on its way to.
            confirmed_ = before;
            x11::requestFrame(windowHandle(), bounds);
        } else {
            setGeometry(bounds);
        }
        if (asked_ && confirmed_ == bounds)
            settled();
    }
    placeContent();
    if (!asked_ && isVisible())
        showFrame();
}

void ShelfPanel::showFrame() {
    // The frames of an animation go out whole, as other large changes do, and at once,
    // followed by the shape that belongs to them.
    Q_EMIT frameAboutToShow();
    repaint();
    Q_EMIT frameShown();
}

void ShelfPanel::settled() {
    settleLimit_->stop();
    if (!asked_)
        return;
    asked_.reset();
    setUpdatesEnabled(true);
    if (isVisible())
        showFrame();
    Q_EMIT windowSettled();
}

QRect ShelfPanel::shownFrame() const {
    return shown_.value_or(geometry());
}

void ShelfPanel::placeContent() {
    placeContent(geometry().topLeft());
}

void ShelfPanel::placeContent(const QPoint& windowAt) {
    // Sized for the frame last asked for, not for Qt's geometry of the window: on a busy
    // machine the window manager answers late, and the window passes through the sizes
    // of earlier requests (the open size, after a close has begun). Content laid out for
    // those would be drawn there, in the wrong state, as a frame of its own. It is placed
    // where the window is now, so that it stands at its place on the screen.
    if (content_ != nullptr)
        content_->setGeometry(shown_.value_or(windowFrame()).translated(-windowAt));
}

void ShelfPanel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    followWindow(*event);
}

void ShelfPanel::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    followWindow(*event);
}

void ShelfPanel::followWindow(const QEvent& event) {
    const QRect before = content_ != nullptr ? content_->geometry() : QRect();
    placeContent();
    // The window system moved or sized the window after the panel had settled (a
    // request's room confirmed late, after the next one was already there): the content
    // moved within the window, and its picture and shape go with it, or the shape would
    // stay where the content was and leave the panel invisible and deaf to the pointer.
    if (event.spontaneous() && !asked_ && isVisible() && content_ != nullptr &&
        content_->geometry() != before)
        showFrame();
}

void ShelfPanel::setWindowFlag(Qt::WindowType flag, bool on) {
    const Qt::WindowFlags before = windowFlags();
    const Qt::WindowFlags after = on ? (before | flag) : (before & ~Qt::WindowFlags(flag));
    if (after == before)
        return;
    // QWidget::setWindowFlags would hide and re-create the window; the flags are
    // changed on the live window instead, and the widget is told what they are now.
    overrideWindowFlags(after);
    if (QWindow* window = windowHandle())
        window->setFlags(after);
}

void ShelfPanel::setAcceptsFocus(bool accepts) {
    setWindowFlag(Qt::WindowDoesNotAcceptFocus, !accepts);
}

bool ShelfPanel::acceptsFocus() const {
    return !windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus);
}

void ShelfPanel::takeKeyboard() {
    // The panel's controller owns the focus hand-back, so it does the taking.
    Q_EMIT keyboardRequested();
}

void ShelfPanel::setStaysOnTop(bool onTop) {
    setWindowFlag(Qt::WindowStaysOnTopHint, onTop);
}

bool ShelfPanel::staysOnTop() const {
    return windowFlags().testFlag(Qt::WindowStaysOnTopHint);
}

ShelfHostingView::ShelfHostingView(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_NoSystemBackground);
    setMouseTracking(true);
}

void ShelfHostingView::setRootView(QWidget* root) {
    if (root_ == root)
        return;
    delete root_;
    // The shape of the window was the old view's.
    if (root_ != nullptr && window() != this && window()->windowHandle() != nullptr &&
        !window()->windowHandle()->mask().isEmpty())
        window()->windowHandle()->setMask(QRegion());
    root_ = root;
    if (root_ != nullptr) {
        root_->setParent(this);
        root_->setGeometry(rect());
        root_->show();
    }
}

double ShelfHostingView::scrollDelta(const QWheelEvent& event) {
    if (!event.pixelDelta().isNull())
        return event.pixelDelta().y();
    // angleDelta is in eighths of a degree; one notch is 15 degrees.
    return event.angleDelta().y() / 8.0;
}

void ShelfHostingView::resizeEvent(QResizeEvent* event) {
    if (root_ != nullptr)
        root_->setGeometry(QRect(QPoint(0, 0), event->size()));
}

} // namespace kyrozand
