#include "WebFocus.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QChildEvent>
#include <QEvent>
#include <QHash>
#include <QSet>
#include <QPointer>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <algorithm>
#include <utility>
#include <vector>

namespace kyrozand::web {

namespace {

// Whether `object` is one the engine makes to describe a node of a page by.
bool describesANode(const QObject* object) {
    return !object->isWidgetType() && object->metaObject() == &QObject::staticMetaObject;
}

// A node of a page as the engine describes it, known by its object: the engine's nodes
// are built without type information to ask.
bool isEngineNode(const QAccessibleInterface* node) {
    const QObject* object = node != nullptr ? node->object() : nullptr;
    return object != nullptr && describesANode(object);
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
    constexpr char endedProperty[] = "kyrozand.web.rendererEnded";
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
// page has its tree: the focused control, else the page itself. It names it whether or
// not the view has the keyboard.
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

class PageTree;

// The views described in this copy of the code (each web module has its own), with the
// tree of each: another copy's views are left to that copy.
QHash<const QWebEngineView*, PageTree*>& pageTrees() {
    static QHash<const QWebEngineView*, PageTree*> trees;
    return trees;
}

PageTree* treeOf(const QWidget* widget) {
    auto* view = qobject_cast<const QWebEngineView*>(widget);
    return view != nullptr ? pageTrees().value(view) : nullptr;
}

// The tree of the view described here that `object` holds the keyboard for: the view
// itself, or the engine's widget inside it, which has no class of its own and is known as
// the view's focus proxy.
PageTree* heldTree(QObject* object);

// One node of a page as a reader is told of it. The engine says a node of its page has the
// focus also while the keyboard is on another control of the window, which left a reader
// two focused nodes: each node of the page is described through one of these, which say
// what the engine's node says, its focus only while the view has the keyboard, and give
// the page's other nodes as such descriptions too. It has no object of its own: it is
// found by its number, never in the engine's place.
class PageNode final : public QAccessibleInterface,
                       public QAccessibleActionInterface,
                       public QAccessibleTextInterface,
                       public QAccessibleValueInterface,
                       public QAccessibleTableInterface,
                       public QAccessibleTableCellInterface {
public:
    PageNode(PageTree* tree, QAccessibleInterface* node);
    ~PageNode() override;

    // The engine's node while it stands; a node the engine let go of, or one of a page
    // whose renderer ended, is not asked anything again.
    QAccessibleInterface* node() const;

    bool isValid() const override {
        QAccessibleInterface* n = node();
        return n != nullptr && n->isValid();
    }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override;
    QList<QPair<QAccessibleInterface*, QAccessible::Relation>>
    relations(QAccessible::Relation match) const override;
    QAccessibleInterface* focusChild() const override;
    QAccessibleInterface* childAt(int x, int y) const override;
    QAccessibleInterface* parent() const override;
    QAccessibleInterface* child(int index) const override;
    int childCount() const override { return node() != nullptr ? node_->childCount() : 0; }
    int indexOfChild(const QAccessibleInterface* child) const override;
    QString text(QAccessible::Text t) const override { return node() != nullptr ? node_->text(t) : QString(); }
    void setText(QAccessible::Text t, const QString& text) override {
        if (node() != nullptr)
            node_->setText(t, text);
    }
    QRect rect() const override { return node() != nullptr ? node_->rect() : QRect(); }
    QAccessible::Role role() const override { return node() != nullptr ? node_->role() : QAccessible::NoRole; }
    QAccessible::State state() const override;
    QColor foregroundColor() const override { return node() != nullptr ? node_->foregroundColor() : QColor(); }
    QColor backgroundColor() const override { return node() != nullptr ? node_->backgroundColor() : QColor(); }
    void* interface_cast(QAccessible::InterfaceType type) override;

    // Actions
    QStringList actionNames() const override { return action() ? action()->actionNames() : QStringList(); }
    QString localizedActionName(const QString& name) const override {
        return action() ? action()->localizedActionName(name) : QString();
    }
    QString localizedActionDescription(const QString& name) const override {
        return action() ? action()->localizedActionDescription(name) : QString();
    }
    void doAction(const QString& name) override {
        if (auto* a = action())
            a->doAction(name);
    }
    QStringList keyBindingsForAction(const QString& name) const override {
        return action() ? action()->keyBindingsForAction(name) : QStringList();
    }

    // Text
    void selection(int index, int* start, int* end) const override {
        *start = *end = 0;
        if (auto* t = textPart())
            t->selection(index, start, end);
    }
    int selectionCount() const override { return textPart() ? textPart()->selectionCount() : 0; }
    void addSelection(int start, int end) override {
        if (auto* t = textPart())
            t->addSelection(start, end);
    }
    void removeSelection(int index) override {
        if (auto* t = textPart())
            t->removeSelection(index);
    }
    void setSelection(int index, int start, int end) override {
        if (auto* t = textPart())
            t->setSelection(index, start, end);
    }
    int cursorPosition() const override { return textPart() ? textPart()->cursorPosition() : 0; }
    void setCursorPosition(int position) override {
        if (auto* t = textPart())
            t->setCursorPosition(position);
    }
    QString text(int start, int end) const override { return textPart() ? textPart()->text(start, end) : QString(); }
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType type, int* start, int* end) const override {
        *start = *end = -1;
        return textPart() ? textPart()->textBeforeOffset(offset, type, start, end) : QString();
    }
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType type, int* start, int* end) const override {
        *start = *end = -1;
        return textPart() ? textPart()->textAfterOffset(offset, type, start, end) : QString();
    }
    QString textAtOffset(int offset, QAccessible::TextBoundaryType type, int* start, int* end) const override {
        *start = *end = -1;
        return textPart() ? textPart()->textAtOffset(offset, type, start, end) : QString();
    }
    int characterCount() const override { return textPart() ? textPart()->characterCount() : 0; }
    QRect characterRect(int offset) const override { return textPart() ? textPart()->characterRect(offset) : QRect(); }
    int offsetAtPoint(const QPoint& point) const override { return textPart() ? textPart()->offsetAtPoint(point) : -1; }
    void scrollToSubstring(int start, int end) override {
        if (auto* t = textPart())
            t->scrollToSubstring(start, end);
    }
    QString attributes(int offset, int* start, int* end) const override {
        *start = *end = offset;
        return textPart() ? textPart()->attributes(offset, start, end) : QString();
    }

