#pragma once

#include <QMenu>
#include <QPointer>

#include <functional>

namespace kyrozand {

class ShelfController;

// The menu of the menu-bar (tray) item. Follows the panel controller: one "Open on …"
// item per connected display, and the "Show Zands" switch.
class ZandMenu final : public QMenu {
    Q_OBJECT
public:
    ZandMenu(ShelfController& controller, std::function<void()> openSettings, QWidget* parent = nullptr);

    [[nodiscard]] QAction* showZandsAction() const { return showZands_; }

private:
    void rebuildDisplays();

    ShelfController& controller_;
    QAction* displaysAnchor_ = nullptr; // the per-display items go before this one
    QList<QAction*> displayItems_;
    std::function<void()> openSettings_;
    QAction* showZands_ = nullptr;
};

} // namespace kyrozand
