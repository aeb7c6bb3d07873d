#include "Features/Shelf/ShelfQuickLookController.h"

#include "Features/Shelf/ShelfPreviewWindow.h"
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
    if (window_ == nullptr)
        window_ = new ShelfPreviewWindow;
    window_->setUrls(urls, startAt);
    if (window_->isVisible())
        window_->show();
    else
        WindowPlacement::open(window_, ShelfPreviewWindow::preferredSize);
    window_->raise();
    window_->activateWindow();
}

} // namespace kyrozand