    // Value
    QVariant currentValue() const override { return value() ? value()->currentValue() : QVariant(); }
    void setCurrentValue(const QVariant& v) override {
        if (auto* p = value())
            p->setCurrentValue(v);
    }
    QVariant maximumValue() const override { return value() ? value()->maximumValue() : QVariant(); }
    QVariant minimumValue() const override { return value() ? value()->minimumValue() : QVariant(); }
    QVariant minimumStepSize() const override { return value() ? value()->minimumStepSize() : QVariant(); }

    // Table
    QAccessibleInterface* caption() const override;
    QAccessibleInterface* summary() const override;
    QAccessibleInterface* cellAt(int row, int column) const override;
    int selectedCellCount() const override { return table_() ? table_()->selectedCellCount() : 0; }
    QList<QAccessibleInterface*> selectedCells() const override;
    QString columnDescription(int column) const override {
        return table_() ? table_()->columnDescription(column) : QString();
    }
    QString rowDescription(int row) const override { return table_() ? table_()->rowDescription(row) : QString(); }
    int selectedColumnCount() const override { return table_() ? table_()->selectedColumnCount() : 0; }
    int selectedRowCount() const override { return table_() ? table_()->selectedRowCount() : 0; }
    int columnCount() const override { return table_() ? table_()->columnCount() : 0; }
    int rowCount() const override { return table_() ? table_()->rowCount() : 0; }
    QList<int> selectedColumns() const override { return table_() ? table_()->selectedColumns() : QList<int>(); }
    QList<int> selectedRows() const override { return table_() ? table_()->selectedRows() : QList<int>(); }
    bool isColumnSelected(int column) const override { return table_() && table_()->isColumnSelected(column); }
    bool isRowSelected(int row) const override { return table_() && table_()->isRowSelected(row); }
    bool selectRow(int row) override { return table_() && table_()->selectRow(row); }
    bool selectColumn(int column) override { return table_() && table_()->selectColumn(column); }
    bool unselectRow(int row) override { return table_() && table_()->unselectRow(row); }
    bool unselectColumn(int column) override { return table_() && table_()->unselectColumn(column); }
    void modelChange(QAccessibleTableModelChangeEvent*) override {}

