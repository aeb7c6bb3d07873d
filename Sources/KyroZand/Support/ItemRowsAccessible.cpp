/*
 * Gives Qt's accessibility layer descriptions of a marked list view, its rows and the check boxes
 * drawn inside them. describe() marks the view, stores its parts on it and installs factory(),
 * which hands Qt a ListAccessible for a marked view. ListAccessible turns row numbers into
 * persistent indexes and builds a RowAccessible from one; the row in turn makes a
 * RowPartAccessible when a child is asked for. Names, states and rectangles are read from the
 * model and the view at the time of the question. Rows and parts hold guarded references, so they
 * turn invalid when the view or the row goes.
 */
#include "Support/ItemRowsAccessible.h"

#include <QListView>
#include <QPersistentModelIndex>
#include <QPointer>

#include "Support/RowListAccessible.h"

namespace kyrozand::ItemRowsAccessible {

namespace {

// Dynamic property that describe() sets and factory() reads; a view without it reads as false and
// is left to Qt.
constexpr char kDescribed[] = "kyrozandRowsDescribed";

// The parts of a view's rows, kept by the view: they live as long as it does.
class RowParts final : public QObject {
public:
    RowParts(std::vector<RowPart> parts, QObject* view) : QObject(view), parts(std::move(parts)) {
        // The class has no Q_OBJECT, so findChild() cannot tell its type from a plain QObject:
        // this name is what partsOf() finds it by.
        setObjectName(QStringLiteral("kyrozandRowParts"));
    }
    const std::vector<RowPart> parts;
};

const std::vector<RowPart>& partsOf(const QListView* view) {
    // Static, so the reference returned for a view without parts stays valid after the call.
    static const std::vector<RowPart> none;
    const auto* kept =
        view->findChild<RowParts*>(QStringLiteral("kyrozandRowParts"), Qt::FindDirectChildrenOnly);
    return kept != nullptr ? kept->parts : none;
}

// A part of one row: a check box inside it, its parent the row's description.
class RowPartAccessible final : public ListRowAccessible {
public:
    // Keeps the row's id, not its pointer: parent() looks the id up anew and gets null once the
    // row's description is deleted.
    RowPartAccessible(QListView* view, const QPersistentModelIndex& index, QAccessibleInterface* row,
                      std::size_t part)
        : ListRowAccessible(view), view_(view), index_(index), row_(QAccessible::uniqueId(row)), part_(part) {
    }

    bool isValid() const override {
        // The null check comes first because partsOf() dereferences the view; the range check
        // keeps part() from throwing in at().
        return view_ != nullptr && index_.isValid() && part_ < partsOf(view_).size();
    }
    QAccessibleInterface* parent() const override { return QAccessible::accessibleInterface(row_); }
    QString text(QAccessible::Text t) const override {
        return isValid() && t == QAccessible::Name ? part().name : QString();
    }
    QRect rect() const override {
        if (!isValid())
            return {};
        // visualRect() is in viewport coordinates, so the part's place is too, and only its corner
        // needs mapping to the screen; the size carries over.
        const QRect local = part().place(view_->visualRect(index_));
        return QRect(view_->viewport()->mapToGlobal(local.topLeft()), local.size());
    }
    QAccessible::Role role() const override { return QAccessible::CheckBox; }
    QAccessible::State state() const override {
        QAccessible::State s;
        if (!isValid()) {
            s.invalid = true;
            return s;
        }
        s.disabled = !index_.flags().testFlag(Qt::ItemIsEnabled);
        s.checkable = true;
        s.checked = index_.data(part().checkedRole).toBool();
        // Judged by the whole row's rectangle, not the part's own.
        s.offscreen = !view_->viewport()->rect().intersects(view_->visualRect(index_));
        return s;
    }
    QStringList actionNames() const override {
        return isValid() && index_.flags().testFlag(Qt::ItemIsEnabled) ? QStringList{toggleAction()}
                                                                       : QStringList();
    }
    void doAction(const QString& name) override {
        // Also the validity check: a part that is invalid or disabled offers no actions, so
        // nothing below runs on a view or index that is gone.
        if (!actionNames().contains(name))
            return;
        view_->scrollTo(index_);
        part().toggle(index_);
    }

private:
    const RowPart& part() const { return partsOf(view_).at(part_); }

    QPointer<QListView> view_;
    QPersistentModelIndex index_;
    QAccessible::Id row_;
    std::size_t part_;
};

// One row of the list. It makes its parts on demand, keeps their ids in parts_ and deletes them
// with itself. The view and the index can go before it does, so isValid() guards what reads them.
class RowAccessible final : public ListRowAccessible {
public:
    RowAccessible(QListView* view, const QModelIndex& index)
        : ListRowAccessible(view), view_(view), index_(index) {}

    // The parts were registered with Qt's accessibility cache, which holds them by id; without
    // this they would outlive their row there.
    ~RowAccessible() override {
        for (const QAccessible::Id part : parts_)
            QAccessible::deleteAccessibleInterface(part);
    }

