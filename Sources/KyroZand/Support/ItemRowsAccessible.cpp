#include "Support/ItemRowsAccessible.h"

#include <QAccessibleWidget>
#include <QListView>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QWindow>

#include <utility>
#include <vector>

namespace kyrozand::ItemRowsAccessible {

namespace {

constexpr char kDescribed[] = "kyrozandRowsDescribed";

class RowAccessible final : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    RowAccessible(QListView* view, const QModelIndex& index) : view_(view), index_(index) {}

    [[nodiscard]] const QPersistentModelIndex& index() const { return index_; }

    bool isValid() const override { return view_ != nullptr && index_.isValid(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override {
        return view_ != nullptr && view_->window() != nullptr ? view_->window()->windowHandle() : nullptr;
    }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* parent() const override {
        return QAccessible::queryAccessibleInterface(view_.data());
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    void setText(QAccessible::Text, const QString&) override {}

    QString text(QAccessible::Text t) const override {
        if (!isValid())
            return {};
        if (t == QAccessible::Description)
            return index_.data(Qt::AccessibleDescriptionRole).toString();
        if (t != QAccessible::Name)
            return {};
        const QString name = index_.data(Qt::AccessibleTextRole).toString();
        return name.isEmpty() ? index_.data(Qt::DisplayRole).toString() : name;
    }

    QRect rect() const override {
        if (!isValid())
            return {};
        const QRect local = view_->visualRect(index_);
        return QRect(view_->viewport()->mapToGlobal(local.topLeft()), local.size());
    }

    QAccessible::Role role() const override { return QAccessible::ListItem; }

    QAccessible::State state() const override {
        QAccessible::State s;
        if (!isValid()) {
            s.invalid = true;
            return s;
        }
        const Qt::ItemFlags flags = index_.flags();
        s.disabled = !flags.testFlag(Qt::ItemIsEnabled);
        s.focusable = true;
        s.selectable = selects();
        s.selected = view_->selectionModel() != nullptr && view_->selectionModel()->isSelected(index_);
        s.focused = view_->hasFocus() && view_->currentIndex() == index_;
        s.checkable = checkable();
        s.checked = s.checkable && index_.data(Qt::CheckStateRole).toInt() == Qt::Checked;
        s.offscreen = !view_->viewport()->rect().intersects(view_->visualRect(index_));
        return s;
    }

    void* interface_cast(QAccessible::InterfaceType type) override {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this)
                                                    : nullptr;
    }

    QStringList actionNames() const override {
        if (!isValid() || !index_.flags().testFlag(Qt::ItemIsEnabled))
            return {};
        // Named as Qt names a row's action, which readers and scripts ask for by name.
        return checkable() || selects() ? QStringList{toggleAction()} : QStringList();
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

    // As the keyboard on the row: Space toggles a checkable one, choosing selects.
    void doAction(const QString& name) override {
        if (!actionNames().contains(name))
            return;
        view_->scrollTo(index_);
        if (checkable()) {
            const bool checked = index_.data(Qt::CheckStateRole).toInt() == Qt::Checked;
            view_->model()->setData(index_, checked ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
        } else {
            view_->selectionModel()->select(index_, QItemSelectionModel::ClearAndSelect);
        }
    }

private:
    // A row shows a check box only when it has a check state, whatever its flags allow
    // (a list widget's rows allow one by default).
    bool checkable() const {
        return index_.flags().testFlag(Qt::ItemIsUserCheckable) && index_.data(Qt::CheckStateRole).isValid();
    }

    bool selects() const {
        return view_->selectionMode() != QAbstractItemView::NoSelection &&
               view_->selectionModel() != nullptr && index_.flags().testFlag(Qt::ItemIsSelectable);
    }

    QPointer<QListView> view_;
    QPersistentModelIndex index_;
};

class ListAccessible final : public QAccessibleWidget {
public:
    explicit ListAccessible(QListView* view) : QAccessibleWidget(view, QAccessible::List) {}

    ~ListAccessible() override {
        for (const auto& [index, described] : rows_)
            QAccessible::deleteAccessibleInterface(described);
    }

    int childCount() const override {
        return view()->model() != nullptr ? view()->model()->rowCount(view()->rootIndex()) : 0;
    }

    QAccessibleInterface* child(int row) const override {
        if (row < 0 || row >= childCount())
            return nullptr;
        const QModelIndex index = view()->model()->index(row, 0, view()->rootIndex());
        for (const auto& [known, described] : rows_)
            if (known == index)
                return QAccessible::accessibleInterface(described);
        // A row's description lives as long as its row: one whose row went (a model made
        // anew) is never asked for again by that row.
        std::erase_if(rows_, [](const auto& entry) {
            if (entry.first.isValid())
                return false;
            QAccessible::deleteAccessibleInterface(entry.second);
            return true;
        });
        auto* described = new RowAccessible(view(), index);
        rows_.emplace_back(described->index(), QAccessible::registerAccessibleInterface(described));
        return described;
    }

    int indexOfChild(const QAccessibleInterface* child) const override {
        for (const auto& [index, described] : rows_)
            if (QAccessible::accessibleInterface(described) == child)
                return index.isValid() ? index.row() : -1;
        return -1;
    }

    QAccessibleInterface* focusChild() const override {
        if (!view()->hasFocus() || !view()->currentIndex().isValid())
            return nullptr;
        return child(view()->currentIndex().row());
    }

    // While a row has the keyboard, that row is what has the focus, not the list around it.
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        if (s.focused && focusChild() != nullptr)
            s.focused = false;
        return s;
    }

    QAccessibleInterface* childAt(int x, int y) const override {
        const QModelIndex index = view()->indexAt(view()->viewport()->mapFromGlobal(QPoint(x, y)));
        return index.isValid() ? child(index.row()) : nullptr;
    }

private:
    QListView* view() const { return static_cast<QListView*>(widget()); }

    // One description per row described, kept while its row lives: assistive
    // technologies hold their ids.
    mutable std::vector<std::pair<QPersistentModelIndex, QAccessible::Id>> rows_;
};

QAccessibleInterface* factory(const QString&, QObject* object) {
    if (object == nullptr || !object->property(kDescribed).toBool())
        return nullptr;
    auto* view = qobject_cast<QListView*>(object);
    return view != nullptr ? new ListAccessible(view) : nullptr;
}

} // namespace

void describe(QListView* view) {
    static const bool installed = [] {
        QAccessible::installFactory(factory);
        return true;
    }();
    Q_UNUSED(installed);
    view->setProperty(kDescribed, true);
    // A description Qt made already (naming the view makes one while a reader listens)
    // is dropped, so the next question gets this one.
    QAccessibleInterface* made = QAccessible::queryAccessibleInterface(view);
    if (made != nullptr && dynamic_cast<ListAccessible*>(made) == nullptr)
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
}

} // namespace kyrozand::ItemRowsAccessible
