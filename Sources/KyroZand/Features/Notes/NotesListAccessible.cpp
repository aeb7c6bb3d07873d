#include "Features/Notes/NotesListAccessible.h"

#include <QAccessibleWidget>
#include <QPointer>
#include <QWindow>

#include <utility>
#include <vector>

#include "Features/Notes/NotesItem.h"
#include "Features/Notes/NotesListView.h"
#include "Features/Notes/NotesRowView.h"

namespace kyrozand::NotesListAccessible {

namespace {

// The row of the note `id` now; -1 when the note is gone.
int rowOf(const NotesListView* view, const zand::Uuid& id) {
    const QAbstractItemModel* model = view != nullptr ? view->model() : nullptr;
    if (model == nullptr)
        return -1;
    for (int row = 0; row < model->rowCount(); ++row)
        if (model->index(row, 0).data(NotesRowView::NoteRole).value<NotesItem>().id == id)
            return row;
    return -1;
}

class RowAccessible final : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    RowAccessible(NotesListView* view, const zand::Uuid& id) : view_(view), id_(id) {}

    [[nodiscard]] const zand::Uuid& id() const { return id_; }

    bool isValid() const override { return row() >= 0; }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override {
        return view_ != nullptr && view_->window() != nullptr ? view_->window()->windowHandle() : nullptr;
    }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(view_.data()); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    void setText(QAccessible::Text, const QString&) override {}

    QString text(QAccessible::Text t) const override {
        const int r = row();
        if (r < 0 || t != QAccessible::Name)
            return {};
        return view_->model()->index(r, 0).data(Qt::DisplayRole).toString();
    }

    QRect rect() const override {
        const int r = row();
        if (r < 0)
            return {};
        const QRect local = view_->visualRect(view_->model()->index(r, 0));
        return QRect(view_->viewport()->mapToGlobal(local.topLeft()), local.size());
    }

    QAccessible::Role role() const override { return QAccessible::ListItem; }

    QAccessible::State state() const override {
        QAccessible::State s;
        const int r = row();
        if (r < 0) {
            s.invalid = true;
            return s;
        }
        const QModelIndex index = view_->model()->index(r, 0);
        s.focusable = true;
        s.selectable = true;
        s.selected = index.data(NotesRowView::SelectedRole).toBool();
        s.focused = view_->hasFocus() && view_->currentIndex().row() == r;
        s.offscreen = !view_->viewport()->rect().intersects(view_->visualRect(index));
        return s;
    }

    void* interface_cast(QAccessible::InterfaceType type) override {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }

    QStringList actionNames() const override { return isValid() ? QStringList{pressAction()} : QStringList(); }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

    // As a click on the row: the note is shown, the keyboard stays where it is.
    void doAction(const QString& name) override {
        const int r = row();
        if (r < 0 || name != pressAction())
            return;
        view_->scrollTo(view_->model()->index(r, 0));
        Q_EMIT view_->noteClicked(id_);
    }

private:
    int row() const { return rowOf(view_, id_); }

    QPointer<NotesListView> view_;
    zand::Uuid id_;
};

class ListAccessible final : public QAccessibleWidget {
public:
    explicit ListAccessible(NotesListView* view) : QAccessibleWidget(view, QAccessible::List) {}

    ~ListAccessible() override {
        for (const auto& [id, described] : rows_)
            QAccessible::deleteAccessibleInterface(described);
    }

    int childCount() const override { return view()->model() != nullptr ? view()->model()->rowCount() : 0; }

    QAccessibleInterface* child(int index) const override {
        if (index < 0 || index >= childCount())
            return nullptr;
        const zand::Uuid id = view()->model()->index(index, 0).data(NotesRowView::NoteRole).value<NotesItem>().id;
        for (const auto& [known, described] : rows_)
            if (known == id)
                return QAccessible::accessibleInterface(described);
        auto* row = new RowAccessible(view(), id);
        rows_.emplace_back(id, QAccessible::registerAccessibleInterface(row));
        return row;
    }

    int indexOfChild(const QAccessibleInterface* child) const override {
        for (const auto& [id, described] : rows_)
            if (QAccessible::accessibleInterface(described) == child)
                return rowOf(view(), id);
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
        const QPoint local = view()->viewport()->mapFromGlobal(QPoint(x, y));
        const QModelIndex index = view()->indexAt(local);
        return index.isValid() ? child(index.row()) : nullptr;
    }

private:
    NotesListView* view() const { return static_cast<NotesListView*>(widget()); }

    // One description per note ever described, kept while the list lives: assistive
    // technologies hold their ids.
    mutable std::vector<std::pair<zand::Uuid, QAccessible::Id>> rows_;
};

QAccessibleInterface* factory(const QString& className, QObject* object) {
    if (className == QLatin1String("kyrozand::NotesListView"))
        if (auto* view = qobject_cast<NotesListView*>(object))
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

} // namespace kyrozand::NotesListAccessible
