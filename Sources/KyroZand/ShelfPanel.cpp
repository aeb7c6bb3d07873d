#include "ShelfPanel.h"

#include "Support/Ewmh.h"
#include "Support/ProgramIdentity.h"

#include <QApplication>
#include <QPointer>
#include <QResizeEvent>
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
        if ((type != QEvent::Show && type != QEvent::Hide && type != QEvent::Resize && type != QEvent::Move) ||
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
    repaintWholeOnLargeChanges();
}

bool ShelfPanel::event(QEvent* event) {
    // A view that draws through OpenGL (a web view) joining the shown panel makes Qt
    // re-create its native window: the new X window has none of the states yet.
    if (event->type() == QEvent::WinIdChange && windowHandle() != nullptr) {
        ewmh::makePanelWindow(windowHandle());
        if (isVisible()) {
            windowHandle()->setFlags(windowFlags());
            windowHandle()->setGeometry(geometry());
        }
    }
    return QWidget::event(event);
}

void ShelfPanel::setContentView(QWidget* view) {
    content_ = view;
    placeContent();
}

void ShelfPanel::setFrames(const QRect& shown, const QRect& bounds) {
    const std::optional<QRect> before = shown_;
    shown_ = shown == bounds ? std::nullopt : std::optional<QRect>(shown);
    if (geometry() != bounds)
        setGeometry(bounds);
    placeContent();
    // The frames of an animation go out whole, as other large changes do.
    if (shown_ != before && isVisible())
        update();
}

QRect ShelfPanel::shownFrame() const {
    return shown_.value_or(geometry());
}

void ShelfPanel::placeContent() {
    if (content_ != nullptr)
        content_->setGeometry(shown_ ? shown_->translated(-geometry().topLeft()) : rect());
}

void ShelfPanel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeContent();
}

void ShelfPanel::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    placeContent();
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
