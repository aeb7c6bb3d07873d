#include "Support/WindowPlacement.h"

#include "Support/X11.h"

#include <QCursor>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QScrollArea>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

namespace kyrozand::WindowPlacement {

namespace {

// The frame the window manager drew around the last window we placed: the best guess
// for the next one until that one is framed itself.
QMargins& knownFrame() {
    static QMargins frame;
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

void fitOnceFramed(QWidget* window, QSize wanted, QScreen* screen) {
    auto* timer = new QTimer(window);
    timer->setInterval(40);
    auto ticks = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, window,
                     [timer, ticks, wanted, window, screen = QPointer<QScreen>(screen)] {
                         QWindow* handle = window->windowHandle();
                         const QMargins frame = handle != nullptr ? handle->frameMargins() : QMargins();
                         // The frame comes a moment after the window is mapped; a window
                         // manager that draws none leaves it empty for good.
                         if (frame.isNull() && ++*ticks < 25)
                             return;
                         timer->stop();
                         timer->deleteLater();
                         if (!frame.isNull())
                             knownFrame() = frame;
                         if (!screen || !window->isVisible())
                             return;
                         const QRect available = screen->availableGeometry();
                         if (available.contains(window->frameGeometry()))
                             return;
                         window->setGeometry(fitted(wanted, smallest(window), frame, available));
                     });
    timer->start();
}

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
    if (screen != nullptr) {
        // On another X screen the window must be made there; moving it later cannot
        // cross between X screens.
        if (window->screen() != screen) {
            window->winId();
            if (QWindow* handle = window->windowHandle())
                handle->setScreen(screen);
        }
        window->setGeometry(fitted(wanted.isValid() ? wanted : window->sizeHint(), smallest(window),
                                   knownFrame(), screen->availableGeometry()));
    }
    window->show();
    if (screen != nullptr)
        fitOnceFramed(window, wanted.isValid() ? wanted : window->size(), screen);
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