    // Table cell
    bool isSelected() const override { return cell() && cell()->isSelected(); }
    QList<QAccessibleInterface*> columnHeaderCells() const override;
    QList<QAccessibleInterface*> rowHeaderCells() const override;
    int columnIndex() const override { return cell() ? cell()->columnIndex() : 0; }
    int rowIndex() const override { return cell() ? cell()->rowIndex() : 0; }
    int columnExtent() const override { return cell() ? cell()->columnExtent() : 1; }
    int rowExtent() const override { return cell() ? cell()->rowExtent() : 1; }
    QAccessibleInterface* table() const override;

private:
    template <typename Part>
    Part* part(QAccessible::InterfaceType type) const {
        QAccessibleInterface* n = node();
        return n != nullptr ? static_cast<Part*>(n->interface_cast(type)) : nullptr;
    }
    QAccessibleActionInterface* action() const {
        return part<QAccessibleActionInterface>(QAccessible::ActionInterface);
    }
    QAccessibleTextInterface* textPart() const { return part<QAccessibleTextInterface>(QAccessible::TextInterface); }
    QAccessibleValueInterface* value() const { return part<QAccessibleValueInterface>(QAccessible::ValueInterface); }
    QAccessibleTableInterface* table_() const {
        return part<QAccessibleTableInterface>(QAccessible::TableInterface);
    }
    QAccessibleTableCellInterface* cell() const {
        return part<QAccessibleTableCellInterface>(QAccessible::TableCellInterface);
    }
    QAccessibleInterface* ours(QAccessibleInterface* engineNode) const;
    QList<QAccessibleInterface*> ours(const QList<QAccessibleInterface*>& engineNodes) const;

    QPointer<PageTree> tree_;
    QAccessibleInterface* node_;
    QAccessible::Id nodeId_;
};

// The view's page as described here: the descriptions of its nodes, made as a reader
// reaches them and let go of with the engine's nodes, the page's renderer or the view.
// It also claims the view's own descriptions (see `claim`).
class PageTree final : public QObject {
public:
    explicit PageTree(QWebEngineView* view) : QObject(view), view_(view) {
        pageTrees().insert(view, this);
        view->installEventFilter(this);
    }

    ~PageTree() override {
        pageTrees().remove(view_key_);
        letGo();
    }

    QWebEngineView* view() const { return view_; }

    // The view has the keyboard, in its window while that window has it: a node of the
    // page may then say it has the focus. The view's focus proxy, the engine's widget,
    // is what holds it.
    bool viewHasKeyboard() const { return view_ && view_->hasFocus(); }

    // `node` as a reader is given it: a node of this page described here, anything else
    // as it is.
    QAccessibleInterface* ours(QAccessibleInterface* node) {
        if (!isEngineNode(node))
            return node;
        if (PageNode* described = byEngineNode_.value(node)) {
            if (described->node() == node)
                return described;
            // A node the engine made where one it let go of was.
            QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(described));
        }
        if (byEngineNode_.size() >= sweepAt_)
            sweep();
        auto* described = new PageNode(this, node);
        QAccessible::registerAccessibleInterface(described);
        byEngineNode_.insert(node, described);
        ourNodes_.insert(described);
        return described;
    }

    // The engine's node behind one described here, else none: the engine's own answers
    // take its nodes only.
    QAccessibleInterface* engineNode(const QAccessibleInterface* described) const;

    void forget(PageNode* described, const QAccessibleInterface* node) {
        ourNodes_.remove(described);
        if (byEngineNode_.value(node) == described)
            byEngineNode_.remove(node);
    }

    // Every description let go of: a reader's next question to one is answered as to a
    // node gone.
    void letGo() {
        const QList<PageNode*> described = byEngineNode_.values();
        for (PageNode* node : described)
            QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(node));
    }

    void claimNow();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The descriptions of nodes the engine let go of, once the tree has grown to twice
    // what it held at the last sweep.
    void sweep();

    QPointer<QWebEngineView> view_;
    const QWebEngineView* view_key_ = view_.data();
    QPointer<QWidget> claimed_;
    QHash<const QAccessibleInterface*, PageNode*> byEngineNode_;
    QSet<const QAccessibleInterface*> ourNodes_;
    qsizetype sweepAt_ = 256;
};

PageNode::PageNode(PageTree* tree, QAccessibleInterface* node)
    : tree_(tree), node_(node), nodeId_(QAccessible::uniqueId(node)) {}

PageNode::~PageNode() {
    if (tree_)
        tree_->forget(this, node_);
}

QAccessibleInterface* PageNode::node() const {
    if (!tree_ || QAccessible::accessibleInterface(nodeId_) != node_)
        return nullptr;
    return node_;
}

