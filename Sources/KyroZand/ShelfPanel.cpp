#include "ShelfPanel.h"

#include "Support/Ewmh.h"
#include "Support/ProgramIdentity.h"

#include <QResizeEvent>
#include <QWheelEvent>
#include <QWindow>

namespace kyrozand {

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
