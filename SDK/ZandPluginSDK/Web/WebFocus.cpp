#include "WebFocus.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QChildEvent>
#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <vector>

namespace kyrozand::web {

namespace {

constexpr char describedProperty[] = "kyrozand.web.focusDescribed";
constexpr char endedProperty[] = "kyrozand.web.rendererEnded";

// Whether `object` is one the engine makes to describe a node of a page by.
bool describesANode(const QObject* object) {
    return !object->isWidgetType() && object->metaObject() == &QObject::staticMetaObject;
}

// The root of the page's tree. The engine describes each node of a page with a plain
// object of its own, the root's made under the view it names as its parent; Qt's own
// description of the view reaches the root through the engine's private parts, which
// a program cannot. The newest such root that names this view is the page's: one of a
// page that went stays a child of the view, without a description.
QAccessibleInterface* pageRoot(const QWebEngineView* view) {
    // A page whose renderer ended has no tree: the engine keeps describing the nodes it
    // had, and a question to one of them then ended the program. Those are passed over
    // once a new renderer draws the page too.
    if (view->page() == nullptr || view->page()->renderProcessPid() == 0)
        return nullptr;
    const QAccessibleInterface* described =
        QAccessible::queryAccessibleInterface(const_cast<QWebEngineView*>(view));
    const QObjectList& children = view->children();
    for (auto it = children.crbegin(); it != children.crend(); ++it) {
        QObject* child = *it;
        if (!describesANode(child) || child->property(endedProperty).toBool())
            continue;
        QAccessibleInterface* node = QAccessible::queryAccessibleInterface(child);
        if (node != nullptr && node->isValid() && node->role() == QAccessible::WebDocument &&
            node->parent() == described)
            return node;
    }
    return nullptr;
}

// The node of the page the engine says has the focus. The engine names one whenever the
// page has its tree: the focused control, else the page itself.
QAccessibleInterface* focusedNode(QAccessibleInterface* root) {
    std::vector<QAccessibleInterface*> pending;
    if (root != nullptr)
        pending.push_back(root);
    while (!pending.empty()) {
        QAccessibleInterface* node = pending.back();
        pending.pop_back();
        if (node == nullptr || !node->isValid())
            continue;
        if (node->state().focused)
            return node;
        for (int i = node->childCount() - 1; i >= 0; --i)
            pending.push_back(node->child(i));
    }
    return nullptr;
}

QWebEngineView* describedView(QWidget* widget) {
    auto* view = qobject_cast<QWebEngineView*>(widget);
    return view != nullptr && view->property(describedProperty).toBool() ? view : nullptr;
}

// The view described here that `object` holds the keyboard for: the view itself, or the
// engine's widget inside it, which has no class of its own and is known as the view's
// focus proxy.
QWebEngineView* heldView(QObject* object) {
    if (object == nullptr || !object->isWidgetType())
        return nullptr;
    auto* widget = static_cast<QWidget*>(object);
    if (QWebEngineView* view = describedView(widget))
        return view;
    QWebEngineView* view = describedView(widget->parentWidget());
    return view != nullptr && view->focusProxy() == widget ? view : nullptr;
}

// The page's focused node, when the page has its tree.
QAccessibleInterface* pageFocus(QWebEngineView* view) {
    return view != nullptr ? focusedNode(pageRoot(view)) : nullptr;
}

// The view, or the widget inside it that takes the keyboard for the page: focused while
// the keyboard is in the page and the page names no node of its own as focused; the
// page's tree as its one child, as Qt's own descriptions of both have it.
class PageKeyboardHolder final : public QAccessibleWidget {
public:
    PageKeyboardHolder(QWidget* widget, QWebEngineView* view)
        : QAccessibleWidget(widget, QAccessible::Client), view_(view) {}

    bool isValid() const override { return QAccessibleWidget::isValid() && !view_.isNull(); }

    QString text(QAccessible::Text t) const override {
        const QString own = QAccessibleWidget::text(t);
        // The engine's widget is told of when it takes the keyboard: it is the page's view
        // to a reader, named as the view is.
        if (t == QAccessible::Name && own.isEmpty() && view_ && widget() != view_.data())
            return view_->accessibleName();
        return own;
    }

    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        if (s.focused && pageFocus(view_) != nullptr)
            s.focused = false;
        return s;
    }

    QAccessibleInterface* focusChild() const override {
        if (QAccessibleInterface* node = pageFocus(view_))
            return node;
        return const_cast<PageKeyboardHolder*>(this);
    }

    int childCount() const override { return root() != nullptr ? 1 : 0; }
    QAccessibleInterface* child(int index) const override { return index == 0 ? root() : nullptr; }
    int indexOfChild(const QAccessibleInterface* child) const override {
        return child != nullptr && child == root() ? 0 : -1;
    }

private:
    QAccessibleInterface* root() const { return view_ ? pageRoot(view_) : nullptr; }