QAccessibleInterface* PageTree::engineNode(const QAccessibleInterface* described) const {
    return ourNodes_.contains(described) ? static_cast<const PageNode*>(described)->node() : nullptr;
}

void PageTree::sweep() {
    std::vector<PageNode*> gone;
    for (PageNode* described : std::as_const(byEngineNode_))
        if (described->node() == nullptr)
            gone.push_back(described);
    for (PageNode* described : gone)
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(described));
    sweepAt_ = std::max<qsizetype>(256, 2 * byEngineNode_.size());
}

QAccessibleInterface* PageNode::ours(QAccessibleInterface* engineNode) const {
    return engineNode != nullptr && tree_ ? tree_->ours(engineNode) : engineNode;
}

QList<QAccessibleInterface*> PageNode::ours(const QList<QAccessibleInterface*>& engineNodes) const {
    QList<QAccessibleInterface*> described;
    described.reserve(engineNodes.size());
    for (QAccessibleInterface* n : engineNodes)
        described.append(ours(n));
    return described;
}

QWindow* PageNode::window() const {
    return node() != nullptr ? node_->window() : nullptr;
}

QList<QPair<QAccessibleInterface*, QAccessible::Relation>> PageNode::relations(QAccessible::Relation match) const {
    QList<QPair<QAccessibleInterface*, QAccessible::Relation>> found;
    if (node() != nullptr)
        for (const auto& [other, relation] : node_->relations(match))
            found.append({ours(other), relation});
    return found;
}

QAccessibleInterface* PageNode::focusChild() const {
    if (node() == nullptr || !tree_->viewHasKeyboard())
        return nullptr;
    return ours(node_->focusChild());
}

QAccessibleInterface* PageNode::childAt(int x, int y) const {
    return node() != nullptr ? ours(node_->childAt(x, y)) : nullptr;
}

QAccessibleInterface* PageNode::parent() const {
    return node() != nullptr ? ours(node_->parent()) : nullptr;
}

QAccessibleInterface* PageNode::child(int index) const {
    return node() != nullptr ? ours(node_->child(index)) : nullptr;
}

int PageNode::indexOfChild(const QAccessibleInterface* child) const {
    // The engine takes any node it is given for one of its own.
    QAccessibleInterface* engineChild = node() != nullptr ? tree_->engineNode(child) : nullptr;
    return engineChild != nullptr && engineChild->parent() == node_ ? node_->indexOfChild(engineChild) : -1;
}

QAccessible::State PageNode::state() const {
    if (node() == nullptr) {
        QAccessible::State gone;
        gone.invalid = true;
        return gone;
    }
    QAccessible::State s = node_->state();
    if (s.focused && !tree_->viewHasKeyboard())
        s.focused = false;
    return s;
}

void* PageNode::interface_cast(QAccessible::InterfaceType type) {
    QAccessibleInterface* n = node();
    if (n == nullptr || n->interface_cast(type) == nullptr)
        return nullptr;
    switch (type) {
    case QAccessible::ActionInterface:
        return static_cast<QAccessibleActionInterface*>(this);
    case QAccessible::TextInterface:
        return static_cast<QAccessibleTextInterface*>(this);
    case QAccessible::ValueInterface:
        return static_cast<QAccessibleValueInterface*>(this);
    case QAccessible::TableInterface:
        return static_cast<QAccessibleTableInterface*>(this);
    case QAccessible::TableCellInterface:
        return static_cast<QAccessibleTableCellInterface*>(this);
    default:
        return nullptr;
    }
}

QAccessibleInterface* PageNode::caption() const { return table_() ? ours(table_()->caption()) : nullptr; }
QAccessibleInterface* PageNode::summary() const { return table_() ? ours(table_()->summary()) : nullptr; }
QAccessibleInterface* PageNode::cellAt(int row, int column) const {
    return table_() ? ours(table_()->cellAt(row, column)) : nullptr;
}
QList<QAccessibleInterface*> PageNode::selectedCells() const {
    return table_() ? ours(table_()->selectedCells()) : QList<QAccessibleInterface*>();
}
QList<QAccessibleInterface*> PageNode::columnHeaderCells() const {
    return cell() ? ours(cell()->columnHeaderCells()) : QList<QAccessibleInterface*>();
}
QList<QAccessibleInterface*> PageNode::rowHeaderCells() const {
    return cell() ? ours(cell()->rowHeaderCells()) : QList<QAccessibleInterface*>();
}
QAccessibleInterface* PageNode::table() const { return cell() ? ours(cell()->table()) : nullptr; }

