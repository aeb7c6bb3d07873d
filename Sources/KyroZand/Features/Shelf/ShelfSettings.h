#pragma once

// The three Tray switches, as user-defaults keys with their defaults.

#include <QString>

namespace kyrozand {

class UserDefaults;

namespace ShelfSettings {

inline const QString autoOpenOnDragKey = QStringLiteral("shelf.autoOpenOnDrag");
inline const QString autoRemoveAfterDragKey = QStringLiteral("shelf.autoRemoveAfterDrag");
inline const QString clearOnQuitKey = QStringLiteral("shelf.clearOnQuit");

// The value the user set, else the default (on, off, off).
[[nodiscard]] bool value(const UserDefaults& defaults, const QString& key);

} // namespace ShelfSettings
} // namespace kyrozand
