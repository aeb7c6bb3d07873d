#include "Features/Shelf/ShelfQuickLookController.h"

#include <QApplication>

#include "Features/Shelf/ShelfPreviewWindow.h"
#include "ShelfPanel.h"
#include "Support/BringForward.h"
#include "Support/WindowPlacement.h"

namespace kyrozand {

ShelfQuickLookController& ShelfQuickLookController::shared() {
    static auto* controller = new ShelfQuickLookController;
    return *controller;
}

ShelfQuickLookController::~ShelfQuickLookController() {
    delete window_.data();
}

bool ShelfQuickLookController::isVisible() const {
    // A window still waiting for the window manager's word on its frame counts as shown.
    return window_ != nullptr && (window_->isVisible() || WindowPlacement::isOpening(window_));
}

void ShelfQuickLookController::toggle(const QList<QUrl>& urls, int startAt) {
    if (isVisible()) {
        window_->close();
        return;
    }
    show(urls, startAt);
}

void ShelfQuickLookController::show(const QList<QUrl>& urls, int startAt) {
    if (urls.isEmpty())
        return;
    // Where the keyboard goes back to. A preview already open and shown again keeps the
    // place it had.
    if (QWidget* focus = QApplication::focusWidget(); focus != nullptr && focus->window() != window_)
        returnTo_ = focus;
    if (window_ == nullptr) {
        window_ = new ShelfPreviewWindow;
        // On the next turn: the window manager has let go of the closed window by then,
        // and no window is activated inside the hiding.
        connect(window_, &ShelfPreviewWindow::closed, this, &ShelfQuickLookController::closed,
                Qt::QueuedConnection);
    }
    window_->setUrls(urls, startAt);
    if (window_->isVisible()) {
        bringForward(window_);
        return;
    }
    WindowPlacement::open(window_, ShelfPreviewWindow::preferredSize);
    window_->raise();
    window_->activateWindow();
}

void ShelfQuickLookController::closed(bool hadKeyboard) {
    QWidget* target = std::exchange(returnTo_, nullptr);
    // Shown again meanwhile, or closed from elsewhere (the keyboard is where the user
    // put it), or the control is gone (a panel that closed): nothing to give back.
    if (!hadKeyboard || isVisible() || target == nullptr || !target->isVisible())
        return;
    if (auto* panel = qobject_cast<ShelfPanel*>(target->window()))
        panel->takeKeyboard();
    else
        target->activateWindow();
    // Not as a move of the keyboard's own: a tile that gets it back keeps the selection
    // as it was.
    target->setFocus(Qt::ActiveWindowFocusReason);
}

} // namespace kyrozand
