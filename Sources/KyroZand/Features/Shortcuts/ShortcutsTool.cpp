/*
 * Decides which shortcuts tool to use, checks that it can be run, and opens the folder that holds
 * the shortcuts. A path from the settings wins over the bundled one.
 */
#include "Features/Shortcuts/ShortcutsTool.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QUrl>

#include <sys/stat.h>
#include <unistd.h>

#include "Support/AppPaths.h"
#include "Support/UserDefaults.h"

namespace kyrozand::ShortcutsTool {

// The ".." is resolved as text, without touching the disk: "/opt/bin" gives
// "/opt/libexec/kyrozand/kyrozand-shortcuts".
QString bundledPath() {
    return QDir::cleanPath(QCoreApplication::applicationDirPath() +
                           QStringLiteral("/../libexec/kyrozand/kyrozand-shortcuts"));
}

QString path(const UserDefaults& defaults) {
    const std::optional<QString> chosen = defaults.text(QString::fromLatin1(pathKey));
    // `isAbsolutePath` also accepts Qt resource paths beginning with ":", which cannot be
    // executed, hence the test for a leading slash.
    if (chosen && QDir::isAbsolutePath(*chosen) && chosen->startsWith(QLatin1Char('/')))
        return *chosen;
    return bundledPath();
}

QString path() {
    return path(UserDefaults::shared());
}

bool isExecutable(const QString& path) {
    const QByteArray file = QFile::encodeName(path);
    struct stat status {};
    // Directories carry execute bits too, so the file type is checked first.
    if (file.isEmpty() || stat(file.constData(), &status) != 0 || !S_ISREG(status.st_mode))
        return false;
    return (status.st_mode & 0111) != 0 && access(file.constData(), X_OK) == 0;
}

QString folder() {
    return AppPaths::applicationSupport() + QStringLiteral("/Shortcuts");
}

} // namespace kyrozand::ShortcutsTool

namespace kyrozand::ShortcutsTool {

void openFolder() {
    const QString shortcuts = folder();
    // If the folder cannot be made, nothing is opened.
    if (!AppPaths::makeDirectory(shortcuts, 0700))
        return;
    QDesktopServices::openUrl(QUrl::fromLocalFile(shortcuts));
}

} // namespace kyrozand::ShortcutsTool
