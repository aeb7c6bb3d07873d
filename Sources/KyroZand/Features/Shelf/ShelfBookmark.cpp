#include "Features/Shelf/ShelfBookmark.h"

#include <QtEndian>

#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Features/Shelf/ShelfPath.h"

namespace kyrozand::ShelfBookmark {

namespace {

// "KZB" and a version byte, then device and inode (little-endian 64-bit), then the
// path's bytes as the file system names it (UTF-8 for nearly every path).
constexpr char kMagic[4] = {'K', 'Z', 'B', 1};
constexpr qsizetype kHeader = 4 + 8 + 8;

std::optional<struct stat> statOf(const QByteArray& path) {
    struct stat info {};
    if (::stat(path.constData(), &info) != 0)
        return std::nullopt;
    return info;
}

bool sameFile(const struct stat& info, quint64 device, quint64 inode) {
    return static_cast<quint64>(info.st_dev) == device && static_cast<quint64>(info.st_ino) == inode;
}

} // namespace

std::optional<QByteArray> make(const QString& path) {
    const QByteArray encoded = ShelfPath::toNative(path);
    if (encoded.isEmpty() || encoded.contains('\0'))
        return std::nullopt;
    const auto info = statOf(encoded);
    if (!info)
        return std::nullopt;
    QByteArray out(kHeader, '\0');
    std::memcpy(out.data(), kMagic, 4);
    qToLittleEndian<quint64>(static_cast<quint64>(info->st_dev), out.data() + 4);
    qToLittleEndian<quint64>(static_cast<quint64>(info->st_ino), out.data() + 12);
    out.append(encoded);
    return out;
}

std::optional<std::pair<quint64, quint64>> identity(const QByteArray& bookmark) {
    if (bookmark.size() <= kHeader || std::memcmp(bookmark.constData(), kMagic, 4) != 0)
        return std::nullopt;
    return std::pair{qFromLittleEndian<quint64>(bookmark.constData() + 4),
                     qFromLittleEndian<quint64>(bookmark.constData() + 12)};
}

bool names(const QByteArray& bookmark, const QString& path) {
    const auto id = identity(bookmark);
    const auto info = statOf(ShelfPath::toNative(path));
    return id && info && sameFile(*info, id->first, id->second);
}

FolderCache::~FolderCache() {
    if (fd_ >= 0)
        ::close(fd_);
}

int FolderCache::folder(std::string_view folder) {
    if (fd_ >= 0 && folder == path_)
        return fd_;
    if (fd_ >= 0)
        ::close(fd_);
    path_.assign(folder);
    scanned_ = false;
    names_.clear();
    fd_ = ::open(path_.empty() ? "/" : path_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    return fd_;
}

std::optional<std::string> FolderCache::nameOf(quint64 device, quint64 inode) {
    if (fd_ < 0)
        return std::nullopt;
    if (!scanned_) {
        scanned_ = true;
        // The folder's listing, read once and only so far: an inode names its entry.
        const int listing = ::openat(fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (DIR* dir = listing >= 0 ? ::fdopendir(listing) : nullptr) {
            int read = 0;
            while (const dirent* entry = ::readdir(dir)) {
                if (++read > kFolderScanLimit)
                    break;
                const std::string_view name(entry->d_name);
                if (name != "." && name != "..")
                    names_.insert(static_cast<quint64>(entry->d_ino), std::string(name));
            }
            ::closedir(dir);
        } else if (listing >= 0) {
            ::close(listing);
        }
    }
    const auto found = names_.constFind(inode);
    if (found == names_.cend())
        return std::nullopt;
    // The listing's inode is the file system's word; the device and inode of the entry
    // itself decide (a mount point lists the inode beneath it).
    struct stat info {};
    if (::fstatat(fd_, found->c_str(), &info, 0) != 0 || !sameFile(info, device, inode))
        return std::nullopt;
    return *found;
}

std::optional<Resolution> resolve(const QByteArray& bookmark, FolderCache* folders) {
    const auto id = identity(bookmark);
    if (!id)
        return std::nullopt;
    // The path runs to the end of the reference, where QByteArray keeps a terminating NUL.
    const char* path = bookmark.constData() + kHeader;
    const auto length = static_cast<std::size_t>(bookmark.size() - kHeader);
    if (std::memchr(path, '\0', length) != nullptr || path[0] != '/')
        return std::nullopt;
    const std::string_view whole(path, length);
    const std::size_t slash = whole.rfind('/');
    const std::string_view parent = whole.substr(0, slash);
    FolderCache own;
    FolderCache& cache = folders != nullptr ? *folders : own;
    const int folder = slash + 1 < length ? cache.folder(parent) : -1;
    struct stat info {};
    const int result = folder >= 0 ? ::fstatat(folder, path + slash + 1, &info, 0) : ::stat(path, &info);
    if (result == 0) {
        return Resolution{ShelfPath::fromNative(QByteArray(path, static_cast<qsizetype>(length))),
                          !sameFile(info, id->first, id->second)};
    }
    // Gone from its path: renamed within its folder, perhaps while KyroZand was not
    // running.
    if (folder < 0)
        return std::nullopt;
    const auto name = cache.nameOf(id->first, id->second);
    if (!name)
        return std::nullopt;
    QByteArray moved(parent.data(), static_cast<qsizetype>(parent.size()));
    moved += '/';
    moved += QByteArray::fromStdString(*name);
    return Resolution{ShelfPath::fromNative(moved), true};
}

} // namespace kyrozand::ShelfBookmark