PageTree* heldTree(QObject* object) {
    if (object == nullptr || !object->isWidgetType())
        return nullptr;
    auto* widget = static_cast<QWidget*>(object);
    if (PageTree* tree = treeOf(widget))
        return tree;
    PageTree* tree = treeOf(widget->parentWidget());
    return tree != nullptr && tree->view()->focusProxy() == widget ? tree : nullptr;
}

// The page's focused node, as the engine says, when the page has its tree.
QAccessibleInterface* pageFocus(QWebEngineView* view) {
    return view != nullptr ? focusedNode(pageRoot(view)) : nullptr;
}

// The view, or the widget inside it that takes the keyboard for the page: focused while
// the keyboard is in the page and the page names no node of its own as focused; the
// page's tree as its one child, as Qt's own descriptions of both have it.
class PageKeyboardHolder final : public QAccessibleWidget {
public:
    PageKeyboardHolder(QWidget* widget, PageTree* tree)
        : QAccessibleWidget(widget, QAccessible::Client), tree_(tree) {}

    bool isValid() const override { return QAccessibleWidget::isValid() && !tree_.isNull() && tree_->view(); }

    QString text(QAccessible::Text t) const override {
        const QString own = QAccessibleWidget::text(t);
        // The engine's widget is told of when it takes the keyboard: it is the page's view
        // to a reader, named as the view is.
        if (t == QAccessible::Name && own.isEmpty() && view() != nullptr && widget() != view())
            return view()->accessibleName();
        return own;
    }

    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        if (s.focused && pageFocus(view()) != nullptr)
            s.focused = false;
        return s;
    }

    QAccessibleInterface* focusChild() const override {
        if (QAccessibleInterface* node = pageFocus(view()); node != nullptr && tree_)
            return tree_->ours(node);
        return const_cast<PageKeyboardHolder*>(this);
    }

    int childCount() const override { return root() != nullptr ? 1 : 0; }
    QAccessibleInterface* child(int index) const override { return index == 0 ? root() : nullptr; }
    int indexOfChild(const QAccessibleInterface* child) const override {
        return child != nullptr && child == root() ? 0 : -1;
    }

private:
    QWebEngineView* view() const { return tree_ ? tree_->view() : nullptr; }
    QAccessibleInterface* root() const {
        QAccessibleInterface* node = view() != nullptr ? pageRoot(view()) : nullptr;
        return node != nullptr ? tree_->ours(node) : nullptr;
    }

    QPointer<PageTree> tree_;
};

