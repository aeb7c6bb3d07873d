/*
 * Picks the command line that opens one page of the desktop's settings program, and starts it. The
 * choice is made from the desktop names and the install test passed in; the shorter overload
 * supplies both from the session, and `canOpen` and `open` go through it, so a button is shown by
 * the same rule that opening follows. Nothing is remembered between calls.
 */
#include "Support/DesktopSettings.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>

namespace kyrozand {

namespace {

QString gnomePanel(DesktopSettings::Page page) {
    switch (page) {
    case DesktopSettings::Page::bluetooth:
        return QStringLiteral("bluetooth");
    case DesktopSettings::Page::notifications:
        return QStringLiteral("notifications");
    }
    // A page added to the enum without a case here and in `kdeModule` would be passed on as an
    // empty argument.
    return {};
}

QString kdeModule(DesktopSettings::Page page) {
    switch (page) {
    case DesktopSettings::Page::bluetooth:
        return QStringLiteral("kcm_bluetooth");
    case DesktopSettings::Page::notifications:
        return QStringLiteral("kcm_notifications");
    }
    return {};
}

} // namespace

std::optional<DesktopSettings::Command>
DesktopSettings::command(Page page, const QString& currentDesktop,
                         const std::function<bool(const QString&)>& isInstalled) {
    const QStringList desktops = currentDesktop.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    // The first known desktop whose program is installed wins: "ubuntu:GNOME" passes over "ubuntu"
    // and matches "GNOME". A known name without its program does not end the search.
    for (const QString& raw : desktops) {
        const QString desktop = raw.trimmed().toUpper();
        // Desktops built on GNOME's settings panels share its control centre.
        if (desktop == QLatin1String("GNOME") || desktop == QLatin1String("UNITY") ||
            desktop == QLatin1String("BUDGIE")) {
            const QString program = QStringLiteral("gnome-control-center");
            if (isInstalled(program))
                return Command{program, {gnomePanel(page)}};
        }
        if (desktop == QLatin1String("KDE")) {
            const QString program = QStringLiteral("systemsettings");
            if (isInstalled(program))
                return Command{program, {kdeModule(page)}};
        }
    }
    return std::nullopt;
}

std::optional<DesktopSettings::Command> DesktopSettings::command(Page page) {
    const QString desktop =
        QProcessEnvironment::systemEnvironment().value(QStringLiteral("XDG_CURRENT_DESKTOP"));
    return command(page, desktop,
                   [](const QString& program) { return !QStandardPaths::findExecutable(program).isEmpty(); });
}

bool DesktopSettings::open(Page page) {
    const std::optional<Command> found = command(page);
    if (!found)
        return false;
    // The full path found on the PATH, so nothing else can stand in between.
    const QString path = QStandardPaths::findExecutable(found->program);
    // The PATH is searched a second time here, so the program may be gone by now and the path
    // empty.
    return !path.isEmpty() && QProcess::startDetached(path, found->arguments);
}

} // namespace kyrozand
