/*
 * Describes the note list to assistive technologies: a factory gives Qt a description of the view,
 * which in turn makes row descriptions keyed by note id. A row description holds the id and not a
 * row number, and looks up its place in the model at each call. It therefore follows a note that
 * moves and turns invalid when the note goes.
 */
#include "Features/Notes/NotesListAccessible.h"

#include <QPointer>

#include "Features/Notes/NotesItem.h"
#include "Features/Notes/NotesListView.h"
#include "Features/Notes/NotesRowView.h"
#include "Support/RowListAccessible.h"

namespace kyrozand::NotesListAccessible {

namespace {

// The row of the note `id` now; -1 when the note is gone.
int rowOf(const NotesListView* view, const zand::Uuid& id) {
    // Null here means a view that is already destroyed (the row's QPointer has turned null) or one
    // that has no model.
    const QAbstractItemModel* model = view != nullptr ? view->model() : nullptr;
    if (model == nullptr)
        return -1;
    for (int row = 0; row < model->rowCount(); ++row)
        if (model->index(row, 0).data(NotesRowView::NoteRole).value<NotesItem>().id == id)
            return row;
    return -1;
}

// Describes one note's row. Each method that uses view_ asks row() first, and a destroyed view
// gives -1 there, so keep that test ahead of any new use of view_.
class RowAccessible final : public ListRowAccessible {
public:
    RowAccessible(NotesListView* view, const zand::Uuid& id)
        : ListRowAccessible(view), view_(view), id_(id) {}

    bool isValid() const override { return row() >= 0; }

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
        // visualRect is in viewport coordinates, so the corner is mapped to the screen from the
        // viewport and not from the view.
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

    QStringList actionNames() const override {
        return isValid() ? QStringList{pressAction()} : QStringList();
    }

    // As a click on the row: the note is shown, the keyboard stays where it is.
    void doAction(const QString& name) override {
        const int r = row();
        if (r < 0 || name != pressAction())
            return;
        // Scrolling comes first: a listener of noteClicked may change the model, and r could then
        // name another row.
        view_->scrollTo(view_->model()->index(r, 0));
        Q_EMIT view_->noteClicked(id_);
    }

private:
    int row() const { return rowOf(view_, id_); }

    QPointer<NotesListView> view_;
    zand::Uuid id_;
};

// Describes the list itself. keyAt and indexOf must stay each other's inverse: a row gives its
// note's id, and that id gives the row back.
class ListAccessible final : public RowListAccessible<zand::Uuid> {
public:
    explicit ListAccessible(NotesListView* view) : RowListAccessible(view) {}

    int childCount() const override { return view()->model() != nullptr ? view()->model()->rowCount() : 0; }

    QAccessibleInterface* childAt(int x, int y) const override {
        const QPoint local = view()->viewport()->mapFromGlobal(QPoint(x, y));
        const QModelIndex index = view()->indexAt(local);
        return index.isValid() ? child(index.row()) : nullptr;
    }

protected:
    // There is no model check here: index has to be below childCount(), which is 0 without a
    // model.
    zand::Uuid keyAt(int index) const override {
        return view()->model()->index(index, 0).data(NotesRowView::NoteRole).value<NotesItem>().id;
    }

    int indexOf(const zand::Uuid& id) const override { return rowOf(view(), id); }

    // One description per note ever described, kept while the list lives: a note may
    // come back under its id.
    QAccessibleInterface* describe(const zand::Uuid& id) const override {
        return new RowAccessible(view(), id);
    }

    int focusedIndex() const override {
        return view()->hasFocus() && view()->currentIndex().isValid() ? view()->currentIndex().row() : -1;
    }

private:
    NotesListView* view() const { return static_cast<NotesListView*>(widget()); }
};

// The name must match the class name in Qt's meta-object, namespace included. If the class is
// renamed and this string is not, the view silently falls back to Qt's own description.
QAccessibleInterface* factory(const QString& className, QObject* object) {
    if (className == QLatin1String("kyrozand::NotesListView"))
        if (auto* view = qobject_cast<NotesListView*>(object))
            return new ListAccessible(view);
    return nullptr;
}

} // namespace

void install() {
    // The static's initializer runs once, however many views call install().
    static const bool installed = [] {
        QAccessible::installFactory(factory);
        return true;
    }();
    Q_UNUSED(installed);
}

} // namespace kyrozand::NotesListAccessible
