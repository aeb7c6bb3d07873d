#pragma once

// Where the application keeps its files. Every path follows the XDG base directories
// of the running session, read afresh on each call so tests can point them elsewhere.

#include <optional>

#include <QByteArray>
#include <QString>

namespace kyrozand::AppPaths {

// "$XDG_DATA_HOME/KyroZand" (default "~/.local/share/KyroZand"): the application's own files.
[[nodiscard]] QString applicationSupport();

// "$XDG_DATA_HOME/KyroZandPlugins/<id>": one plugin's storage. Absent when the id could
// step outside that folder (empty, ".", "..", a path separator, a line terminator or NUL).
[[nodiscard]] std::optional<QString> pluginStorage(const QString& pluginId);

// "$XDG_CONFIG_HOME/KyroZand" (default "~/.config/KyroZand").
[[nodiscard]] QString configuration();

// "$XDG_CONFIG_HOME/KyroZand/defaults.json": the user defaults.
[[nodiscard]] QString userDefaultsFile();

// "$XDG_CONFIG_HOME/autostart/kyrozand.desktop": the login item.
[[nodiscard]] QString autostartFile();

// "<folder of the running executable>/../share/kyrozand": the resources installed with
// the program. The build tree has the same layout, so it runs without installing.
[[nodiscard]] QString resources();

// "<resources>/../../lib/kyrozand/<fileName>": one of the program's own modules, loaded
// when first needed. Every module is found here and nowhere else. Tests and benchmarks
// run from other folders of the build tree, so there the build tree's module folder
// stands in when nothing is installed beside them.
[[nodiscard]] QString moduleFile(const QString& fileName);

// A folder only this user can enter, for previews and other short-lived files:
// "$XDG_RUNTIME_DIR/KyroZand" when the session has a runtime folder, otherwise a folder
// with an unpredictable name made once per process in $TMPDIR (or /tmp). Created on the
// first call with mode 0700 and checked to be a real folder of ours; absent when that
// is impossible.
[[nodiscard]] std::optional<QString> privateTemporary();

// Creates the folder and any missing parents with the given mode (existing folders keep
// theirs). False, with errno set, when it cannot be made.
bool makeDirectory(const QString& path, unsigned mode = 0700);

} // namespace kyrozand::AppPaths
