#pragma once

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

    int openMenus_ = 0;
    int openPopovers_ = 0;
    QPointer<QWidget> dragWindow_;
    bool dragging_ = false;
};

} // namespace kyrozand
