#include "Support/AccessibleControls.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAccessibleWidget>
#include <QCheckBox>
#include <QKeySequence>
#include <QMenu>
#include <QMetaObject>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QWidget>

#include <optional>

namespace kyrozand::AccessibleControls {

namespace {

constexpr char roleProperty[] = "zandAccessibleRole";
constexpr char valueProperty[] = "zandAccessibleValue";
constexpr char selectedProperty[] = "zandAccessibleSelected";

// A menu's or a click's work runs on the next turn, not inside the reader's question: a
// menu, a chooser or a dialog it opens runs a loop of its own, and the reader would wait
// for its answer until that loop ends. The work is dropped when the button goes first.
void later(QAbstractButton* button, void (*work)(QAbstractButton*)) {
    QTimer::singleShot(0, button, [button, work] {
        if (button->isEnabled())
            work(button);
    });
}

QMenu* menuOf(const QAbstractButton* button) {
    if (const auto* tool = qobject_cast<const QToolButton*>(button))
        return tool->menu();
    if (const auto* push = qobject_cast<const QPushButton*>(button))
        return push->menu();
    return nullptr;
}

// A button as Qt describes it (role, name, state), with actions that do what its click
// or its key does. Qt's own answer "Toggle" by flipping the checked state without a click
// (a button that acts on its click, or keeps its state itself, does nothing), and "ShowMenu"
// on a button whose menu opens on the press by nothing at all; both still report success.
// A role set by `setRole` wins over the one Qt would choose, also when it is set after the
// button was first described.
class ControlAccessible final : public QAccessibleWidget {
public:
    explicit ControlAccessible(QWidget* widget) : QAccessibleWidget(widget) {}

    QAccessible::Role role() const override {
        if (const std::optional<QAccessible::Role> own = ownRole())
            return *own;
        const QAbstractButton* b = button();
        if (b == nullptr)
            return QAccessibleWidget::role();
        if (menuOf(b) != nullptr) {
            const auto* tool = qobject_cast<const QToolButton*>(b);
            return tool != nullptr && tool->popupMode() == QToolButton::DelayedPopup
                       ? QAccessible::ButtonDropDown
                       : QAccessible::ButtonMenu;
        }
        if (qobject_cast<const QRadioButton*>(b) != nullptr)
            return QAccessible::RadioButton;
        return b->isCheckable() ? QAccessible::CheckBox : QAccessible::Button;
    }

    QString text(QAccessible::Text t) const override {
        const QAbstractButton* b = button();
        if (t == QAccessible::Name) {
            if (!widget()->accessibleName().isEmpty())
                return widget()->accessibleName();
            if (b != nullptr && !b->text().isEmpty())
                return withoutMnemonic(b->text());
        }
        if (t == QAccessible::Value && widget()->property(valueProperty).isValid())
            return widget()->property(valueProperty).toString();
        if (t == QAccessible::Accelerator && b != nullptr) {
            if (const auto* push = qobject_cast<const QPushButton*>(b); push != nullptr && push->isDefault())
                return QKeySequence(Qt::Key_Enter).toString(QKeySequence::NativeText);
            if (const QKeySequence mnemonic = QKeySequence::mnemonic(b->text()); !mnemonic.isEmpty())
                return mnemonic.toString(QKeySequence::NativeText);
        }
        return QAccessibleWidget::text(t);
    }

    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        if (const QAbstractButton* b = button()) {
            s.checkable = b->isCheckable();
            s.checked = b->isChecked();
            if (const auto* box = qobject_cast<const QCheckBox*>(b))
                s.checkStateMixed = box->checkState() == Qt::PartiallyChecked;
            s.pressed = b->isDown();
            s.hasPopup = menuOf(b) != nullptr;
            if (const auto* push = qobject_cast<const QPushButton*>(b))
                s.defaultButton = push->isDefault();
        }
        const QVariant selected = widget()->property(selectedProperty);
        if (selected.isValid()) {
            s.selectable = true;
            s.selected = selected.toBool();
            if (role() == QAccessible::PageTab || role() == QAccessible::CheckBox ||
                role() == QAccessible::RadioButton) {
                s.checkable = true;
                s.checked = selected.toBool();
            }
        }
        return s;
    }

