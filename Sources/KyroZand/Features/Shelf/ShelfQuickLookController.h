#pragma once

// Drives the Tray's one preview window for a list of locations: Space toggles it, the
// menu's "Preview" shows it. The window is made on first use and kept.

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
    QPointer<ShelfPreviewWindow> window_;
};

} // namespace kyrozand
