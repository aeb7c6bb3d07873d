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
    if (type == QEvent::Show)
        shown(widget);
    else
        closed(widget);
    return false;
}

void PopupTracker::shown(QWidget* popup) {
    if (open_.contains(popup))
        return;
    Open entry;
    entry.menu = qobject_cast<QMenu*>(popup) != nullptr;
    // A popup destroyed while shown may never send its Hide; its end closes it then.
    // Only the address is kept: nothing reads the object once it is going.
    entry.end = connect(popup, &QObject::destroyed, this, [this, popup] { closed(popup); });
    open_.insert(popup, entry);
    if (entry.menu) {
        if (++openMenus_ == 1)
            emitLater(&PopupTracker::menuTrackingBegan);
    } else {
        ++openPopovers_;
        emitLater(&PopupTracker::popoverShown);
    }
}

void PopupTracker::closed(QWidget* popup) {
    const auto found = open_.constFind(popup);
    if (found == open_.constEnd())
        return;
    const Open entry = *found;
    open_.erase(found);
    disconnect(entry.end);
    if (entry.menu) {
        if (--openMenus_ == 0)
            emitLater(&PopupTracker::menuTrackingEnded);
    } else {
        --openPopovers_;
        emitLater(&PopupTracker::popoverClosed);
    }
}

void PopupTracker::emitLater(void (PopupTracker::*signal)()) {
    QMetaObject::invokeMethod(this, signal, Qt::QueuedConnection);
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
