/*
 * Sets a file aside with a single rename, after checking that it is a regular file, and then
 * flushes the folder that holds the new name. Failures come back as text built from errno. A
 * missing source counts as success at both the check and the rename, because the file can vanish
 * between the two.
 */
#include "Features/Notes/NotesFileBackup.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kyrozand::NotesFileBackup {

namespace {

QString failure(const char* what, const QString& path, int error) {
    return QStringLiteral("Could not %1 %2: %3")
        .arg(QString::fromUtf8(what), path, QString::fromLocal8Bit(std::strerror(error)));
}

} // namespace

std::optional<QString> moveAside(const QString& source, const QString& backup) {
    const QByteArray sourcePath = QFile::encodeName(source);
    const QByteArray backupPath = QFile::encodeName(backup);
    struct stat st {};
    if (::stat(sourcePath.constData(), &st) != 0) {
        if (errno == ENOENT)
            return std::nullopt;
        return failure("look at", source, errno);
    }
    if (!S_ISREG(st.st_mode))
        return QStringLiteral("Could not keep %1 aside: not a regular file").arg(source);
    // An existing file under the backup name is replaced by the rename, so only the latest one is
    // kept.
    if (std::rename(sourcePath.constData(), backupPath.constData()) != 0) {
        if (errno == ENOENT)
            return std::nullopt;
        return failure("move", source, errno);
    }
    // The new name lasts through a power cut before the next save writes a new file
    // under the old one.
    const QByteArray folder = QFile::encodeName(QFileInfo(backup).absolutePath());
    // The rename has already succeeded, so a folder that can't be opened or flushed is not
    // reported as an error.
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        (void)::fsync(fd);
        ::close(fd);
    }
    return std::nullopt;
}

} // namespace kyrozand::NotesFileBackup
