#include "Support/ProgramIdentity.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>

#include "Support/AppPaths.h"

namespace kyrozand::ProgramIdentity {

namespace {

constexpr int kIconSizes[] = {16, 22, 24, 32, 48, 64, 128, 256};

QString pngIn(const QString& themeFolder, int size) {
    return QStringLiteral("%1/%2x%2/apps/%3.png").arg(themeFolder).arg(size).arg(appId);
}

QStringList dataFolders() {
    QString home = qEnvironmentVariable("XDG_DATA_HOME");
    if (home.isEmpty() || !QDir::isAbsolutePath(home))
        home = QDir::homePath() + QStringLiteral("/.local/share");
    QString dirs = qEnvironmentVariable("XDG_DATA_DIRS");
    if (dirs.isEmpty())
        dirs = QStringLiteral("/usr/local/share:/usr/share");
    QStringList folders{QDir::cleanPath(home)};
    for (const QString& dir : dirs.split(QLatin1Char(':'), Qt::SkipEmptyParts))
        if (QDir::isAbsolutePath(dir))
            folders.append(QDir::cleanPath(dir));
    return folders;
}

} // namespace

QString iconTheme() {
    return QDir::cleanPath(AppPaths::resources() + QStringLiteral("/../icons/hicolor"));
}

QString installedDesktopEntry() {
    return QDir::cleanPath(AppPaths::resources() + QStringLiteral("/../applications/") + appId +
                           QStringLiteral(".desktop"));
}

bool isInstalled() {
    return QFileInfo::exists(installedDesktopEntry());
}

QIcon icon(const QString& themeFolder) {
    QIcon icon;
    for (int size : kIconSizes) {
        const QString file = pngIn(themeFolder, size);
        if (QFileInfo::exists(file))
            icon.addFile(file, QSize(size, size));
    }
    if (icon.isNull())
        icon = QIcon::fromTheme(appId);
    return icon;
}

QString autostartIcon() {
    const QString theme = iconTheme();
    const QString share = QDir::cleanPath(theme + QStringLiteral("/../.."));
    if (isInstalled() && dataFolders().contains(share))
        return appId;
    const QString file = pngIn(theme, 256);
    return QFileInfo::exists(file) ? file : appId;
}

void apply() {
    QGuiApplication::setDesktopFileName(appId);
}

void applyWindowIcon() {
    QGuiApplication::setWindowIcon(icon(iconTheme()));
}

QIcon smallIcon() {
    const QString file = pngIn(iconTheme(), kIconSizes[0]);
    return QFileInfo::exists(file) ? QIcon(file) : QIcon::fromTheme(appId);
}

} // namespace kyrozand::ProgramIdentity
