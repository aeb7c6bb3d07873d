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
    // `quit` is the application's one "Quit KyroZand" action, shared with its windows so
    // that Ctrl+Q works wherever the program has the keyboard; without one the menu makes
    // its own.
    ZandMenu(ShelfController& controller, std::function<void()> openSettings, QAction* quit = nullptr,
             QWidget* parent = nullptr);

    [[nodiscard]] QAction* showZandsAction() const { return showZands_; }
    [[nodiscard]] QAction* quitAction() const { return quit_; }

    // "Quit KyroZand" with Ctrl+Q as an application key: it quits in the orderly way (the
    // stores save) whichever window of the program is active, a menu of it open or not.
    [[nodiscard]] static QAction* makeQuitAction(QObject* parent);

private:
    void rebuildDisplays();

    ShelfController& controller_;
    QAction* displaysAnchor_ = nullptr; // the per-display items go before this one
    QList<QAction*> displayItems_;
    std::function<void()> openSettings_;
    QAction* showZands_ = nullptr;
    QAction* quit_ = nullptr;
};

} // namespace kyrozand
