#include "Support/KeyboardFocus.h"

#include "Support/ZandStyle.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QEvent>
#include <QFocusFrame>
#include <QKeyEvent>
#include <QPointer>
#include <QScrollArea>
#include <QSet>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace kyrozand::KeyboardFocus {

namespace {

// Siblings that overlap by at least half the height of the smaller one share a row.
bool sameRow(const QRect& a, const QRect& b) {
    const int smaller = std::min(a.height(), b.height());
    const int overlap = std::min(a.bottom(), b.bottom()) - std::max(a.top(), b.top()) + 1;
    return smaller > 0 && overlap * 2 >= smaller;
}

bool seenBefore(const QWidget* a, const QWidget* b) {
    const QRect ra = a->geometry();
    const QRect rb = b->geometry();
    if (sameRow(ra, rb))
        return ra.center().x() < rb.center().x();
    return ra.center().y() < rb.center().y();
}

bool isTabStop(const QWidget* widget) {
    return (widget->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && widget->focusProxy() == nullptr;
}

void collect(QWidget* parent, QList<QWidget*>& order) {
    QList<QWidget*> children;
    for (QObject* object : parent->children()) {
        auto* child = qobject_cast<QWidget*>(object);
        if (child == nullptr || child->isWindow() || qobject_cast<QFocusFrame*>(child) != nullptr)
            continue;
        // A stable insertion by place: the rule is not a strict order for every odd layout,
        // and a stable walk never loses or repeats a widget whatever it answers.
        qsizetype at = children.size();
        while (at > 0 && seenBefore(child, children[at - 1]))
            --at;
        children.insert(at, child);
    }
    for (QWidget* child : children) {
        if (isTabStop(child))
            order.append(child);
        collect(child, order);
    }
}

// Whether the ring goes around this control. The web engine's pages draw focus of their own.
bool wantsRing(const QWidget* widget) {
    return widget != nullptr && !widget->isWindow() && widget->focusPolicy() != Qt::NoFocus &&
           !widget->inherits("QtWebEngineCore::RenderWidgetHostViewQtDelegateWidget") &&
           !widget->property(ZandStyle::ownFocusRingProperty).toBool();
}

class Keeper final : public QObject {
public:
    explicit Keeper(QObject* parent) : QObject(parent) {
        connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
            follow(now);
            if (now == nullptr)
                holdInWindowLater();
        });
        connect(qApp, &QGuiApplication::focusWindowChanged, this, &Keeper::holdInWindowLater);
        qApp->installEventFilter(this);
        follow(QApplication::focusWidget());
    }

    QWidget* target() const { return frame_ != nullptr && frame_->isVisible() ? frame_->widget() : nullptr; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::WindowActivate) {
            // A window that takes the keyboard without a focused control gives it to the
            // first one in its chain, right after this event: the first one seen.
            auto* window = qobject_cast<QWidget*>(watched);
            if (window != nullptr && window->isWindow() && window->focusWidget() == nullptr)
                applyVisualOrder(window);
        }
        if (event->type() == QEvent::KeyPress) {
            const auto* key = static_cast<QKeyEvent*>(event);
            const bool tab = key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab;
            auto* widget = qobject_cast<QWidget*>(watched);
            // Before the focused control sees Tab (and, unless it keeps the key for
            // itself, moves the focus along the chain), the chain is put in visual order.
            if (tab && widget != nullptr && !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier)))
                applyVisualOrder(widget->window());
        }
        return QObject::eventFilter(watched, event);
    }

private:
    // A window that has the keyboard and no focused control in it (an editor let go of it
    // with Escape, a preview with no control of its own) still takes the keys: the window
    // itself holds the focus then, so assistive technologies find one focused node, the
    // one the keys go to. Asked on the next turn: the focus is not moved inside the move
    // that let go of it, and a window being activated gives its first control the focus
    // first.
    void holdInWindowLater() {
        QTimer::singleShot(0, this, [] {
            QWidget* window = QApplication::activeWindow();
            if (window == nullptr || !window->isVisible() || QApplication::focusWidget() != nullptr ||
                QApplication::activePopupWidget() != nullptr || QApplication::closingDown())
                return;
            window->setFocus(Qt::OtherFocusReason);
        });
    }

    void follow(QWidget* now) {
        // The page under a control that takes the keyboard scrolls it into view.
        for (QWidget* p = now != nullptr ? now->parentWidget() : nullptr; p != nullptr && !p->isWindow();
             p = p->parentWidget()) {
            if (auto* page = qobject_cast<QScrollArea*>(p);
                page != nullptr && page->widget() != nullptr && page->widget()->isAncestorOf(now)) {
                page->ensureWidgetVisible(now, 8, 8);
                break;
            }
        }
        if (!wantsRing(now)) {
            if (frame_ != nullptr)
                frame_->setWidget(nullptr);
            return;
        }
        if (now->property(ZandStyle::focusRingAroundParentProperty).toBool() &&
            now->parentWidget() != nullptr && !now->parentWidget()->isWindow())
            now = now->parentWidget();
        if (frame_ == nullptr) {
            frame_ = new QFocusFrame(now);
            // Drops go to the control under the ring, never to the ring.
            frame_->setAttribute(Qt::WA_AcceptDrops, false);
        }
        frame_->setWidget(now);
    }

    QPointer<QFocusFrame> frame_;
};

QPointer<Keeper>& keeper() {
    static QPointer<Keeper> instance;
    return instance;
}

} // namespace

void install() {
    if (keeper() == nullptr && qApp != nullptr)
        keeper() = new Keeper(qApp);
}

QList<QWidget*> visualOrder(QWidget* window) {
    QList<QWidget*> order;
    if (window != nullptr)
        collect(window, order);
    return order;
}

void applyVisualOrder(QWidget* window) {
    if (window == nullptr)
        return;
    const QList<QWidget*> order = visualOrder(window);
    if (order.isEmpty())
        return;
    // Left alone when the chain already runs in this order.
    const QSet<QWidget*> members(order.cbegin(), order.cend());
    QList<QWidget*> current;
    int steps = 0;
    for (QWidget* w = window->nextInFocusChain();
         w != nullptr && w != window && current.size() < order.size() && ++steps < 100000;
         w = w->nextInFocusChain()) {
        if (members.contains(w))
            current.append(w);
    }
    if (current == order)
        return;
    QWidget::setTabOrder(window, order.front());
    for (qsizetype i = 1; i < order.size(); ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);
}

QWidget* ringTarget() {
    return keeper() != nullptr ? keeper()->target() : nullptr;
}

void followSelection(QAbstractItemView& view, const QModelIndex& selected) {
    const QModelIndex current = view.hasFocus() ? selected : QModelIndex();
    if (current == view.currentIndex() || view.selectionModel() == nullptr)
        return;
    if (current.isValid())
        view.selectionModel()->setCurrentIndex(current, QItemSelectionModel::NoUpdate);
    else
        view.selectionModel()->clearCurrentIndex();
}

} // namespace kyrozand::KeyboardFocus
