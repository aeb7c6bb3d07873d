#pragma once

// Drives the Tray's one preview window for a list of locations: Space toggles it, the
// menu's "Preview" shows it. The window is made on first use and kept. Closed while it
// has the keyboard, it gives the keyboard back to the control that had it when the
// preview opened (the tile it showed), while that control is still on screen.

#include <QList>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include "Features/Shelf/ShelfPreviewWindow.h"

namespace kyrozand {

class ShelfQuickLookController final : public QObject {
    Q_OBJECT
public:
    [[nodiscard]] static ShelfQuickLookController& shared();
    ~ShelfQuickLookController() override;

    // Closes the window when it is on screen, whatever it is given; else shows.
    void toggle(const QList<QUrl>& urls, int startAt);
    // No locations: nothing, a window on screen stays as it is.
    void show(const QList<QUrl>& urls, int startAt);
    [[nodiscard]] bool isVisible() const;
    [[nodiscard]] ShelfPreviewWindow* window() const { return window_; }

private:
    void closed(bool hadKeyboard);

    QPointer<ShelfPreviewWindow> window_;
    QPointer<QWidget> returnTo_;
};

} // namespace kyrozand
