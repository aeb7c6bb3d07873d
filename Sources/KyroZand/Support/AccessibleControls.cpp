#include "Support/AccessibleControls.h"

#include <QAbstractButton>
#include <QAccessibleWidget>
#include <QMetaObject>
#include <QWidget>

namespace kyrozand::AccessibleControls {

namespace {

constexpr char roleProperty[] = "zandAccessibleRole";
constexpr char valueProperty[] = "zandAccessibleValue";
constexpr char selectedProperty[] = "zandAccessibleSelected";

class ControlAccessible final : public QAccessibleWidget {
public:
    ControlAccessible(QWidget* widget, QAccessible::Role role) : QAccessibleWidget(widget, role) {}

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name) {
            if (!widget()->accessibleName().isEmpty())
                return widget()->accessibleName();
            if (const auto* button = qobject_cast<const QAbstractButton*>(widget()))
                return button->text();
        }
        if (t == QAccessible::Value)
            return widget()->property(valueProperty).toString();
        return QAccessibleWidget::text(t);
    }

    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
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
        // A button shown as text (a count in a pill) is read, not pressed.
        if (qobject_cast<const QAbstractButton*>(widget()) != nullptr && role() != QAccessible::StaticText)
            names << pressAction();
        if (role() == QAccessible::SpinBox)
            names << increaseAction() << decreaseAction();
        return names + QAccessibleWidget::actionNames();
    }

    void doAction(const QString& name) override {
        if (!widget()->isEnabled())
            return;
        if (name == pressAction()) {
            if (auto* button = qobject_cast<QAbstractButton*>(widget()))
                button->click();
            return;
        }
        if (name == increaseAction() || name == decreaseAction()) {
            QMetaObject::invokeMethod(widget(), name == increaseAction() ? "stepUp" : "stepDown");
            return;
        }
        QAccessibleWidget::doAction(name);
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

QAccessibleInterface* factory(const QString& className, QObject* object) {
    // Asked for the object's own class first, before Qt's factories are asked for the
    // classes it derives from.
    if (object == nullptr || !object->isWidgetType() ||
        className != QLatin1String(object->metaObject()->className()))
        return nullptr;
    if (auto* widget = static_cast<QWidget*>(object);
        widget->objectName() == QLatin1String("qt_scrollarea_viewport") &&
        widget->parentWidget() != nullptr && widget->focusProxy() == widget->parentWidget())
        return new ViewportAccessible(widget);
    const QVariant role = object->property(roleProperty);
    if (!role.isValid())
        return nullptr;
    return new ControlAccessible(static_cast<QWidget*>(object), static_cast<QAccessible::Role>(role.toInt()));
}

void ensureFactory() {
    static const bool installed = [] {
        QAccessible::installFactory(factory);
        return true;
    }();
    Q_UNUSED(installed);
}

} // namespace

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