    QPointer<QWebEngineView> view_;
};

QAccessibleInterface* factory(const QString& className, QObject* object) {
    // Asked for the object's own class first, before the classes it derives from.
    if (object == nullptr || !object->isWidgetType() ||
        className != QLatin1String(object->metaObject()->className()))
        return nullptr;
    if (QWebEngineView* view = heldView(object))
        return new PageKeyboardHolder(static_cast<QWidget*>(object), view);
    return nullptr;
}

// Qt registers its own description of the engine's widget as it puts the widget into
// the view, and no factory is asked again while a description stands: that one, and any
// of the view's made before, are let go of, and the next question gets ours. (Which one
// stands is not asked of its class: the engine's page nodes, asked the same way in the
// teller below, are built without type information.)
void claim(QWebEngineView* view) {
    for (QWidget* widget : {static_cast<QWidget*>(view), view->focusProxy()}) {
        if (widget == nullptr)
            continue;
        if (QAccessibleInterface* described = QAccessible::queryAccessibleInterface(widget))
            QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(described));
    }
}

// The engine makes its widget anew when a renderer ended: it is claimed once the view
// has it, on the next turn, as Qt registers its description after putting it in. Other
// widgets the view is given (a list a page opens) leave the descriptions standing, so
// a reader keeps the view it found.
class WidgetWatch final : public QObject {
public:
    explicit WidgetWatch(QWebEngineView* view) : QObject(view), view_(view) {
        view->installEventFilter(this);
    }

    void claimNow() {
        claimed_ = view_->focusProxy();
        claim(view_);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == view_ && event->type() == QEvent::ChildAdded &&
            static_cast<QChildEvent*>(event)->child()->isWidgetType())
            QMetaObject::invokeMethod(
                this,
                [this] {
                    if (view_ && view_->focusProxy() != claimed_)
                        claimNow();
                },
                Qt::QueuedConnection);
        return false;
    }

private:
    QPointer<QWebEngineView> view_;
    QPointer<QWidget> claimed_;
};

// Whether `node` is a node of a page in a view described here. Known by where it is, not
// by its class: the engine's nodes are built without type information to ask.
bool inDescribedPage(const QAccessibleInterface* node) {
    // A page's tree is shallow; the bound only stops a loop no tree has.
    for (int depth = 0; node != nullptr && depth < 512; ++depth) {
        if (QObject* object = node->object(); object != nullptr && object->isWidgetType())
            return heldView(object) != nullptr;
        node = node->parent();
    }
    return false;
}

QAccessible::UpdateHandler& previousHandler() {
    static QAccessible::UpdateHandler handler = nullptr;
    return handler;
}

void tellFocus(QAccessibleEvent* event);

void passOn(QAccessibleEvent* event) {
    if (previousHandler() != nullptr) {
        previousHandler()(event);
        return;
    }
    // Qt hands an event to the platform's bridge only while no handler is installed.
    QAccessible::installUpdateHandler(nullptr);
    QAccessible::updateAccessibility(event);
    QAccessible::installUpdateHandler(tellFocus);
}

// A reader follows the focus events it is told, and is told only of the node that has
// the keyboard. Qt tells of the engine's widget as it takes the keyboard for the page:
// the page's focused node is told instead (its control, else the page). The engine
// passes on the page's own word that the page itself took the focus, which comes after
// the word of the control that took it on the way in: a node that no longer has the
// focus is not told of.
void tellFocus(QAccessibleEvent* event) {
    if (event->type() == QAccessible::Focus) {
        QAccessibleInterface* told = event->accessibleInterface();
        if (QWebEngineView* view = told != nullptr ? heldView(told->object()) : nullptr) {
            if (QAccessibleInterface* node = pageFocus(view)) {
                QAccessibleEvent instead(node, QAccessible::Focus);
                // A node with an object is found by it; the number beside it is no child's.
                if (instead.object() != nullptr)
                    instead.setChild(-1);
                passOn(&instead);
                return;
            }
        } else if (told != nullptr && told->isValid() && !told->state().focused && inDescribedPage(told)) {
            return;
        }
    }
    passOn(event);
}

// Once in the program, whichever web module comes first: each has its own copy.
void installFocusTeller() {
    constexpr char installedProperty[] = "kyrozand.web.focusTeller";
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr || app->property(installedProperty).toBool())
        return;
    app->setProperty(installedProperty, true);
    previousHandler() = QAccessible::installUpdateHandler(tellFocus);
}

} // namespace

void describeFocus(QWebEngineView& view) {
    if (view.property(describedProperty).toBool())
        return;
    view.setProperty(describedProperty, true);
    // After the engine's own factory, which the first view installs, so ours is asked first.
    QAccessible::installFactory(factory);
    installFocusTeller();
    auto* watch = new WidgetWatch(&view);
    if (QWebEnginePage* page = view.page())
        QObject::connect(page, &QWebEnginePage::renderProcessTerminated, watch, [watched = QPointer(&view)] {
            if (watched)
                for (QObject* child : watched->children())
                    if (describesANode(child))
                        child->setProperty(endedProperty, true);
        });
    watch->claimNow();
}

} // namespace kyrozand::web
