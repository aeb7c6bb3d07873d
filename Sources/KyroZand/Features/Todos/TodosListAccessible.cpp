/*
 * Describes the painted rows of the to-do list to assistive technologies as if each were a control
 * of its own. Qt reaches the list description through the installed factory, and the list makes a
 * row description for a key, which then looks its row up in the view at each query. Actions go
 * back to the view as key events, so they take the same route as typing. announceFocus reports a
 * row to Qt when the view says that the keyboard moved.
 */
#include "Features/Todos/TodosListAccessible.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QScrollBar>

#include "Features/Todos/TodosListView.h"
#include "Features/Todos/TodosStore.h"
#include "Support/RowListAccessible.h"

namespace kyrozand::TodosListAccessible {

namespace {

using Kind = TodosListView::Kind;
using Key = TodosListView::Key;

// A linear search that gives -1 when no row has the key, for example after its to-do was deleted.
std::ptrdiff_t indexIn(const TodosListView* view, const Key& key) {
    const auto& entries = view->entries();
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (entries[i].key == key)
            return static_cast<std::ptrdiff_t>(i);
    return -1;
}

// Holds the row's key instead of an index or pointer, because every rebuild of the view replaces
// its entries. If the key disappears, the description turns invalid, and it works again should the
// key return.
class RowAccessible final : public ListRowAccessible {
public:
    RowAccessible(TodosListView* view, const Key& key) : ListRowAccessible(view), view_(view), key_(key) {}

    bool isValid() const override { return view_ != nullptr && view_->find(key_) != nullptr; }

    QString text(QAccessible::Text t) const override {
        const TodosListView::Entry* entry = this->entry();
        if (entry == nullptr || t != QAccessible::Name)
            return {};
        switch (entry->kind) {
        case Kind::active:
            return entry->item.title;
        case Kind::archived:
            return entry->item.title + QStringLiteral(", archived");
        case Kind::archiveHeader:
            return QStringLiteral("Archived");
        case Kind::emptyState:
            return QStringLiteral("All clear");
        }
        return {};
    }

    QRect rect() const override {
        const TodosListView::Entry* entry = this->entry();
        if (entry == nullptr)
            return {};
        // This is where the row comes to rest, not its place in the middle of a move animation.
        // Rounding outwards keeps the whole row inside, and the viewport maps it to screen
        // coordinates.
        const QRect local = view_->entryRect(*entry).toAlignedRect();
        return QRect(view_->viewport()->mapToGlobal(local.topLeft()), local.size());
    }

    QAccessible::Role role() const override {
        const TodosListView::Entry* entry = this->entry();
        // A row that no longer exists is treated like the empty state and reported as static text,
        // so the switch needs no separate null case.
        switch (entry != nullptr ? entry->kind : Kind::emptyState) {
        case Kind::active:
            return QAccessible::CheckBox;
        case Kind::archived:
            return QAccessible::ListItem;
        case Kind::archiveHeader:
            return QAccessible::Button;
        case Kind::emptyState:
            return QAccessible::StaticText;
        }
        return QAccessible::StaticText;
    }

    QAccessible::State state() const override {
        QAccessible::State s;
        const TodosListView::Entry* entry = this->entry();
        if (entry == nullptr) {
            s.invalid = true;
            return s;
        }
        s.focusable = TodosListView::isKeyboardStop(entry->kind);
        s.focused = view_->hasFocus() && view_->currentKey() == key_;
        const QRect shown = view_->entryRect(*entry).toAlignedRect();
        // A row that is only partly scrolled out still counts as on screen.
        s.offscreen = !view_->viewport()->rect().intersects(shown);
        if (entry->kind == Kind::active) {
            s.checkable = true;
            s.checked = entry->item.done;
        }
        if (entry->kind == Kind::archiveHeader) {
            s.expandable = true;
            s.expanded = view_->archiveExpanded();
            s.collapsed = !view_->archiveExpanded();
        }
        return s;
    }

    QStringList actionNames() const override {
        const TodosListView::Entry* entry = this->entry();
        if (entry == nullptr || !TodosListView::isKeyboardStop(entry->kind))
            return {};
        // The first action follows the kind of row: toggling for an active to-do, pressing for an
        // archived one or the header. The header has nothing to delete.
        QStringList names{entry->kind == Kind::active ? toggleAction() : pressAction()};
        if (entry->kind == Kind::active || entry->kind == Kind::archived)
            names << QStringLiteral("delete");
        return names;
    }

