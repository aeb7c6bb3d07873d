#include "ZandMenu.h"

#include "ShelfController.h"
#include "Support/QuitRequest.h"
#include "zand/widgets/ControlText.h"

#include <QAction>
#include <QCoreApplication>

namespace kyrozand {

QAction* ZandMenu::makeQuitAction(QObject* parent) {
    auto* quit = new QAction(QStringLiteral("Quit KyroZand"), parent);
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    // A key of a menu's action is live only while that menu is open; this one must work
    // from every window, so it is an application key, carried by each window.
    quit->setShortcutContext(Qt::ApplicationShortcut);
    // Windows with unsaved work ask first.
    QObject::connect(quit, &QAction::triggered, quit, [] { QuitRequest::ask(); });
    return quit;
}

ZandMenu::ZandMenu(ShelfController& controller, std::function<void()> openSettings, QAction* quit,
                   QWidget* parent)
    : QMenu(QStringLiteral("KyroZand"), parent), controller_(controller),
      openSettings_(std::move(openSettings)) {
    // A popup shows no title: a screen reader names the menu by this.
    setAccessibleName(title());
    ShelfController* shelf = &controller_;
    addAction(QStringLiteral("Open Zand Here"), this, [shelf] { shelf->openAtPointer(std::nullopt, true); });
    addAction(QStringLiteral("Open on All Displays"), this, [shelf] { shelf->openAll(); });
    displaysAnchor_ = addAction(QStringLiteral("Collapse All"), this, [shelf] { shelf->collapse(); });
    showZands_ = addAction(QStringLiteral("Show Zands"));
    showZands_->setCheckable(true);
    showZands_->setChecked(controller_.isEnabled());
    connect(showZands_, &QAction::triggered, this, [shelf](bool on) { shelf->setEnabled(on); });
    addSeparator();
    addAction(QStringLiteral("Settings\u2026"), this, [this] {
        if (openSettings_)
            openSettings_();
    });
    addSeparator();
    quit_ = quit != nullptr ? quit : makeQuitAction(this);
    addAction(quit_);

    rebuildDisplays();
    connect(&controller_, &ShelfController::displaysChanged, this, &ZandMenu::rebuildDisplays);
    connect(&controller_, &ShelfController::enabledChanged, showZands_, &QAction::setChecked);
}

void ZandMenu::rebuildDisplays() {
    // An item may be the one whose action is running right now, so old items are let
    // go of later, not deleted here.
    for (QAction* item : std::as_const(displayItems_)) {
        removeAction(item);
        item->deleteLater();
    }
    displayItems_.clear();
    ShelfController* shelf = &controller_;
    for (const DisplayChoice& display : controller_.displays()) {
        // The id is taken now, when the item is made.
        const QString id = display.id;
        // A "&" in a display's name is shown as itself, not taken as a shortcut mark.
        auto* item = new QAction(zand::controlText(QStringLiteral("Open on ") + display.name), this);
        connect(item, &QAction::triggered, this, [shelf, id] { shelf->open(id); });
        insertAction(displaysAnchor_, item);
        displayItems_.append(item);
    }
}

} // namespace kyrozand
