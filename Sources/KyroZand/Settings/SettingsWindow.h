#pragma once

// Where the settings window enters the application: its own four panes and the
// Modules pane join the pane registry, and the window's content is made from it.

class QWidget;

namespace kyrozand {

class ShelfController;

namespace SettingsWindow {

// Registers the General, Appearance, Modules, Layout and Live Activities panes and the
// pane symbols. Called once, before the window is first opened.
void install();

// The content of the window "workbench".
[[nodiscard]] QWidget* content(ShelfController& controller);

} // namespace SettingsWindow

} // namespace kyrozand