    QStringList keyBindingsForAction(const QString& name) const override {
        if (name == QLatin1String("delete"))
            return {QStringLiteral("Delete")};
        // Any name other than "delete" maps to Space, matching the choice of key at the end of
        // doAction.
        return {QStringLiteral("Space")};
    }

    void doAction(const QString& name) override {
        if (!isValid())
            return;
        // The same path as the keyboard's: the row takes the keyboard, then the key.
        view_->setFocus(Qt::OtherFocusReason);
        // Walks to the row one arrow key at a time: from row 2 to row 5 it sends Down three times.
        // Positions are looked up again on each round, and a key that moves nothing ends the walk,
        // which keeps the loop from running forever.
        while (view_->currentKey() != key_) {
            const std::ptrdiff_t from = indexIn(view_, view_->currentKey().value_or(Key{}));
            const std::ptrdiff_t to = indexIn(view_, key_);
            QKeyEvent move(QEvent::KeyPress, from < to ? Qt::Key_Down : Qt::Key_Up, Qt::NoModifier);
            QCoreApplication::sendEvent(view_, &move);
            if (indexIn(view_, view_->currentKey().value_or(Key{})) == from)
                return;
        }
        QKeyEvent press(QEvent::KeyPress, name == QLatin1String("delete") ? Qt::Key_Delete : Qt::Key_Space,
                        Qt::NoModifier);
        QCoreApplication::sendEvent(view_, &press);
    }

private:
    const TodosListView::Entry* entry() const { return view_ != nullptr ? view_->find(key_) : nullptr; }

    // Becomes null when the view is destroyed, since a description may be held longer than the
    // widget; entry and isValid check it first.
    QPointer<TodosListView> view_;
    Key key_;
};

class ListAccessible final : public RowListAccessible<Key> {
public:
    explicit ListAccessible(TodosListView* view) : RowListAccessible(view) {}

    int childCount() const override { return static_cast<int>(view()->entries().size()); }

    QAccessibleInterface* childAt(int x, int y) const override {
        // Row rectangles are in screen coordinates, as are x and y. A point in the gap between two
        // rows hits no child.
        for (int i = 0; i < childCount(); ++i) {
            QAccessibleInterface* row = child(i);
            if (row != nullptr && row->rect().contains(x, y))
                return row;
        }
        return nullptr;
    }

protected:
    Key keyAt(int index) const override { return view()->entries()[static_cast<std::size_t>(index)].key; }

    int indexOf(const Key& key) const override { return static_cast<int>(indexIn(view(), key)); }

    // One description per row ever described, kept while the list lives.
    QAccessibleInterface* describe(const Key& key) const override { return new RowAccessible(view(), key); }

    // Gives -1 when the list lacks the keyboard, even though the view still remembers a current
    // row for its return.
    int focusedIndex() const override {
        if (!view()->hasFocus() || !view()->currentKey())
            return -1;
        return static_cast<int>(indexIn(view(), *view()->currentKey()));
    }

private:
    TodosListView* view() const { return static_cast<TodosListView*>(widget()); }
};

QAccessibleInterface* factory(const QString& className, QObject* object) {
    // Qt asks factories with the class names of an object in turn, so every other name must be
    // answered with null to leave that object to its own description.
    if (className == QLatin1String("kyrozand::TodosListView"))
        if (auto* view = qobject_cast<TodosListView*>(object))
            return new ListAccessible(view);
    return nullptr;
}

} // namespace

void install() {
    // A static local is initialised once, so repeated calls, one for each list built, add the
    // factory a single time.
    static const bool installed = [] {
        QAccessible::installFactory(factory);
        return true;
    }();
    Q_UNUSED(installed);
}

void announceFocus(TodosListView* view, std::ptrdiff_t index) {
    // Without an active assistive technology nothing is queried, which spares creating
    // descriptions that nobody reads. A negative index means that no row has the keyboard.
    if (!QAccessible::isActive() || index < 0)
        return;
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(view);
    QAccessibleInterface* row = list != nullptr ? list->child(static_cast<int>(index)) : nullptr;
    if (row == nullptr)
        return;
    QAccessibleEvent event(row, QAccessible::Focus);
    QAccessible::updateAccessibility(&event);
}

} // namespace kyrozand::TodosListAccessible