QAccessibleInterface* factory(const QString& className, QObject* object) {
    // Asked for the object's own class first, before the classes it derives from.
    if (object == nullptr || !object->isWidgetType() ||
        className != QLatin1String(object->metaObject()->className()))
        return nullptr;
    if (PageTree* tree = heldTree(object))
        return new PageKeyboardHolder(static_cast<QWidget*>(object), tree);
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

void PageTree::claimNow() {
    claimed_ = view_->focusProxy();
    claim(view_);
}

// The engine makes its widget anew when a renderer ended: it is claimed once the view
// has it, on the next turn, as Qt registers its description after putting it in. Other
// widgets the view is given (a list a page opens) leave the descriptions standing, so
// a reader keeps the view it found.
bool PageTree::eventFilter(QObject* watched, QEvent* event) {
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

// The tree described here that `node`, a node of a page, belongs to. Known by where it
// is, not by its class: the engine's nodes are built without type information to ask.
PageTree* pageTreeOf(const QAccessibleInterface* node) {
    // A page's tree is shallow; the bound only stops a loop no tree has.
    for (int depth = 0; node != nullptr && depth < 512; ++depth) {
        if (QObject* object = node->object(); object != nullptr && object->isWidgetType())
            return heldTree(object);
        node = node->parent();
    }
    return nullptr;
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
    // Qt hands an event to the platform's bridge only while no handler is installed; the
    // one installed may be another web module's, which passes on to this one.
    const QAccessible::UpdateHandler installed = QAccessible::installUpdateHandler(nullptr);
    QAccessible::updateAccessibility(event);
    QAccessible::installUpdateHandler(installed);
}

// The engine's word about one of its nodes, told of the node's description instead: a
// reader knows the page by those only.
void retell(const QAccessibleEvent* event, QAccessibleInterface* described) {
    switch (event->type()) {
    case QAccessible::StateChanged: {
        QAccessibleStateChangeEvent told(described,
                                         static_cast<const QAccessibleStateChangeEvent*>(event)->changedStates());
        passOn(&told);
        return;
    }
    case QAccessible::ValueChanged: {
        QAccessibleValueChangeEvent told(described, static_cast<const QAccessibleValueChangeEvent*>(event)->value());
        passOn(&told);
        return;
    }
    case QAccessible::TextCaretMoved: {
        QAccessibleTextCursorEvent told(described,
                                        static_cast<const QAccessibleTextCursorEvent*>(event)->cursorPosition());
        passOn(&told);
        return;
    }
    case QAccessible::TextSelectionChanged: {
        const auto* selection = static_cast<const QAccessibleTextSelectionEvent*>(event);
        QAccessibleTextSelectionEvent told(described, selection->selectionStart(), selection->selectionEnd());
        told.setCursorPosition(selection->cursorPosition());
        passOn(&told);
        return;
    }
    case QAccessible::TextInserted: {
        const auto* inserted = static_cast<const QAccessibleTextInsertEvent*>(event);
        QAccessibleTextInsertEvent told(described, inserted->changePosition(), inserted->textInserted());
        passOn(&told);
        return;
    }
    case QAccessible::TextRemoved: {
        const auto* removed = static_cast<const QAccessibleTextRemoveEvent*>(event);
        QAccessibleTextRemoveEvent told(described, removed->changePosition(), removed->textRemoved());
        passOn(&told);
        return;
    }
    case QAccessible::TextUpdated: {
        const auto* updated = static_cast<const QAccessibleTextUpdateEvent*>(event);
        QAccessibleTextUpdateEvent told(described, updated->changePosition(), updated->textRemoved(),
                                        updated->textInserted());
        passOn(&told);
        return;
    }
    case QAccessible::TableModelChanged: {
        const auto* change = static_cast<const QAccessibleTableModelChangeEvent*>(event);
        QAccessibleTableModelChangeEvent told(described, change->modelChangeType());
        told.setFirstRow(change->firstRow());
        told.setFirstColumn(change->firstColumn());
        told.setLastRow(change->lastRow());
        told.setLastColumn(change->lastColumn());
        passOn(&told);
        return;
    }
    default: {
        QAccessibleEvent told(described, event->type());
        passOn(&told);
        return;
    }
    }
}

// A reader follows the focus events it is told, and is told only of the node that has
// the keyboard. Qt tells of the engine's widget as it takes the keyboard for the page:
// the page's focused node is told instead (its control, else the page). The engine
// passes on the page's own word that the page itself took the focus, which comes after
// the word of the control that took it on the way in, and tells of its page's focus
// moving while the keyboard is on another control: a node that does not have the
// keyboard is not told of. Every other word of the engine about its page is told of the
// node's description.
void tellFocus(QAccessibleEvent* event) {
    QAccessibleInterface* told = event->accessibleInterface();
    if (isEngineNode(told)) {
        if (PageTree* tree = pageTreeOf(told)) {
            QAccessibleInterface* described = tree->ours(told);
            if (event->type() == QAccessible::Focus && !described->state().focused)
                return;
            retell(event, described);
            return;
        }
    } else if (event->type() == QAccessible::Focus && told != nullptr) {
        if (PageTree* tree = heldTree(told->object())) {
            if (QAccessibleInterface* node = pageFocus(tree->view())) {
                QAccessibleEvent instead(tree->ours(node), QAccessible::Focus);
                passOn(&instead);
                return;
            }
        }
    }
    passOn(event);
}

// Once for each web module: each has its own copy of this code and tells of its own views,
// and passes on the others' words to the one installed before it.
void installFocusTeller() {
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    previousHandler() = QAccessible::installUpdateHandler(tellFocus);
}

} // namespace

void describeFocus(QWebEngineView& view) {
    if (pageTrees().contains(&view))
        return;
    // After the engine's own factory, which the first view installs, so ours is asked first.
    QAccessible::installFactory(factory);
    installFocusTeller();
    auto* tree = new PageTree(&view);
    if (QWebEnginePage* page = view.page())
        QObject::connect(page, &QWebEnginePage::renderProcessTerminated, tree, [tree] {
            constexpr char endedProperty[] = "kyrozand.web.rendererEnded";
            if (QWebEngineView* v = tree->view())
                for (QObject* child : v->children())
                    if (describesANode(child))
                        child->setProperty(endedProperty, true);
            tree->letGo();
        });
    tree->claimNow();
}

} // namespace kyrozand::web
