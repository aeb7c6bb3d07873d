#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>

class QWidget;

namespace kyrozand {

// Tells when any menu or popover of the program opens or closes: the tray menu,
// context menus, pickers. A panel must not collapse under an open menu, and the menu's
// end is when the panel looks at the pointer again.
//
// A menu is a QMenu shown as a popup (submenus count into the same tracking, so
// `menuTrackingEnded` comes once, when the last one closes); any other popup window
// (a combo box list, a popover of a view) counts as a popover.
//
// A drag that one of our views starts is told here too: its window must stay as it is
// while the pointer is away with the drag (over another program's window), and look at
// the pointer again when the drop is done.
//
// The counts change at once; the signals come on the next turn of the event loop. A
// popup is often hidden by the destructor of what holds it (a file dialog closing its
// completer list), and a listener that looks at widgets then would walk a tree that is
// half taken apart.
class PopupTracker : public QObject {
    Q_OBJECT
public:
    [[nodiscard]] static PopupTracker& shared();

    [[nodiscard]] bool isTrackingMenu() const { return openMenus_ > 0; }
    [[nodiscard]] int openPopovers() const { return openPopovers_; }

    // A drag out of `source` begins, or the one that began ends. Qt runs one drag at a
    // time.
    void beginDrag(QWidget* source);
    void endDrag();
    // The window of the view whose drag is running, or null.
    [[nodiscard]] QWidget* dragSourceWindow() const { return dragWindow_; }

Q_SIGNALS:
    void menuTrackingBegan();
    void menuTrackingEnded();
    void popoverShown();
    void popoverClosed();
    void dragBegan();
    void dragEnded();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    PopupTracker();

    void shown(QWidget* popup);
    void closed(QWidget* popup);
    void emitLater(void (PopupTracker::*signal)());

    // The popups counted as shown, each by what it was when it showed: a widget being
    // destroyed is no longer a QMenu by its type when its last Hide comes.
    struct Open {
        bool menu = false;
        QMetaObject::Connection end;
    };
    QHash<const QObject*, Open> open_;
    int openMenus_ = 0;
    int openPopovers_ = 0;
    QPointer<QWidget> dragWindow_;
    bool dragging_ = false;
};

} // namespace kyrozand
