#include "Features/Shelf/ShelfBookmark.h"

#include <QtEndian>

#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kyrozand::ShelfBookmark {

namespace {

// "KZB" and a version byte, then device and inode (little-endian 64-bit), then the
// path in UTF-8.
constexpr char kMagic[4] = {'K', 'Z', 'B', 1};
constexpr qsizetype kHeader = 4 + 8 + 8;

std::optional<struct stat> statOf(const QByteArray& path) {
    struct stat info {};
    if (::stat(path.constData(), &info) != 0)
        return std::nullopt;
    return info;
}

} // namespace

std::optional<QByteArray> make(const QString& path) {
    const QByteArray encoded = path.toUtf8();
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
    fd_ = ::open(path_.empty() ? "/" : path_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    return fd_;
}

std::optional<Resolution> resolve(const QByteArray& bookmark, FolderCache* folders) {
    if (bookmark.size() <= kHeader || std::memcmp(bookmark.constData(), kMagic, 4) != 0)
        return std::nullopt;
    // The path runs to the end of the reference, where QByteArray keeps a terminating NUL.
    const char* path = bookmark.constData() + kHeader;
    const auto length = static_cast<std::size_t>(bookmark.size() - kHeader);
    if (std::memchr(path, '\0', length) != nullptr || path[0] != '/')
        return std::nullopt;
    struct stat info {};
    const std::string_view whole(path, length);
    const std::size_t slash = whole.rfind('/');
    const int folder =
        folders != nullptr && slash + 1 < length ? folders->folder(whole.substr(0, slash)) : -1;
    const int result = folder >= 0 ? ::fstatat(folder, path + slash + 1, &info, 0) : ::stat(path, &info);
    if (result != 0)
        return std::nullopt;
    const auto device = qFromLittleEndian<quint64>(bookmark.constData() + 4);
    const auto inode = qFromLittleEndian<quint64>(bookmark.constData() + 12);
    const bool same =
        static_cast<quint64>(info.st_dev) == device && static_cast<quint64>(info.st_ino) == inode;
    return Resolution{QString::fromUtf8(path, static_cast<qsizetype>(length)), !same};
}

} // namespace kyrozand::ShelfBookmark