    QStringList actionNames() const override {
        QStringList names;
        const QAbstractButton* b = button();
        // A button shown as text (a count in a pill) is read, not pressed.
        if (b != nullptr && b->isEnabled() && role() != QAccessible::StaticText) {
            const auto* tool = qobject_cast<const QToolButton*>(b);
            if (menuOf(b) != nullptr)
                names << showMenuAction();
            // A button whose press opens its menu does nothing else.
            if (menuOf(b) == nullptr || (tool != nullptr && tool->popupMode() != QToolButton::InstantPopup))
                names << (b->isCheckable() && !ownRole() ? toggleAction() : pressAction());
        }
        if (role() == QAccessible::SpinBox)
            names << increaseAction() << decreaseAction();
        return names + QAccessibleWidget::actionNames();
    }

    void doAction(const QString& name) override {
        if (!widget()->isEnabled())
            return;
        if (QAbstractButton* b = button(); b != nullptr && actionNames().contains(name)) {
            if (name == showMenuAction()) {
                later(b, [](QAbstractButton* shown) {
                    if (auto* tool = qobject_cast<QToolButton*>(shown))
                        tool->showMenu();
                    else if (auto* push = qobject_cast<QPushButton*>(shown))
                        push->showMenu();
                });
                return;
            }
            if (name == pressAction() || name == toggleAction()) {
                // What a click does: the button's own next state, then its clicked signal.
                later(b, [](QAbstractButton* clicked) { clicked->click(); });
                return;
            }
        }
        if (name == increaseAction() || name == decreaseAction()) {
            QMetaObject::invokeMethod(widget(), name == increaseAction() ? "stepUp" : "stepDown");
            return;
        }
        QAccessibleWidget::doAction(name);
    }

    QStringList keyBindingsForAction(const QString& name) const override {
        if (const QAbstractButton* b = button();
            b != nullptr && (name == pressAction() || name == toggleAction()) && !b->shortcut().isEmpty())
            return {b->shortcut().toString(QKeySequence::NativeText)};
        return QAccessibleWidget::keyBindingsForAction(name);
    }

private:
    QAbstractButton* button() const { return qobject_cast<QAbstractButton*>(widget()); }

    static QString withoutMnemonic(QString text) {
        for (qsizetype i = text.indexOf(QLatin1Char('&')); i >= 0 && i < text.size();
             i = text.indexOf(QLatin1Char('&'), i + 1))
            text.remove(i, 1);
        return text;
    }

    std::optional<QAccessible::Role> ownRole() const {
        const QVariant role = widget()->property(roleProperty);
        return role.isValid() ? std::optional(static_cast<QAccessible::Role>(role.toInt())) : std::nullopt;
    }
};

// A scroll area's viewport: Qt makes the area its focus proxy, so it reports the focus
// whenever the area (a text editor) has it, and a screen reader found two focused nodes,
// the editor and an unnamed one inside it. The keys go to the area, which says so.
class ViewportAccessible final : public QAccessibleWidget {
public:
    explicit ViewportAccessible(QWidget* widget) : QAccessibleWidget(widget, QAccessible::Client) {}

    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.focused = false;
        s.focusable = false;
        return s;
    }
};

// A scroll area as Qt describes it (its viewport, the containers of its shown scroll
// bars, its shown corner widget, in that order), but a child asked for by a number past
// the end is none.
class ScrollAreaAccessible final : public QAccessibleWidget {
public:
    explicit ScrollAreaAccessible(QAbstractScrollArea* area) : QAccessibleWidget(area, QAccessible::Client) {}

    bool isValid() const override { return QAccessibleWidget::isValid() && area()->viewport() != nullptr; }
    int childCount() const override { return static_cast<int>(children().size()); }
    QAccessibleInterface* child(int index) const override {
        const QWidgetList shown = children();
        return index >= 0 && index < shown.size() ? QAccessible::queryAccessibleInterface(shown.at(index))
                                                  : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        if (child == nullptr || child->object() == nullptr || !child->object()->isWidgetType())
            return -1;
        return static_cast<int>(children().indexOf(static_cast<QWidget*>(child->object())));
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        if (!area()->isVisible())
            return nullptr;
        for (QWidget* part : children())
            if (QRect(part->mapToGlobal(QPoint(0, 0)), part->size()).contains(x, y))
                return QAccessible::queryAccessibleInterface(part);
        return nullptr;
    }

private:
    QAbstractScrollArea* area() const { return static_cast<QAbstractScrollArea*>(widget()); }
    QWidgetList children() const {
        QWidgetList parts;
        if (QWidget* viewport = area()->viewport())
            parts.append(viewport);
        for (const QScrollBar* bar : {area()->horizontalScrollBar(), area()->verticalScrollBar()})
            if (bar != nullptr && bar->isVisible() && bar->parentWidget() != nullptr)
                parts.append(bar->parentWidget());
        if (QWidget* corner = area()->cornerWidget(); corner != nullptr && corner->isVisible())
            parts.append(corner);
        return parts;
    }
};

