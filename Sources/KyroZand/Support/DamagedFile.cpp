#include "Support/DamagedFile.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kyrozand::DamagedFile {

namespace {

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

int openToRead(const QString& path) {
    return ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
}

bool readFully(int fd, char* buffer, std::size_t size) {
    for (std::size_t done = 0; done < size;) {
        const ssize_t n = ::read(fd, buffer + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Two regular files of the same length compared piece by piece, whatever their size: a
// huge damaged file that is already kept must not be kept a second time. Files that
// change while read count as different.
bool sameBytes(const QString& a, const QString& b) {
    const int first = openToRead(a);
    if (first < 0)
        return false;
    const int second = openToRead(b);
    if (second < 0) {
        ::close(first);
        return false;
    }
    struct stat firstStat {};
    struct stat secondStat {};
    bool same = ::fstat(first, &firstStat) == 0 && ::fstat(second, &secondStat) == 0 &&
                S_ISREG(firstStat.st_mode) && S_ISREG(secondStat.st_mode) &&
                firstStat.st_size == secondStat.st_size;
    if (same && !(firstStat.st_dev == secondStat.st_dev && firstStat.st_ino == secondStat.st_ino)) {
        static constexpr std::size_t kPiece = 1 << 16;
        const auto left = std::make_unique<char[]>(kPiece);
        const auto right = std::make_unique<char[]>(kPiece);
        for (off_t remaining = firstStat.st_size; same && remaining > 0;) {
            const auto piece = static_cast<std::size_t>(std::min<off_t>(remaining, kPiece));
            same = readFully(first, left.get(), piece) && readFully(second, right.get(), piece) &&
                   std::memcmp(left.get(), right.get(), piece) == 0;
            remaining -= static_cast<off_t>(piece);
        }
    }
    ::close(first);
    ::close(second);
    return same;
}

bool regularFile(const QString& path, struct stat& st) {
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

// The names in `folder` that start with `prefix`, as the folder holds them.
QStringList namesStartingWith(const QString& folder, const QByteArray& prefix) {
    QStringList names;
    DIR* dir = ::opendir(QFile::encodeName(folder).constData());
    if (dir == nullptr)
        return names;
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name.startsWith(prefix))
            names.append(QFile::decodeName(name));
    }
    ::closedir(dir);
    names.sort();
    return names;
}

} // namespace

std::optional<QString> keptCopy(const QString& source, const QString& stem) {
    struct stat sourceStat {};
    if (!regularFile(source, sourceStat))
        return std::nullopt;
    const QFileInfo stemInfo(stem);
    const QString folder = stemInfo.absolutePath();
    QStringList candidates{stem};
    for (const QString& name : namesStartingWith(folder, QFile::encodeName(stemInfo.fileName()) + '-'))
        candidates.append(folder + QLatin1Char('/') + name);
    for (const QString& candidate : candidates) {
        struct stat st {};
        // Only copies of the same length are read; most damage differs in length. The
        // source itself (a kept copy being moved on) is no other copy of its bytes.
        if (regularFile(candidate, st) && st.st_size == sourceStat.st_size &&
            !(st.st_dev == sourceStat.st_dev && st.st_ino == sourceStat.st_ino) &&
            sameBytes(candidate, source))
            return candidate;
    }
    return std::nullopt;
}

QString freeName(const QString& stem, const QDateTime& when) {
    const QString stamp = when.toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
    QString name = stem + QLatin1Char('-') + stamp;
    for (int n = 2; present(name); ++n)
        name = stem + QLatin1Char('-') + stamp + QLatin1Char('-') + QString::number(n);
    return name;
}

std::optional<QString> moveToOwnName(const QString& path, const QString& tag, QString* error) {
    const QByteArray from = QFile::encodeName(path);
    // The same bytes kept before (the file damaged the same way again, or put back by
    // hand) replace their copy: a second copy would only take room.
    if (const std::optional<QString> kept = keptCopy(path, path + tag)) {
        if (std::rename(from.constData(), QFile::encodeName(*kept).constData()) == 0)
            return kept;
        if (error != nullptr)
            *error = QString::fromLocal8Bit(std::strerror(errno));
        return std::nullopt;
    }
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
    room.keepAs = backup;
    if (const std::optional<QString> kept = keptCopy(source, backup)) {
        room.keepAs = *kept;
        room.ready = true;
        return room;
    }
    struct stat st {};
    if (::lstat(QFile::encodeName(backup).constData(), &st) != 0) {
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
