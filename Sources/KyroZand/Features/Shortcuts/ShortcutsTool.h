#pragma once

// Where the shortcuts command-line tool is, and whether it can be run. Everything that
// starts the tool (the shortcuts feature, the automations' shortcut action) takes its
// path from here.

#include <QString>

namespace kyrozand {

class UserDefaults;

namespace ShortcutsTool {

// The text setting that names another tool; only an absolute path counts.
inline constexpr char pathKey[] = "shortcuts.toolPath";

// "<folder of the executable>/../libexec/kyrozand/kyrozand-shortcuts".
[[nodiscard]] QString bundledPath();

// The setting "shortcuts.toolPath" when it is an absolute path, else the bundled tool.
[[nodiscard]] QString path(const UserDefaults& defaults);
[[nodiscard]] QString path();

// A regular file (links followed) with an execute bit that this user may execute. A
// file without any execute bit is refused even for root.
[[nodiscard]] bool isExecutable(const QString& path);

// "$XDG_DATA_HOME/KyroZand/Shortcuts", where the bundled tool finds the shortcuts.
[[nodiscard]] QString folder();

// Shows the Shortcuts folder in the file manager, making it (mode 0700) first. It
// stands for "shortcuts://", the Shortcuts application's link.
void openFolder();

} // namespace ShortcutsTool
} // namespace kyrozand
