/*
 * Follows files through renames and moves by keeping one O_PATH descriptor open per entry id and
 * asking the kernel, through /proc/self/fd, where that file lies now. Taking hold first checks the
 * file's device and makes room under the descriptor limit. The map of descriptors owns them:
 * replacing or releasing an entry closes its descriptor, and the destructor closes the rest. An
 * entry whose place cannot be found is released, so it must be held anew to be followed again.
 */
#include "Features/Shelf/ShelfFileHold.h"

#include <QDebug>
#include <QDir>
#include <QFile>

#include <cstdio>
#include <limits>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kyrozand {

namespace {

quint64 deviceOf(const QByteArray& path) {
    // Unlike the lstat calls below, this follows links, so a linked home directory gives the
    // device of its target.
    struct stat info {};
    return ::stat(path.constData(), &info) == 0 ? static_cast<quint64>(info.st_dev) : 0;
}

} // namespace

ShelfFileHold::ShelfFileHold() {
    rootDevice_ = deviceOf("/");
    homeDevice_ = deviceOf(QFile::encodeName(QDir::homePath()));
}

ShelfFileHold::~ShelfFileHold() {
    for (const int fd : std::as_const(held_))
        ::close(fd);
}

bool ShelfFileHold::holdsOn(const QByteArray& path) const {
    struct stat info {};
    if (::lstat(path.constData(), &info) != 0)
        return false;
    const auto device = static_cast<quint64>(info.st_dev);
    // A device lookup that failed in the constructor left 0, which must not count as a match. A
    // descriptor kept open makes its file system busy for unmounting, so files on other devices
    // are not held.
    return device != 0 && (device == rootDevice_ || device == homeDevice_);
}

bool ShelfFileHold::makeRoom() {
    // Descriptors are numbered from kLowestNumber up, so the limit has to lie above that start
    // plus those held and the reserve.
    const qint64 wanted = kLowestNumber + held_.size() + kReserve;
    if (softLimit_ > wanted)
        return true;
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return false;
    const auto needed = static_cast<rlim_t>(wanted);
    if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > needed) {
        softLimit_ = limit.rlim_cur == RLIM_INFINITY ? std::numeric_limits<qint64>::max()
                                                     : static_cast<qint64>(limit.rlim_cur);
        return true;
    }
    if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max <= needed)
        return false;
    // Raised in steps, so the limit grows with the Tray and no further.
    rlim_t raised = needed + 1024;
    // With 2000 needed and a hard limit of 2500, 3024 is cut to 2500, still above the need because
    // of the check before.
    if (limit.rlim_max != RLIM_INFINITY && raised > limit.rlim_max)
        raised = limit.rlim_max;
    limit.rlim_cur = raised;
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0)
        return false;
    softLimit_ = static_cast<qint64>(raised);
    return true;
}

bool ShelfFileHold::hold(const zand::Uuid& id, const QByteArray& path) {
    // Released before any check, so a failed call leaves the entry without its former descriptor.
    release(id);
    if (path.isEmpty() || path.contains('\0') || !holdsOn(path))
        return false;
    if (!makeRoom()) {
        static bool told = false;
        if (!told) {
            told = true;
            qWarning().noquote() << QStringLiteral(
                "KyroZand shelf: no file descriptors to spare; further Tray files are followed only "
                "between the folders that hold Tray files");
        }
        return false;
    }
    // The link itself when the entry is a link, as the Tray names it.
    const int opened = ::open(path.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (opened < 0)
        return false;
    // The duplicate gets a number of at least kLowestNumber, leaving the lower ones to the rest of
    // the program.
    const int fd = ::fcntl(opened, F_DUPFD_CLOEXEC, kLowestNumber);
    ::close(opened);
    if (fd < 0)
        return false;
    held_.insert(id, fd);
    return true;
}

void ShelfFileHold::release(const zand::Uuid& id) {
    const auto found = held_.constFind(id);
    if (found == held_.cend())
        return;
    ::close(*found);
    held_.erase(found);
}

std::optional<ShelfFileHold::Place> ShelfFileHold::place(const zand::Uuid& id) {
    const auto found = held_.constFind(id);
    if (found == held_.cend())
        return std::nullopt;
    const int fd = *found;
    // Reported once: the entry is released here, so the next call returns nullopt.
    const auto gone = [&] {
        release(id);
        return Place{true, {}};
    };
    struct stat held {};
    if (::fstat(fd, &held) != 0 || held.st_nlink == 0)
        return gone();
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    QByteArray path(4096, '\0');
    const ssize_t length = ::readlink(link, path.data(), static_cast<std::size_t>(path.size()));
    // readlink cuts a long path without an error, so a completely filled buffer counts as a
    // failure.
    if (length <= 0 || length >= path.size()) {
        // Without /proc the place cannot be read: the file is no longer followed.
        release(id);
        return std::nullopt;
    }
    path.truncate(length);
    // The kernel's path, checked: the same file must lie there. A name taken away while
    // the file keeps another link elsewhere reads "… (deleted)", and where that other
    // link lies is unknown.
    struct stat there {};
    // Device and inode suffice as proof because the open descriptor keeps the inode from being
    // freed and its number reused.
    if (!path.startsWith('/') || ::lstat(path.constData(), &there) != 0 || there.st_dev != held.st_dev ||
        there.st_ino != held.st_ino)
        return gone();
    return Place{false, path};
}

bool ShelfFileHold::isAt(const zand::Uuid& id, const QByteArray& path) const {
    const auto found = held_.constFind(id);
    if (found == held_.cend())
        return false;
    struct stat held {};
    struct stat there {};
    return ::fstat(*found, &held) == 0 && held.st_nlink > 0 && ::lstat(path.constData(), &there) == 0 &&
           there.st_dev == held.st_dev && there.st_ino == held.st_ino;
}

} // namespace kyrozand
