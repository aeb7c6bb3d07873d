#include "Support/ProgramIdentity.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageReader>
#include <QPixmap>

#include "Support/AppPaths.h"

namespace kyrozand::ProgramIdentity {

namespace {

constexpr int kIconSizes[] = {16, 22, 24, 32, 48, 64, 128, 256};

QString pngIn(const QString& themeFolder, int size) {
    return QStringLiteral("%1/%2x%2/apps/%3.png").arg(themeFolder).arg(size).arg(appId);
}

// Our icons are PNG files. A reader left to find the format itself loads every image
// plugin Qt has (SVG, JPEG, GIF, ICO and their libraries) to ask each in turn, which
// cost the start several milliseconds and kept those libraries in memory.
QPixmap readPng(const QString& file) {
    if (!QFileInfo::exists(file))
        return {};
    QImageReader reader(file, "png");
    reader.setAutoDetectImageFormat(false);
    return QPixmap::fromImage(reader.read());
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
        if (const QPixmap pixmap = readPng(pngIn(themeFolder, size)); !pixmap.isNull())
            icon.addPixmap(pixmap);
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
    const QPixmap pixmap = readPng(pngIn(iconTheme(), kIconSizes[0]));
    return pixmap.isNull() ? QIcon::fromTheme(appId) : QIcon(pixmap);
}

} // namespace kyrozand::ProgramIdentity
