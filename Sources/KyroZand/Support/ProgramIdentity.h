#pragma once

// How the program is known to the desktop: one reverse-DNS id names its desktop entry,
// its icon in the hicolor theme and its AppStream metainfo (Resources/Desktop), and
// every window carries that icon.

#include <QIcon>
#include <QString>

namespace kyrozand::ProgramIdentity {

inline const QString appId = QStringLiteral("org.kyrozand.KyroZand");
// The desktop entry's Comment, said again by the login entry.
inline const QString comment = QStringLiteral("An interactive panel at the top centre of each display");

// "<resources>/../icons/hicolor": the program's icon theme folder, installed to the
// prefix's and copied into the build tree's.
[[nodiscard]] QString iconTheme();

// "<resources>/../applications/org.kyrozand.KyroZand.desktop": written only by
// `cmake --install`, so its presence tells an installed program from a build folder's.
[[nodiscard]] QString installedDesktopEntry();
[[nodiscard]] bool isInstalled();

// The icon from the PNG sizes in `themeFolder` (a hicolor folder), read from the files
// each time a size is asked for, else from the desktop's icon theme; null when neither
// has it.
[[nodiscard]] QIcon icon(const QString& themeFolder);

// The Icon value of the login entry, and the app_icon of the program's notifications
// (timer banners, file notices): the theme name when the desktop finds the
// installed icon by it (the prefix's share folder is one of the XDG data folders),
// else the icon file's absolute path, so a build folder's or an /opt install's login
// entry still shows it.
[[nodiscard]] QString autostartIcon();

// Gives the application its desktop file name.
void apply();

// Gives every window without an icon of its own the program's icon. Each window made
// afterwards has all eight sizes decoded for it (a few milliseconds), so the program
// does this once its panels are up.
void applyWindowIcon();

// The smallest size alone, for windows no task list or switcher shows (the panels):
// Qt converts every size of a window's icon and sends it to the X server when the
// window is made, some 360 KB for the full set.
[[nodiscard]] QIcon smallIcon();

} // namespace kyrozand::ProgramIdentity
