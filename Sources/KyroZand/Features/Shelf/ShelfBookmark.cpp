#include "Features/Shelf/ShelfBookmark.h"

#include <QtEndian>

#include <cstring>

#include <sys/stat.h>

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

std::optional<Resolution> resolve(const QByteArray& bookmark) {
    if (bookmark.size() <= kHeader || std::memcmp(bookmark.constData(), kMagic, 4) != 0)
        return std::nullopt;
    const QByteArray path = bookmark.mid(kHeader);
    if (path.contains('\0') || !path.startsWith('/'))
        return std::nullopt;
    const auto info = statOf(path);
    if (!info)
        return std::nullopt;
    const auto device = qFromLittleEndian<quint64>(bookmark.constData() + 4);
    const auto inode = qFromLittleEndian<quint64>(bookmark.constData() + 12);
    const bool same =
        static_cast<quint64>(info->st_dev) == device && static_cast<quint64>(info->st_ino) == inode;
    return Resolution{QString::fromUtf8(path), !same};
}

} // namespace kyrozand::ShelfBookmark
