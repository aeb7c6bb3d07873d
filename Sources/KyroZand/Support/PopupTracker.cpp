#include "Support/PopupTracker.h"

#include <QApplication>
#include <QEvent>
#include <QMenu>
#include <QWidget>

namespace kyrozand {

PopupTracker& PopupTracker::shared() {
    static auto* tracker = new PopupTracker;
    return *tracker;
}

PopupTracker::PopupTracker() : QObject(QCoreApplication::instance()) {
    if (auto* app = QCoreApplication::instance())
        app->installEventFilter(this);
}

bool PopupTracker::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if ((type != QEvent::Show && type != QEvent::Hide) || !watched->isWidgetType())
        return false;
    auto* widget = static_cast<QWidget*>(watched);
    // Spontaneous show and hide events come from the window system for the same
    // change; only Qt's own ones count, once each.
    if (widget->windowType() != Qt::Popup || !widget->isWindow() || event->spontaneous())
        return false;
    const bool shown = type == QEvent::Show;
    if (qobject_cast<QMenu*>(widget) != nullptr) {
        const int before = openMenus_;
        openMenus_ = shown ? openMenus_ + 1 : std::max(openMenus_ - 1, 0);
        if (before == 0 && openMenus_ > 0)
            Q_EMIT menuTrackingBegan();
        else if (before > 0 && openMenus_ == 0)
            Q_EMIT menuTrackingEnded();
    } else if (shown) {
        ++openPopovers_;
        Q_EMIT popoverShown();
    } else {
        openPopovers_ = std::max(openPopovers_ - 1, 0);
        Q_EMIT popoverClosed();
    }
    return false;
}

void PopupTracker::beginDrag(QWidget* source) {
    dragWindow_ = source != nullptr ? source->window() : nullptr;
    dragging_ = true;
    Q_EMIT dragBegan();
}

void PopupTracker::endDrag() {
    if (!dragging_)
        return;
    dragging_ = false;
    dragWindow_ = nullptr;
    Q_EMIT dragEnded();
}

} // namespace kyrozand