    int childCount() const override { return isValid() ? static_cast<int>(partsOf(view_).size()) : 0; }
    QAccessibleInterface* child(int index) const override {
        if (index < 0 || index >= childCount())
            return nullptr;
        // Fills from the front, so an id's position in parts_ is also its part number. With
        // nothing made yet, child(1) makes part 0, then part 1, and returns the second; later
        // calls reuse both.
        while (parts_.size() <= static_cast<std::size_t>(index)) {
            auto* self = const_cast<RowAccessible*>(this);
            parts_.push_back(QAccessible::registerAccessibleInterface(
                new RowPartAccessible(view_, index_, self, parts_.size())));
        }
        return QAccessible::accessibleInterface(parts_.at(static_cast<std::size_t>(index)));
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        // Looks only among the parts made so far; a part not yet asked for has no interface to
        // compare.
        for (std::size_t i = 0; i < parts_.size(); ++i)
            if (QAccessible::accessibleInterface(parts_[i]) == child)
                return static_cast<int>(i);
        return -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        for (int i = 0; i < childCount(); ++i)
            if (QAccessibleInterface* part = child(i); part->rect().contains(x, y))
                return part;
        return nullptr;
    }

    bool isValid() const override { return view_ != nullptr && index_.isValid(); }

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
        // Says whether the row can be selected in this view, not just by its own flags: a view in
        // NoSelection mode makes it false.
        s.selectable = selects();
        s.selected = view_->selectionModel() != nullptr && view_->selectionModel()->isSelected(index_);
        s.focused = view_->hasFocus() && view_->currentIndex() == index_;
        s.checkable = checkable();
        // Only fully checked counts: a partially checked row (1) reads as unchecked, since
        // Qt::Checked is 2.
        s.checked = s.checkable && index_.data(Qt::CheckStateRole).toInt() == Qt::Checked;
        s.offscreen = !view_->viewport()->rect().intersects(view_->visualRect(index_));
        return s;
    }

    QStringList actionNames() const override {
        if (!isValid() || !index_.flags().testFlag(Qt::ItemIsEnabled))
            return {};
        // Named as Qt names a row's action, which readers and scripts ask for by name.
        return checkable() || selects() ? QStringList{toggleAction()} : QStringList();
    }

    // As the keyboard on the row: Space toggles a checkable one, choosing selects.
    void doAction(const QString& name) override {
        if (!actionNames().contains(name))
            return;
        view_->scrollTo(index_);
        if (checkable()) {
            // A partially checked row counts as not checked here, as in state(), so the action
            // makes it Checked first and Unchecked the next time.
            const bool checked = index_.data(Qt::CheckStateRole).toInt() == Qt::Checked;
            view_->model()->setData(index_, checked ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
        } else {
            // The selection model is not null here: a row that is not checkable offers an action
            // only when selects() is true, and that checks it.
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
    // Ids of the parts made so far, in part order; mutable because child() is const and fills it.
    mutable std::vector<QAccessible::Id> parts_;
};

// The list itself. Its rows are keyed by persistent index rather than by number, so a row's
// description stays with its item when rows are inserted, removed or moved around it.
class ListAccessible final : public RowListAccessible<QPersistentModelIndex> {
public:
    explicit ListAccessible(QListView* view) : RowListAccessible(view) {}

    int childCount() const override {
        return view()->model() != nullptr ? view()->model()->rowCount(view()->rootIndex()) : 0;
    }

    QAccessibleInterface* childAt(int x, int y) const override {
        // The point comes in screen coordinates, while indexAt() expects the viewport's.
        const QModelIndex index = view()->indexAt(view()->viewport()->mapFromGlobal(QPoint(x, y)));
        return index.isValid() ? child(index.row()) : nullptr;
    }

protected:
    QPersistentModelIndex keyAt(int index) const override {
        // Needs a model: without one childCount() is 0, so no index is in range.
        return view()->model()->index(index, 0, view()->rootIndex());
    }

    // The key follows its item: after two rows are inserted above row 3, its row() is 5. A removed
    // row gives -1.
    int indexOf(const QPersistentModelIndex& key) const override { return key.isValid() ? key.row() : -1; }

    QAccessibleInterface* describe(const QPersistentModelIndex& key) const override {
        // A row whose index went (a model made anew) is never asked for again.
        forget([](const QPersistentModelIndex& index) { return !index.isValid(); });
        return new RowAccessible(view(), key);
    }

    // Gives -1 while the view lacks the keyboard, even if it still has a current index.
    int focusedIndex() const override {
        return view()->hasFocus() && view()->currentIndex().isValid() ? view()->currentIndex().row() : -1;
    }

private:
    QListView* view() const { return static_cast<QListView*>(widget()); }
};

QAccessibleInterface* factory(const QString&, QObject* object) {
    // Returning null lets Qt go on to its other factories, so unmarked objects keep their usual
    // description.
    if (object == nullptr || !object->property(kDescribed).toBool())
        return nullptr;
    auto* view = qobject_cast<QListView*>(object);
    return view != nullptr ? new ListAccessible(view) : nullptr;
}

} // namespace

void describe(QListView* view, std::vector<RowPart> parts) {
    // A static initializer runs once per process, so the factory is installed once however many
    // views are described.
    static const bool installed = [] {
        QAccessible::installFactory(factory);
        return true;
    }();
    Q_UNUSED(installed);
    // Must be set before the query below, which may run factory() at once.
    view->setProperty(kDescribed, true);
    if (!parts.empty())
        new RowParts(std::move(parts), view);
    // A description Qt made already (naming the view makes one while a reader listens)
    // is dropped, so the next question gets this one.
    QAccessibleInterface* made = QAccessible::queryAccessibleInterface(view);
    // When nothing was made before, the query has just built a ListAccessible through factory(),
    // and it is kept.
    if (made != nullptr && dynamic_cast<ListAccessible*>(made) == nullptr)
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
}

} // namespace kyrozand::ItemRowsAccessible
