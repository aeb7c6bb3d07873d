#pragma once

#include <QObject>

namespace kyrozand {

// Tells when any menu or popover of the program opens or closes: the tray menu,
// context menus, pickers. A panel must not collapse under an open menu, and the menu's
// end is when the panel looks at the pointer again.
//
// A menu is a QMenu shown as a popup (submenus count into the same tracking, so
// `menuTrackingEnded` comes once, when the last one closes); any other popup window
// (a combo box list, a popover of a view) counts as a popover.
class PopupTracker : public QObject {
    Q_OBJECT
public:
    [[nodiscard]] static PopupTracker& shared();

    [[nodiscard]] bool isTrackingMenu() const { return openMenus_ > 0; }
    [[nodiscard]] int openPopovers() const { return openPopovers_; }

Q_SIGNALS:
    void menuTrackingBegan();
    void menuTrackingEnded();
    void popoverShown();
    void popoverClosed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    PopupTracker();

    int openMenus_ = 0;
    int openPopovers_ = 0;
};

} // namespace kyrozand