// Whether Qt would describe `object` as a plain scroll area: it is one, and no class of
// Qt's between its own and QAbstractScrollArea (a text editor, an item view, a graphics
// view) has a description of its own.
bool describedAsPlainScrollArea(const QObject* object) {
    for (const QMetaObject* meta = object->metaObject(); meta != nullptr; meta = meta->superClass()) {
        const QLatin1String name(meta->className());
        if (name == QLatin1String("QAbstractScrollArea"))
            return true;
        if (name.startsWith(QLatin1Char('Q')) && name != QLatin1String("QScrollArea"))
            return false;
    }
    return false;
}

QAccessibleInterface* scrollAreaFactory(const QString& className, QObject* object) {
    if (object == nullptr || !object->isWidgetType() ||
        className != QLatin1String(object->metaObject()->className()) || !describedAsPlainScrollArea(object))
        return nullptr;
    return new ScrollAreaAccessible(static_cast<QAbstractScrollArea*>(object));
}

// The classes of Qt's buttons: one of ours derived from them is described here when
// Qt's class is asked for, so a class with a description of its own, asked for by its own
// name first, keeps it.
bool isQtButtonClass(const QString& className) {
    static const QStringList names{QStringLiteral("QAbstractButton"), QStringLiteral("QPushButton"),
                                   QStringLiteral("QToolButton"),     QStringLiteral("QCheckBox"),
                                   QStringLiteral("QRadioButton"),    QStringLiteral("QCommandLinkButton")};
    return names.contains(className);
}

QAccessibleInterface* factory(const QString& className, QObject* object) {
    if (object == nullptr || !object->isWidgetType())
        return nullptr;
    auto* widget = static_cast<QWidget*>(object);
    // Asked for the object's own class first, before Qt's factories are asked for the
    // classes it derives from.
    if (className == QLatin1String(object->metaObject()->className())) {
        if (widget->objectName() == QLatin1String("qt_scrollarea_viewport") &&
            widget->parentWidget() != nullptr && widget->focusProxy() == widget->parentWidget())
            return new ViewportAccessible(widget);
        if (object->property(roleProperty).isValid())
            return new ControlAccessible(widget);
    }
    if (qobject_cast<QAbstractButton*>(object) != nullptr && isQtButtonClass(className))
        return new ControlAccessible(widget);
    return nullptr;
}

void ensureFactory() {
    static const bool installed = [] {
        QAccessible::installFactory(factory);
        return true;
    }();
    Q_UNUSED(installed);
}

} // namespace

void describeButtons() {
    ensureFactory();
}

void describeScrollAreas() {
    static const bool installed = [] {
        QAccessible::installFactory(scrollAreaFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

void setRole(QWidget* widget, QAccessible::Role role) {
    ensureFactory();
    widget->setProperty(roleProperty, static_cast<int>(role));
    // Qt describes a widget the first time anything changes on it (setting its text
    // does), and keeps that description: one made before the role is let go of, so the
    // next question gets the role.
    if (QAccessibleInterface* described = QAccessible::queryAccessibleInterface(widget);
        described != nullptr && dynamic_cast<ControlAccessible*>(described) == nullptr)
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(described));
}

void setValueText(QWidget* widget, const QString& value) {
    if (widget->property(valueProperty).toString() == value)
        return;
    widget->setProperty(valueProperty, value);
    if (QAccessible::isActive()) {
        QAccessibleValueChangeEvent event(widget, value);
        QAccessible::updateAccessibility(&event);
    }
}

void setSelected(QWidget* widget, bool selected) {
    const QVariant was = widget->property(selectedProperty);
    if (was.isValid() && was.toBool() == selected)
        return;
    widget->setProperty(selectedProperty, selected);
    if (QAccessible::isActive()) {
        QAccessible::State changed;
        changed.selected = true;
        changed.checked = true;
        QAccessibleStateChangeEvent event(widget, changed);
        QAccessible::updateAccessibility(&event);
    }
}

} // namespace kyrozand::AccessibleControls
