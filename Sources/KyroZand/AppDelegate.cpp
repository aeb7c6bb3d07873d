#include "AppDelegate.h"

#include "Features/Notes/NotesStore.h"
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
    // An earlier version's single note becomes the first of the notes.
    Migrations::run(UserDefaults::shared(),
                    [](const QString& scratchText) { NotesStore::shared().createNote(scratchText); });

    // Services start in dependency order: everything a panel may show or call into is
    // running before the panels appear.
    shelf_->start();
}

void AppDelegate::applicationWillTerminate() {
    if (terminated_)
        return;
    terminated_ = true;
    // Typing of the last half second is still waiting for its delayed save.
    if (NotesStore& notes = NotesStore::shared(); notes.dirty())
        notes.saveNow();
    // The panels go last, so nothing that is still being stopped can open one.
    shelf_->stop();
    UserDefaults::shared().flush();
}

} // namespace kyrozand
