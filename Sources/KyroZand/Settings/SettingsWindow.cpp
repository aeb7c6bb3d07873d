/*
 * Connects the settings panes to the shared registry and builds the window's content. install()
 * adds the symbols and stores one builder per pane; no pane is created there, only when a builder
 * is called with a controller and a parent. content() then makes the root view around the same
 * shared settings store that the builders use.
 */
#include "Settings/SettingsWindow.h"

#include "Panel/AppearancePainter.h"
#include "Settings/AppearanceSettingsView.h"
#include "Settings/GeneralSettingsView.h"
#include "Settings/LayoutSettingsView.h"
#include "Settings/LiveActivitySettingsView.h"
#include "Settings/SettingsPanes.h"
#include "Settings/SettingsRootView.h"
#include "Support/FileNoticeBanner.h"
#include "Support/SettingsNotice.h"

#include <QVBoxLayout>
#include "Settings/SettingsSymbols.h"
#include "Support/SettingsStore.h"
#include "Workspace/WorkspaceViews.h"

namespace kyrozand::SettingsWindow {

void install() {
    SettingsSymbols::install();
    SettingsPanes& panes = SettingsPanes::shared();
    panes.setBuilder(SettingsPane::general, [](ShelfController& controller, QWidget* parent) -> QWidget* {
        return new GeneralSettingsView(controller, SettingsStore::shared(), parent);
    });
    // The address of reduceTransparencyEnabled is passed, not a value read now, so the view can
    // look the state up later.
    panes.setBuilder(SettingsPane::appearance, [](ShelfController& controller, QWidget* parent) -> QWidget* {
        return new AppearanceSettingsView(controller, SettingsStore::shared(), &reduceTransparencyEnabled,
                                          parent);
    });
    panes.setBuilder(SettingsPane::modules, [](ShelfController& controller, QWidget*) -> QWidget* {
        return WorkspaceViews::modulesPane(controller);
    });
    panes.setBuilder(SettingsPane::layout, [](ShelfController&, QWidget* parent) -> QWidget* {
        return new LayoutSettingsView(SettingsStore::shared(), parent);
    });
    panes.setBuilder(SettingsPane::liveActivities, [](ShelfController&, QWidget* parent) -> QWidget* {
        return new LiveActivitySettingsView(SettingsStore::shared(), parent);
    });
}

// The root view is made without a parent, so the caller has to take ownership of it. The banner is
// a child of the root and goes with it.
QWidget* content(ShelfController& controller) {
    auto* root = new SettingsRootView(controller, SettingsStore::shared());
    // Above the panes: the notice about a settings file that could not be read or saved.
    root->column()->insertWidget(0, new FileNoticeBanner(SettingsNotice::shared(), root));
    return root;
}

} // namespace kyrozand::SettingsWindow
