/*
 * Follows the widget through reparenting: a ParentChange on it or on a filtered ancestor leads to
 * moved(), which rebuilds the ancestor list, compares the top-level window with the last one noted
 * and queues a callback if it differs.
 */
#include "Features/Notes/NotesWindowAccessor.h"

#include <QEvent>
#include <QMetaObject>

namespace kyrozand {

NotesWindowAccessor::NotesWindowAccessor(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedSize(0, 0);
    setFocusPolicy(Qt::NoFocus);
    // The base constructor attaches the parent before this class's event() override is in force,
    // so the first window is looked up here; queued delivery leaves the creator time to set the
    // callback.
    if (parent != nullptr)
        moved();
}

QWidget* NotesWindowAccessor::hostWindow() const {
    // A view without a parent is a window of its own: it has left every window.
    QWidget* top = window();
    return top == this ? nullptr : top;
}

bool NotesWindowAccessor::event(QEvent* event) {
    if (event->type() == QEvent::ParentChange)
        moved();
    return QWidget::event(event);
}

bool NotesWindowAccessor::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::ParentChange && ancestors_.contains(qobject_cast<QWidget*>(watched)))
        moved();
    return QWidget::eventFilter(watched, event);
}

void NotesWindowAccessor::watchAncestors() {
    for (const QPointer<QWidget>& ancestor : std::as_const(ancestors_))
        if (ancestor)
            ancestor->removeEventFilter(this);
    ancestors_.clear();
    for (QWidget* ancestor = parentWidget(); ancestor != nullptr; ancestor = ancestor->parentWidget()) {
        ancestor->installEventFilter(this);
        ancestors_.append(ancestor);
    }
}

void NotesWindowAccessor::moved() {
    watchAncestors();
    QWidget* window = hostWindow();
    // Kept apart from the pointer because lastWindow_ turns null when its window is destroyed:
    // leaving would then compare null with null and go unreported.
    const bool hasWindow = window != nullptr;
    // A move inside the same window is no report.
    if (hasWindow == hadWindow_ && window == lastWindow_.data())
        return;
    hadWindow_ = hasWindow;
    lastWindow_ = window;
    QPointer<NotesWindowAccessor> self(this);
    // A window destroyed before delivery arrives as null.
    QPointer<QWidget> reported(window);
    QMetaObject::invokeMethod(
        this,
        [self, reported] {
            if (self && self->onResolve_)
                self->onResolve_(reported.data());
        },
        Qt::QueuedConnection);
}

} // namespace kyrozand
