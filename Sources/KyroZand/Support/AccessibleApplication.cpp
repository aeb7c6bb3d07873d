#include "Support/AccessibleApplication.h"

#include <QAccessibleObject>
#include <QApplication>
#include <QMenu>
#include <QWindow>

namespace kyrozand::AccessibleApplication {

namespace {

class ApplicationAccessible final : public QAccessibleObject {
public:
    ApplicationAccessible() : QAccessibleObject(qApp) {}

    QWindow* window() const override { return nullptr; }
    QAccessibleInterface* parent() const override { return nullptr; }
    int childCount() const override { return static_cast<int>(children().size()); }
    QAccessibleInterface* child(int index) const override {
        const QObjectList shown = children();
        return index >= 0 && index < shown.size() ? QAccessible::queryAccessibleInterface(shown.at(index))
                                                  : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        return child != nullptr ? static_cast<int>(children().indexOf(child->object())) : -1;
    }
    QAccessibleInterface* focusChild() const override {
        // An open menu has the keyboard, whichever window had it before.
        if (QWidget* popup = QApplication::activePopupWidget(); popup != nullptr && standsAlone(popup))
            return QAccessible::queryAccessibleInterface(popup);
        if (QWindow* window = QGuiApplication::focusWindow())
            return window->accessibleRoot();
        return nullptr;
    }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name)
            return QGuiApplication::applicationName();
        if (t == QAccessible::Description)
            return QGuiApplication::applicationFilePath();
        return {};
    }
    QAccessible::Role role() const override { return QAccessible::Application; }
    QAccessible::State state() const override { return {}; }

private:
    // A shown menu whose description names the application as its parent: one opened
    // from a button or a row, not from another menu or a menu bar.
    static bool standsAlone(QWidget* popup) {
        auto* menu = qobject_cast<QMenu*>(popup);
        if (menu == nullptr || !menu->isVisible())
            return false;
        QAccessibleInterface* described = QAccessible::queryAccessibleInterface(menu);
        QAccessibleInterface* parent = described != nullptr ? described->parent() : nullptr;
        return parent != nullptr && parent->object() == qApp;
    }

    // The menus that stand alone, in front of every window while they are open, then the
    // windows Qt lists (every top-level window but pop-ups and the desktop).
    static QObjectList children() {
        QObjectList shown;
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (standsAlone(widget))
                shown.append(widget);
        for (QWindow* window : QGuiApplication::topLevelWindows()) {
            if (window->type() == Qt::Popup || window->type() == Qt::Desktop)
                continue;
            if (QAccessibleInterface* root = window->accessibleRoot();
                root != nullptr && root->object() != nullptr)
                shown.append(root->object());
        }
        return shown;
    }
};

QAccessibleInterface* factory(const QString& className, QObject* object) {
    Q_UNUSED(className);
    if (object != nullptr && object == qApp)
        return new ApplicationAccessible;
    return nullptr;
}

} // namespace

void install() {
    static const bool installed = [] {
        QAccessible::installFactory(factory);
        return true;
    }();
    Q_UNUSED(installed);
    // Qt keeps the first description it made of an object: one made before the factory
    // was there is let go of, so the next question gets this one.
    if (qApp == nullptr)
        return;
    if (QAccessibleInterface* described = QAccessible::queryAccessibleInterface(qApp);
        described != nullptr && dynamic_cast<ApplicationAccessible*>(described) == nullptr)
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(described));
}

} // namespace kyrozand::AccessibleApplication
