/*
 * Presents one display's shelf controller to the panel views through the PanelHost interface they
 * are written against. Reads ask the controller at each call and nothing is cached here, commands
 * go straight to it, and its change signals are passed on as the host's own. A view therefore
 * learns of a change the same way whether it asked for it or the controller made it.
 */
#include "Panel/DisplayPanelHost.h"

#include "DisplayShelfController.h"
#include "Panel/ZandPanelView.h"
#include "Support/DisplayIdentity.h"
#include "Support/SettingsStore.h"

namespace kyrozand {

DisplayPanelHost::DisplayPanelHost(DisplayShelfController& controller, QObject* parent)
    : PanelHost(parent), controller_(controller) {
    // Signal to signal: the host emits while the controller is still emitting, and the links end
    // when either object is destroyed.
    connect(&controller, &DisplayShelfController::screenChanged, this, &PanelHost::screenChanged);
    connect(&controller, &DisplayShelfController::expandedChanged, this, &PanelHost::expandedChanged);
    connect(&controller, &DisplayShelfController::pinnedChanged, this, &PanelHost::pinnedChanged);
    connect(&controller, &DisplayShelfController::tabChanged, this, &PanelHost::tabChanged);
    connect(&controller, &DisplayShelfController::contentTopInsetChanged, this,
            &PanelHost::contentTopInsetChanged);
}

QScreen* DisplayPanelHost::screen() const {
    return controller_.screen();
}

QString DisplayPanelHost::appearanceKey() const {
    return controller_.appearanceKey();
}

QString DisplayPanelHost::displayName() const {
    return DisplayIdentity::displayName(controller_.screen());
}

bool DisplayPanelHost::isExpanded() const {
    return controller_.isExpanded();
}

bool DisplayPanelHost::isPinned() const {
    return controller_.isPinned();
}

void DisplayPanelHost::setPinned(bool pinned) {
    controller_.setPinned(pinned);
}

QString DisplayPanelHost::tab() const {
    return controller_.tab();
}

void DisplayPanelHost::setTab(const QString& tab) {
    controller_.setTab(tab);
}

double DisplayPanelHost::wingWidth() const {
    return controller_.wingWidth();
}

void DisplayPanelHost::setWingWidth(double width) {
    controller_.setWingWidth(width);
}

double DisplayPanelHost::contentTopInset() const {
    return controller_.contentTopInset();
}

void DisplayPanelHost::reposition(bool animated) {
    controller_.reposition(animated);
}

void DisplayPanelHost::expand(bool focus) {
    controller_.expand(focus);
}

void DisplayPanelHost::collapse() {
    controller_.collapse();
}

// The host is made first and without a parent, because the view's constructor needs a reference to
// it; the view then adopts it. Children go in the base class destructor, so the host still exists
// while ZandPanelView's own destructor runs. The controller is held by reference and must outlive
// the view.
QWidget* makeZandPanelView(DisplayShelfController& controller, MainScheduler& scheduler) {
    auto* host = new DisplayPanelHost(controller);
    auto* view = new ZandPanelView(*host, SettingsStore::shared(), scheduler);
    host->setParent(view);
    return view;
}

} // namespace kyrozand
