#include "AppDelegate.h"

#include "Features/SystemEvents/SystemEventsFeature.h"

#include "ShelfController.h"
#include "Support/Migrations.h"
#include "Support/UserDefaults.h"

namespace kyrozand {

AppDelegate::AppDelegate(QObject* parent) : QObject(parent), shelf_(new ShelfController(this)) {}

AppDelegate::~AppDelegate() = default;

void AppDelegate::applicationDidFinishLaunching() {
    if (launched_)
        return;
    launched_ = true;
    // An earlier version's single note goes to the notes store; there is no such store
    // yet, so no import callback is given and that migration waits for a later launch.
    Migrations::run(UserDefaults::shared(), {});

    // Services start in dependency order: everything a panel may show or call into is
    // running before the panels appear.
    shelf_->start();
    SystemEventsFeature::startBattery();
    SystemEventsFeature::startBluetoothIfEnabled();
}

void AppDelegate::applicationWillTerminate() {
    if (terminated_)
        return;
    terminated_ = true;
    // The panels go last, so nothing that is still being stopped can open one.
    shelf_->stop();
    UserDefaults::shared().flush();
}

} // namespace kyrozand
