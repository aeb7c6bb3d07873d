#include "Support/AccessibleControls.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QScrollBar>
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

// A scroll area as Qt describes it (its viewport, the containers of its shown scroll
// bars, its shown corner widget, in that order), but a child asked for by a number past
// the end is none.
class ScrollAreaAccessible final : public QAccessibleWidget {
public:
    explicit ScrollAreaAccessible(QAbstractScrollArea* area) : QAccessibleWidget(area, QAccessible::Client) {}

    bool isValid() const override {
        return QAccessibleWidget::isValid() && area()->viewport() != nullptr;
    }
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
