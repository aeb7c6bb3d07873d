#include "AppDelegate.h"

#include "Features/Automations/AutomationsFeature.h"
#include "Features/Calendar/CalendarFeature.h"
#include "Features/Calendar/CalendarManager.h"
#include "Features/Hud/HudFeature.h"
#include "Features/Media/MusicManager.h"
#include "Features/Mirror/MirrorFeature.h"
#include "Features/Notes/NotesStore.h"
#include "Features/Shelf/DragDetector.h"
#include "Features/Shelf/ShelfFeature.h"
#include "Features/SystemEvents/SystemEventsFeature.h"
#include "Features/Timers/TimerManager.h"
#include "Modules/ModuleStore.h"
#include "Plugins/NativePluginStore.h"
#include "ShelfController.h"
#include "Support/Migrations.h"
#include "Support/UserDefaults.h"
#include "Support/X11.h"
#include "Workspace/WorkspaceReadLaunch.h"

#include <QPointer>

namespace kyrozand {

AppDelegate::AppDelegate(QObject* parent) : QObject(parent), shelf_(new ShelfController(this)) {}

AppDelegate::~AppDelegate() = default;

void AppDelegate::applicationDidFinishLaunching() {
    if (launched_)
        return;
    launched_ = true;
    // An earlier version's single note becomes the first of the notes.
    Migrations::run(UserDefaults::shared(),
                    [](const QString& scratchText) { NotesStore::shared().createNote(scratchText); });

    // Services start in dependency order: everything a panel may show or call into is
    // running before the panels appear. The plugin host comes first: it owns the
    // action router the other services join.
    NativePluginStore::shared().start();
    AutomationsFeature::start(*shelf_);
    startWorkspaceReadService(*shelf_);
    CalendarFeature::startBusReads();
    shelf_->start();
    // The panels' map requests go to the X server now, so the window manager shows them
    // while the services below start, instead of after them.
    if (xcb_connection_t* x = x11::connection())
        xcb_flush(x);
    // The Tray's file is read on a thread of its own while the rest starts.
    ShelfFeature::start();
    MusicManager::shared().start();
    CalendarManager::shared().start();
    SystemEventsFeature::startBattery();
    // The volume HUD after the battery monitor: the output volume, then its routing.
    HudFeature::start();
    // A finished countdown opens the panel under the pointer on its tools, while the
    // delegate is there to ask.
    TimerManager::shared().onCountdownFinished = [delegate = QPointer<AppDelegate>(this)] {
        if (delegate)
            delegate->shelf().openAtPointer(QStringLiteral("Automations"), false);
    };
    SystemEventsFeature::startBluetoothIfEnabled();
    // Last: a drag toward a notch opens the Tray under the pointer, without the keys.
    DragDetector::shared().onDragNearNotch = [delegate = QPointer<AppDelegate>(this)] {
        if (delegate)
            delegate->shelf().openAtPointer(QStringLiteral("Tray"), false);
    };
    DragDetector::shared().start();
}

void AppDelegate::applicationWillTerminate() {
    if (terminated_)
        return;
    terminated_ = true;
    AutomationsFeature::cancel();
    NativePluginStore::shared().stop();
    // Running work ends before the panels go: no runner process outlives the program,
    // and none finishes into a panel that is already gone.
    ModuleStore::shared().cancelAll();
    // Typing of the last half second is still waiting for its delayed save.
    if (NotesStore* notes = NotesStore::sharedIfMade(); notes != nullptr && notes->dirty())
        notes->saveNow();
    ShelfFeature::clearIfAskedAtQuit();
    MusicManager::shared().stop();
    // The camera is released before the panels go.
    stopMirror();
    // The panels go last, so nothing that is still being stopped can open one.
    shelf_->stop();
    AutomationsFeature::finish();
    UserDefaults::shared().flush();
}

} // namespace kyrozand
