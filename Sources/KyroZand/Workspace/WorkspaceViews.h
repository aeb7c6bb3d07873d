#pragma once

// Where the workspace's views enter the application: the open panels' workspace tab,
// the closed panels' module activity line, the customize window of a display and the
// modules pane of the settings window.

#include <QString>

#include <functional>
#include <optional>

class QWidget;

namespace kyrozand {

class ShelfController;

namespace WorkspaceViews {

// Opens an application window by identifier, with a value for a window group.
using OpenWindow = std::function<void(const QString& identifier, const std::optional<QString>& value)>;

// Puts the workspace into every panel made from now on.
void install(OpenWindow openWindow);

// The content of the customize window "workspace-editor" for a display key.
[[nodiscard]] QWidget* customizeWindow(const QString& displayKey, OpenWindow openWindow);

// The modules pane, built with the shared stores.
[[nodiscard]] QWidget* modulesPane(ShelfController& shelf);

} // namespace WorkspaceViews

} // namespace kyrozand
