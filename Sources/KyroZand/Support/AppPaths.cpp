#include "Support/AppPaths.h"

#include <cerrno>
#include <cstdlib>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "Support/ProgramIdentity.h"
#include "zand/Identifiers.h"

namespace kyrozand::AppPaths {

namespace {

// An XDG base directory from the environment. XDG ignores relative values, and so do
// we: they fall back to the default below the home folder.
QString baseDirectory(const char* variable, const char* homeRelativeDefault) {
    const QString value = qEnvironmentVariable(variable);
    if (!value.isEmpty() && QDir::isAbsolutePath(value))
        return QDir::cleanPath(value);
    return QDir::cleanPath(QDir::homePath() + QLatin1Char('/') + QLatin1String(homeRelativeDefault));
}

QString dataHome() {
    return baseDirectory("XDG_DATA_HOME", ".local/share");
}
QString configHome() {
    return baseDirectory("XDG_CONFIG_HOME", ".config");
}

// True when `path` is a folder (not a link) owned by us and closed to everyone else,
// tightening its mode when it is ours but too open.
bool isPrivateFolder(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    struct stat st {};
    if (::lstat(native.constData(), &st) != 0)
        return false;
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        return false;
    if ((st.st_mode & 077) != 0 && ::chmod(native.constData(), 0700) != 0)
        return false;
    return true;
}

} // namespace

QString applicationSupport() {
    return dataHome() + QStringLiteral("/KyroZand");
}

std::optional<QString> pluginStorage(const QString& pluginId) {
    if (!zand::identifiers::isSafeForNaming(pluginId.toStdString()))
        return std::nullopt;
    return dataHome() + QStringLiteral("/KyroZandPlugins/") + pluginId;
}

QString configuration() {
    return configHome() + QStringLiteral("/KyroZand");
}

QString userDefaultsFile() {
    return configuration() + QStringLiteral("/defaults.json");
}

QString autostartFile() {
    return configHome() + QStringLiteral("/autostart/kyrozand.desktop");
}

QString resources() {
    // The kernel's link names the running executable even before the application
    // object exists.
    const QString executableFolder = QCoreApplication::instance() != nullptr
                                         ? QCoreApplication::applicationDirPath()
                                         : QFileInfo(QStringLiteral("/proc/self/exe"))
                                               .canonicalFilePath()
                                               .section(QLatin1Char('/'), 0, -2);
    return QDir::cleanPath(executableFolder + QStringLiteral("/../share/kyrozand"));
}

QString moduleFile(const QString& fileName) {
    const QString installed =
        QDir::cleanPath(QDir(resources()).filePath(QStringLiteral("../../lib/kyrozand/") + fileName));
#ifdef KYROZAND_MODULE_BUILD_DIR
    // An installed program never looks outside its prefix.
    if (!QFileInfo::exists(installed) && !ProgramIdentity::isInstalled())
        return QStringLiteral(KYROZAND_MODULE_BUILD_DIR "/") + fileName;
#endif
    return installed;
}

bool makeDirectory(const QString& path, unsigned mode) {
    const QString clean = QDir::cleanPath(path);
    const QByteArray native = QFile::encodeName(clean);
    struct stat st {};
    if (::stat(native.constData(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            return true;
        errno = ENOTDIR;
        return false;
    }
    const int slash = clean.lastIndexOf(QLatin1Char('/'));
    if (slash > 0 && !makeDirectory(clean.left(slash), mode))
        return false;
    if (::mkdir(native.constData(), mode) != 0 && errno != EEXIST)
        return false;
    return true;
}

std::optional<QString> privateTemporary() {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime)) {
        const QString folder = QDir::cleanPath(runtime) + QStringLiteral("/KyroZand");
        const QByteArray native = QFile::encodeName(folder);
        if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
            return std::nullopt;
        if (!isPrivateFolder(folder))
            return std::nullopt;
        return folder;
    }
    // Without a runtime folder the temporary folder is shared, so the name must not be
    // guessable: made once per process by mkdtemp.
    static std::mutex lock;
    static QString made;
    std::lock_guard guard(lock);
    if (!made.isEmpty() && isPrivateFolder(made))
        return made;
    QString tmp = qEnvironmentVariable("TMPDIR");
    if (tmp.isEmpty() || !QDir::isAbsolutePath(tmp))
        tmp = QStringLiteral("/tmp");
    QByteArray templ = QFile::encodeName(QDir::cleanPath(tmp) + QStringLiteral("/KyroZand-XXXXXX"));
    if (::mkdtemp(templ.data()) == nullptr)
        return std::nullopt;
    made = QFile::decodeName(templ);
    return made;
}

} // namespace kyrozand::AppPaths
