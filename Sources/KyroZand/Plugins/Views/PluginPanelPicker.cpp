/*
 * Gives the picker's tab bar its own accessibility tree, in which a tab's focus follows the bar's
 * real keyboard focus. Constructing a picker installs a factory, which Qt asks for an interface
 * and which answers for this class alone. The bar's interface creates a tab interface when a place
 * is first asked for, registers it with Qt and deletes it in its destructor. Tabs hold just a
 * guarded bar pointer and an index, and read the rest from the bar at each question.
 */
#include "Plugins/Views/PluginPanelPicker.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHash>
#include <QPointer>

namespace kyrozand {

namespace {

// One tab of the picker. It stands for a place in the bar, not an object: asked about a
// place the bar no longer has, it is invalid.
class TabAccessible final : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    TabAccessible(QTabBar* bar, int index) : bar_(bar), index_(index) {}

    // Qt reaches the press action through this cast; without it a tab could be read but not
    // activated.
    void* interface_cast(QAccessible::InterfaceType type) override {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this)
                                                    : nullptr;
    }

    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return parent() != nullptr ? parent()->window() : nullptr; }
    // The bar can shrink under a kept index: index 2 is valid with three tabs, invalid with two,
    // and valid again when a third is added.
    bool isValid() const override { return bar_ && index_ < bar_->count(); }
    QAccessible::Role role() const override { return QAccessible::PageTab; }

    QAccessible::State state() const override {
        QAccessible::State s;
        if (!isValid()) {
            s.invalid = true;
            return s;
        }
        s.focusable = true;
        s.selectable = true;
        s.checkable = true;
        s.disabled = !bar_->isTabEnabled(index_) || !bar_->isEnabled();
        s.invisible = !bar_->isVisible() || !bar_->isTabVisible(index_);
        const bool current = index_ == bar_->currentIndex();
        s.selected = current;
        s.checked = current;
        // Only the control that takes the keys is focused.
        s.focused = current && bar_->hasFocus();
        return s;
    }

    QRect rect() const override {
        if (!isValid())
            return {};
        const QRect tab = bar_->tabRect(index_);
        // Accessibility rectangles are in screen coordinates, while tabRect answers in the bar's
        // own.
        return QRect(bar_->mapToGlobal(tab.topLeft()), tab.size());
    }

    QString text(QAccessible::Text t) const override {
        if (!isValid())
            return {};
        if (t == QAccessible::Name) {
            // An explicit accessible name wins. Otherwise the tab's text is used with its escaped
            // ampersands undone, so "Sound && Light" is read as "Sound & Light".
            const QString name = bar_->accessibleTabName(index_);
            return name.isEmpty()
                       ? QString(bar_->tabText(index_)).replace(QStringLiteral("&&"), QStringLiteral("&"))
                       : name;
        }
        if (t == QAccessible::Description)
            return bar_->tabToolTip(index_);
        return {};
    }
    void setText(QAccessible::Text, const QString&) override {}

    QAccessibleInterface* parent() const override {
        return bar_ ? QAccessible::queryAccessibleInterface(bar_.data()) : nullptr;
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }

    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& name) override {
        // The tab may have gone or been disabled since the reader listed its actions, so both are
        // checked again before switching.
        if (name == pressAction() && isValid() && bar_->isTabEnabled(index_))
            bar_->setCurrentIndex(index_);
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

    [[nodiscard]] int index() const { return index_; }

private:
    QPointer<QTabBar> bar_;
    int index_;
};

class PickerAccessible final : public QAccessibleWidget {
public:
    explicit PickerAccessible(QTabBar* bar) : QAccessibleWidget(bar, QAccessible::PageTabList) {}
    // The tab interfaces belong to no QObject whose end would remove them from Qt's registry, so
    // they are released here by id.
    ~PickerAccessible() override {
        for (const QAccessible::Id id : std::as_const(tabs_))
            QAccessible::deleteAccessibleInterface(id);
    }

    int childCount() const override { return bar()->count(); }
    QAccessibleInterface* child(int index) const override {
        if (index < 0 || index >= bar()->count())
            return nullptr;
        // Handing out the registered interface again keeps a tab's identity stable between
        // questions. A missing entry gives id 0, which Qt does not assign. Entries stay when the
        // bar shrinks; the range check above hides them until the place exists again.
        if (const QAccessible::Id id = tabs_.value(index))
            return QAccessible::accessibleInterface(id);
        auto* tab = new TabAccessible(bar(), index);
        tabs_.insert(index, QAccessible::registerAccessibleInterface(tab));
        return tab;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        // Checking the parent first rejects tabs of another bar, whose index would otherwise be
        // taken for a place in this one.
        if (child == nullptr || child->parent() != this)
            return -1;
        const auto* tab = dynamic_cast<const TabAccessible*>(child);
        return tab != nullptr ? tab->index() : -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        const int index = bar()->tabAt(bar()->mapFromGlobal(QPoint(x, y)));
        return index >= 0 ? child(index) : nullptr;
    }
    QAccessibleInterface* focusChild() const override {
        // With no tabs the current index is -1, for which child() returns null.
        return bar()->hasFocus() ? child(bar()->currentIndex()) : nullptr;
    }

private:
    [[nodiscard]] QTabBar* bar() const { return static_cast<QTabBar*>(widget()); }

    // Mutable because child() is const in Qt's interface yet fills this map on demand.
    mutable QHash<int, QAccessible::Id> tabs_;
};

QAccessibleInterface* factory(const QString& className, QObject* object) {
    // Qt offers every class name to its factories; null lets it go on to another one. The name
    // compared is the one moc records, so the class needs its Q_OBJECT macro.
    if (object == nullptr || className != QLatin1String(PluginPanelPicker::staticMetaObject.className()))
        return nullptr;
    return new PickerAccessible(static_cast<QTabBar*>(object));
}

} // namespace

PluginPanelPicker::PluginPanelPicker(QWidget* parent) : QTabBar(parent) {
    // A local static runs its initializer once, so further pickers do not install the factory
    // again.
    static const bool installed = [] {
        QAccessible::installFactory(factory);
        return true;
    }();
    Q_UNUSED(installed);
}

} // namespace kyrozand
