/*
 * Builds accessible elements for widgets that paint their own cells. Qt asks the factory about an
 * object, and one that is both a QWidget and an AccessibleCells gets a container, which makes and
 * registers cell elements when they are first asked for. A cell holds only an index and passes
 * questions and presses on to the widget, so its answers follow the current data. The container
 * removes the registered cells when it goes.
 */
#include "PaintedCellsAccessible.h"

#include <QAccessibleWidget>
#include <QPointer>
#include <QWidget>
#include <QWindow>

#include <mutex>
#include <vector>

namespace zand {

namespace {

// One drawn cell. It names its widget and place, so it stays harmless after the cells
// change: an index past the end is simply no longer valid.
class CellInterface final : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    CellInterface(QWidget* widget, AccessibleCells* cells, int index)
        : widget_(widget), cells_(cells), index_(index) {}

    // The order of the test matters: widget_ clears itself when the widget is destroyed, and
    // cells_ is that same object through its other base, so it may be called only after widget_
    // has passed.
    [[nodiscard]] bool isValid() const override { return widget_ && index_ < cells_->accessibleCellCount(); }
    // A painted cell has no QObject behind it, which is why the container registers it and finds
    // it by id.
    [[nodiscard]] QObject* object() const override { return nullptr; }
    [[nodiscard]] QWindow* window() const override {
        return widget_ ? widget_->window()->windowHandle() : nullptr;
    }
    [[nodiscard]] QList<std::pair<QAccessibleInterface*, QAccessible::Relation>>
    relations(QAccessible::Relation) const override {
        return {};
    }
    [[nodiscard]] QAccessibleInterface* focusChild() const override { return nullptr; }
    [[nodiscard]] QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    [[nodiscard]] QAccessibleInterface* parent() const override {
        return widget_ ? QAccessible::queryAccessibleInterface(widget_.data()) : nullptr;
    }
    [[nodiscard]] QAccessibleInterface* child(int) const override { return nullptr; }
    [[nodiscard]] int childCount() const override { return 0; }
    [[nodiscard]] int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    [[nodiscard]] QString text(QAccessible::Text t) const override {
        return t == QAccessible::Name && isValid() ? cells_->accessibleCellName(index_) : QString();
    }
    void setText(QAccessible::Text, const QString&) override {}
    [[nodiscard]] QRect rect() const override {
        if (!isValid())
            return {};
        // Qt expects screen coordinates: a cell at (12, 40) in a widget whose corner is at (300,
        // 200) is reported at (312, 240), its size unchanged.
        const QRect local = cells_->accessibleCellRect(index_);
        return QRect(widget_->mapToGlobal(local.topLeft()), local.size());
    }
    [[nodiscard]] QAccessible::Role role() const override { return cells_->accessibleCellRole(); }
    [[nodiscard]] QAccessible::State state() const override {
        QAccessible::State s;
        if (!isValid()) {
            s.invalid = true;
            return s;
        }
        s.selectable = true;
        s.selected = cells_->accessibleCellSelected(index_);
        s.disabled = !cells_->accessibleCellEnabled(index_);
        return s;
    }
    void* interface_cast(QAccessible::InterfaceType type) override {
        // The cast is needed because the result is a void pointer: it must point at the action
        // base, which lies elsewhere in the object than the first base.
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this)
                                                    : nullptr;
    }
    [[nodiscard]] QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& name) override {
        // Checked at the moment of the press, since a client may hold the element while cells go
        // or become disabled.
        if (name == pressAction() && isValid() && cells_->accessibleCellEnabled(index_))
            cells_->accessibleCellPress(index_);
    }
    [[nodiscard]] QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    QPointer<QWidget> widget_;
    AccessibleCells* cells_;
    int index_;
};

class CellsContainer final : public QAccessibleWidget {
public:
    CellsContainer(QWidget* widget, AccessibleCells* cells)
        : QAccessibleWidget(widget, QAccessible::List), cells_(cells) {}
    ~CellsContainer() override {
        // Registered interfaces belong to Qt's registry, so they are deleted through their ids and
        // not directly.
        for (QAccessible::Id id : ids_)
            QAccessible::deleteAccessibleInterface(id);
    }

    [[nodiscard]] int childCount() const override { return cells_->accessibleCellCount(); }
    [[nodiscard]] QAccessibleInterface* child(int index) const override {
        if (index < 0 || index >= childCount())
            return nullptr;
        // Fills every gap up to the index, so ids_[i] is the element for cell i: asking for child
        // 3 first makes 0 to 3. Elements stay when the count shrinks, report themselves invalid,
        // and serve again if it grows back.
        while (static_cast<int>(ids_.size()) <= index) {
            auto* cell = new CellInterface(widget(), cells_, static_cast<int>(ids_.size()));
            ids_.push_back(QAccessible::registerAccessibleInterface(cell));
        }
        return QAccessible::accessibleInterface(ids_[static_cast<std::size_t>(index)]);
    }
    [[nodiscard]] int indexOfChild(const QAccessibleInterface* child) const override {
        // Only elements already handed out can match, so nothing is created here.
        for (std::size_t i = 0; i < ids_.size(); ++i)
            if (QAccessible::accessibleInterface(ids_[i]) == child)
                return static_cast<int>(i);
        return -1;
    }

private:
    AccessibleCells* cells_;
    // Mutable because child() is const yet makes elements on demand.
    mutable std::vector<QAccessible::Id> ids_;
};

QAccessibleInterface* factory(const QString&, QObject* object) {
    auto* widget = qobject_cast<QWidget*>(object);
    auto* cells = dynamic_cast<AccessibleCells*>(object);
    // A null answer tells Qt that this factory does not cover the object, and it goes on to
    // others.
    return widget && cells ? new CellsContainer(widget, cells) : nullptr;
}

} // namespace

void installPaintedCellsAccessibility() {
    // Each collection view calls this from its constructor, and the flag keeps the factory from
    // being added again.
    static std::once_flag once;
    std::call_once(once, [] { QAccessible::installFactory(factory); });
}

} // namespace zand
