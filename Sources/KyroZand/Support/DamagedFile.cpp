#include "Support/DamagedFile.h"

#include <QFile>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>

#include "zand/FileStore.h"

namespace kyrozand::DamagedFile {

namespace {

// Copies compared byte for byte are read up to this size; larger ones count as different.
constexpr std::uintmax_t kCompareLimit = std::uintmax_t(64) * 1024 * 1024;

bool present(const QString& path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

// A rename that fails with EEXIST instead of replacing what is at `to`.
int renameNoReplace(const QByteArray& from, const QByteArray& to) {
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return -1;
    // A file system without the flag: a new hard link cannot replace anything either.
    if (::link(from.constData(), to.constData()) != 0)
        return -1;
    if (::unlink(from.constData()) != 0) {
        const int error = errno;
        ::unlink(to.constData());
        errno = error;
        return -1;
    }
    return 0;
}

bool sameBytes(const QString& a, const QString& b) {
    const auto first = zand::files::readBounded(QFile::encodeName(a).toStdString(), kCompareLimit);
    if (first.status != zand::files::ReadResult::Status::loaded)
        return false;
    const auto second = zand::files::readBounded(QFile::encodeName(b).toStdString(), kCompareLimit);
    return second.status == zand::files::ReadResult::Status::loaded && first.bytes == second.bytes;
}

} // namespace

QString freeName(const QString& stem, const QDateTime& when) {
    const QString stamp = when.toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
    QString name = stem + QLatin1Char('-') + stamp;
    for (int n = 2; present(name); ++n)
        name = stem + QLatin1Char('-') + stamp + QLatin1Char('-') + QString::number(n);
    return name;
}

std::optional<QString> moveToOwnName(const QString& path, const QString& tag, QString* error) {
    const QByteArray from = QFile::encodeName(path);
    // Another file may take the free name between the look and the move: then the next one.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString aside = freeName(path + tag, QDateTime::currentDateTimeUtc());
        if (renameNoReplace(from, QFile::encodeName(aside)) == 0)
            return aside;
        if (errno != EEXIST)
            break;
    }
    if (error != nullptr)
        *error = QString::fromLocal8Bit(std::strerror(errno));
    return std::nullopt;
}

Room makeRoom(const QString& backup, const QString& source) {
    Room room;
    struct stat st {};
    if (::lstat(QFile::encodeName(backup).constData(), &st) != 0 || sameBytes(backup, source)) {
        room.ready = true;
        return room;
    }
    // Only a copy of ours is moved; anything else under that name is left alone.
    if (!S_ISREG(st.st_mode)) {
        room.error = QStringLiteral("%1 is not a file").arg(backup);
        return room;
    }
    QString error;
    room.earlierCopy = moveToOwnName(backup, QString(), &error);
    room.ready = room.earlierCopy.has_value();
    if (!room.ready)
        room.error = QStringLiteral("Could not move the earlier copy %1 aside: %2").arg(backup, error);
    return room;
}

} // namespace kyrozand::DamagedFile
