#pragma once

// What the lists the program describes row by row share as assistive technologies see
// them (the notes, the to-dos, the item views of one column): a list whose children are
// its rows, one description per row, found again by the row's key while the row lives,
// as assistive technologies hold their ids. While the list has the keyboard the row that
// has it is what has the focus, not the list around it too, so a screen reader finds one
// focused node: the row the keys move from.

#include <QAccessibleWidget>
#include <QPointer>
#include <QWidget>
#include <QWindow>

#include <utility>
#include <vector>

namespace kyrozand {

// A row of such a list: no children of its own, the list's description its parent, and
// the actions a row offers.
class ListRowAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    explicit ListRowAccessible(QWidget* list) : list_(list) {}

    QObject* object() const override { return nullptr; }
    QWindow* window() const override {
        return list_ != nullptr && list_->window() != nullptr ? list_->window()->windowHandle() : nullptr;
    }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* parent() const override {
        return QAccessible::queryAccessibleInterface(list_.data());
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    void setText(QAccessible::Text, const QString&) override {}
    void* interface_cast(QAccessible::InterfaceType type) override {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this)
                                                    : nullptr;
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    QPointer<QWidget> list_;
};

template <typename Key> class RowListAccessible : public QAccessibleWidget {
public:
    explicit RowListAccessible(QWidget* list) : QAccessibleWidget(list, QAccessible::List) {}

    ~RowListAccessible() override {
        for (const auto& [key, described] : rows_)
            QAccessible::deleteAccessibleInterface(described);
    }

    QAccessibleInterface* child(int index) const override {
        if (index < 0 || index >= childCount())
            return nullptr;
        Key key = keyAt(index);
        for (const auto& [known, described] : rows_)
            if (known == key)
                return QAccessible::accessibleInterface(described);
        QAccessibleInterface* row = describe(key);
        rows_.emplace_back(std::move(key), QAccessible::registerAccessibleInterface(row));
        return row;
    }

    int indexOfChild(const QAccessibleInterface* child) const override {
        for (const auto& [key, described] : rows_)
            if (QAccessible::accessibleInterface(described) == child)
                return indexOf(key);
        return -1;
    }

    QAccessibleInterface* focusChild() const override {
        const int index = focusedIndex();
        return index >= 0 ? child(index) : nullptr;
    }

    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        if (s.focused && focusChild() != nullptr)
            s.focused = false;
        return s;
    }

protected:
    // The key of the row at `index` now.
    [[nodiscard]] virtual Key keyAt(int index) const = 0;
    // Where the row of `key` is now; -1 when it is gone.
    [[nodiscard]] virtual int indexOf(const Key& key) const = 0;
    // A new description of the row of `key`.
    [[nodiscard]] virtual QAccessibleInterface* describe(const Key& key) const = 0;
    // The row that has the keyboard; -1 when the list does not have it, or no row does.
    [[nodiscard]] virtual int focusedIndex() const = 0;

    // Drops the descriptions of the rows whose keys `gone` says never come back.
    template <typename Gone> void forget(Gone gone) const {
        std::erase_if(rows_, [&](const auto& entry) {
            if (!gone(entry.first))
                return false;
            QAccessible::deleteAccessibleInterface(entry.second);
            return true;
        });
    }

private:
    mutable std::vector<std::pair<Key, QAccessible::Id>> rows_;
};

} // namespace kyrozand
