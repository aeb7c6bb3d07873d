#include "Features/Todos/TodosListAccessible.h"

#include <QAccessibleWidget>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QScrollBar>
#include <QWindow>

#include <vector>

#include "Features/Todos/TodosListView.h"
#include "Features/Todos/TodosStore.h"

namespace kyrozand::TodosListAccessible {

namespace {

using Kind = TodosListView::Kind;
using Key = TodosListView::Key;

std::ptrdiff_t indexIn(const TodosListView* view, const Key& key) {
    const auto& entries = view->entries();
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (entries[i].key == key)
            return static_cast<std::ptrdiff_t>(i);
    return -1;
}

class RowAccessible final : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    RowAccessible(TodosListView* view, const Key& key) : view_(view), key_(key) {}

    [[nodiscard]] const Key& key() const { return key_; }

    bool isValid() const override { return view_ != nullptr && view_->find(key_) != nullptr; }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override {
        return view_ != nullptr && view_->window() != nullptr ? view_->window()->windowHandle() : nullptr;
    }
    QAccessibleInterface* focusChild() const override { return nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* parent() const override {
        return QAccessible::queryAccessibleInterface(view_.data());
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    void setText(QAccessible::Text, const QString&) override {}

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
        const QRect local = view_->entryRect(*entry).toAlignedRect();
        return QRect(view_->viewport()->mapToGlobal(local.topLeft()), local.size());
    }

    QAccessible::Role role() const override {
        const TodosListView::Entry* entry = this->entry();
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

    void* interface_cast(QAccessible::InterfaceType type) override {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this)
                                                    : nullptr;
    }

    QStringList actionNames() const override {
        const TodosListView::Entry* entry = this->entry();
        if (entry == nullptr || !TodosListView::isKeyboardStop(entry->kind))
            return {};
        QStringList names{entry->kind == Kind::active ? toggleAction() : pressAction()};
        if (entry->kind == Kind::active || entry->kind == Kind::archived)
            names << QStringLiteral("delete");
        return names;
    }

    QStringList keyBindingsForAction(const QString& name) const override {
        if (name == QLatin1String("delete"))
            return {QStringLiteral("Delete")};
        return {QStringLiteral("Space")};
    }

    void doAction(const QString& name) override {
        if (!isValid())
            return;
        // The same path as the keyboard's: the row takes the keyboard, then the key.
        view_->setFocus(Qt::OtherFocusReason);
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

    QPointer<TodosListView> view_;
    Key key_;
};

class ListAccessible final : public QAccessibleWidget {
public:
    explicit ListAccessible(TodosListView* view) : QAccessibleWidget(view, QAccessible::List) {}

    ~ListAccessible() override {
        for (const auto& [key, id] : rows_)
            QAccessible::deleteAccessibleInterface(id);
    }

    int childCount() const override { return static_cast<int>(view()->entries().size()); }

    QAccessibleInterface* child(int index) const override {
        const auto& entries = view()->entries();
        if (index < 0 || index >= static_cast<int>(entries.size()))
            return nullptr;
        const Key& key = entries[static_cast<std::size_t>(index)].key;
        for (const auto& [known, id] : rows_)
            if (known == key)
                return QAccessible::accessibleInterface(id);
        auto* row = new RowAccessible(view(), key);
        rows_.emplace_back(key, QAccessible::registerAccessibleInterface(row));
        return row;
    }

    int indexOfChild(const QAccessibleInterface* child) const override {
        const auto* row = dynamic_cast<const RowAccessible*>(child);
        return row != nullptr ? static_cast<int>(indexIn(view(), row->key())) : -1;
    }

    QAccessibleInterface* focusChild() const override {
        if (!view()->hasFocus() || !view()->currentKey())
            return nullptr;
        return child(static_cast<int>(indexIn(view(), *view()->currentKey())));
    }

    // While a row has the keyboard, that row is what has the focus, not the list around
    // it: a screen reader looking for the focused control finds the row.
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        if (s.focused && focusChild() != nullptr)
            s.focused = false;
        return s;
    }

    QAccessibleInterface* childAt(int x, int y) const override {
        for (int i = 0; i < childCount(); ++i) {
            QAccessibleInterface* row = child(i);
            if (row != nullptr && row->rect().contains(x, y))
                return row;
        }
        return nullptr;
    }

private:
    TodosListView* view() const { return static_cast<TodosListView*>(widget()); }

    // One interface per row ever described, kept while the list lives: assistive
    // technologies hold their ids.
    mutable std::vector<std::pair<Key, QAccessible::Id>> rows_;
};

QAccessibleInterface* factory(const QString& className, QObject* object) {
    if (className == QLatin1String("kyrozand::TodosListView"))
        if (auto* view = qobject_cast<TodosListView*>(object))
            return new ListAccessible(view);
    return nullptr;
}

} // namespace

void install() {
    static const bool installed = [] {
        QAccessible::installFactory(factory);
        return true;
    }();
    Q_UNUSED(installed);
}

void announceFocus(TodosListView* view, std::ptrdiff_t index) {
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
