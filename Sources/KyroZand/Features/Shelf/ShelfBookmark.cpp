#include "Features/Shelf/ShelfBookmark.h"

#include <QtEndian>

#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "Features/Shelf/ShelfPath.h"

namespace kyrozand::ShelfBookmark {

namespace {

// "KZB" and a version byte, then device and inode (little-endian 64-bit); version 2
// then holds the proof: one byte saying which (1: birth time, 0: size and modification
// time) and two 64-bit numbers (birth seconds and nanoseconds, or size and
// modification time in nanoseconds); then the path's bytes as the file system names
// them (UTF-8 for nearly every path).
constexpr char kMagicV1[4] = {'K', 'Z', 'B', 1};
constexpr char kMagicV2[4] = {'K', 'Z', 'B', 2};
constexpr qsizetype kHeaderV1 = 4 + 8 + 8;
constexpr qsizetype kProofSize = 1 + 8 + 8;
constexpr qsizetype kHeaderV2 = kHeaderV1 + kProofSize;

struct Facts {
    quint64 device = 0;
    quint64 inode = 0;
    QByteArray proof; // kProofSize bytes
    bool hasBirth = false;
};

std::optional<Facts> factsAt(int folder, const char* name) {
    struct statx info {};
    if (::statx(folder, name, AT_STATX_SYNC_AS_STAT, STATX_BASIC_STATS | STATX_BTIME, &info) != 0)
        return std::nullopt;
    Facts facts;
    facts.device = static_cast<quint64>(makedev(info.stx_dev_major, info.stx_dev_minor));
    facts.inode = static_cast<quint64>(info.stx_ino);
    facts.hasBirth = (info.stx_mask & STATX_BTIME) != 0;
    facts.proof = QByteArray(kProofSize, '\0');
    char* p = facts.proof.data();
    if (facts.hasBirth) {
        p[0] = 1;
        qToLittleEndian<qint64>(info.stx_btime.tv_sec, p + 1);
        qToLittleEndian<qint64>(info.stx_btime.tv_nsec, p + 9);
    } else {
        qToLittleEndian<quint64>(info.stx_size, p + 1);
        qToLittleEndian<qint64>(info.stx_mtime.tv_sec * 1000000000LL + info.stx_mtime.tv_nsec, p + 9);
    }
    return facts;
}

std::optional<Facts> factsOf(const QByteArray& path) {
    return factsAt(AT_FDCWD, path.constData());
}

// The proof the reference holds; empty for a reference of version 1.
QByteArray proofOf(const QByteArray& bookmark) {
    if (headerSize(bookmark) != kHeaderV2)
        return {};
    return bookmark.mid(kHeaderV1, kProofSize);
}

bool sameFile(const Facts& facts, quint64 device, quint64 inode) {
    return facts.device == device && facts.inode == inode;
}

QByteArray referenceTo(const Facts& facts, const char* path, qsizetype length) {
    QByteArray out(kHeaderV2 + length, Qt::Uninitialized);
    std::memcpy(out.data(), kMagicV2, 4);
    qToLittleEndian<quint64>(facts.device, out.data() + 4);
    qToLittleEndian<quint64>(facts.inode, out.data() + 12);
    std::memcpy(out.data() + kHeaderV1, facts.proof.constData(), kProofSize);
    std::memcpy(out.data() + kHeaderV2, path, static_cast<std::size_t>(length));
    return out;
}

} // namespace

qsizetype headerSize(const QByteArray& bookmark) {
    if (bookmark.size() > kHeaderV2 && std::memcmp(bookmark.constData(), kMagicV2, 4) == 0)
        return kHeaderV2;
    if (bookmark.size() > kHeaderV1 && std::memcmp(bookmark.constData(), kMagicV1, 4) == 0)
        return kHeaderV1;
    return 0;
}

qsizetype headerSizeOfVersion(char version) {
    if (version == kMagicV2[3])
        return kHeaderV2;
    if (version == kMagicV1[3])
        return kHeaderV1;
    return 0;
}

std::optional<QByteArray> make(const QString& path) {
    const QByteArray encoded = ShelfPath::toNative(path);
    if (encoded.isEmpty() || encoded.contains('\0'))
        return std::nullopt;
    const auto facts = factsOf(encoded);
    if (!facts)
        return std::nullopt;
    return referenceTo(*facts, encoded.constData(), encoded.size());
}

std::optional<std::pair<quint64, quint64>> identity(const QByteArray& bookmark) {
    if (headerSize(bookmark) == 0)
        return std::nullopt;
    return std::pair{qFromLittleEndian<quint64>(bookmark.constData() + 4),
                     qFromLittleEndian<quint64>(bookmark.constData() + 12)};
}

bool names(const QByteArray& bookmark, const QString& path) {
    const auto id = identity(bookmark);
    const auto facts = factsOf(ShelfPath::toNative(path));
    if (!id || !facts || !sameFile(*facts, id->first, id->second))
        return false;
    const QByteArray proof = proofOf(bookmark);
    // A birth time is the file's for life; size and time change with every save.
    return proof.isEmpty() || proof.at(0) != 1 || proof == facts->proof;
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

std::optional<std::string> FolderCache::nameOf(quint64 device, quint64 inode, const QByteArray& proof) {
    // Without a proof a number names nothing for sure.
    if (fd_ < 0 || proof.isEmpty())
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
    // itself decide (a mount point lists the inode beneath it), and then the proof: a
    // freed number handed to a new file is not the file that had it.
    const auto facts = factsAt(fd_, found->c_str());
    if (!facts || !sameFile(*facts, device, inode) || facts->proof != proof)
        return std::nullopt;
    return *found;
}

std::optional<Resolution> resolve(const QByteArray& bookmark, FolderCache* folders) {
    const auto id = identity(bookmark);
    if (!id)
        return std::nullopt;
    const qsizetype header = headerSize(bookmark);
    // The path runs to the end of the reference, where QByteArray keeps a terminating NUL.
    const char* path = bookmark.constData() + header;
    const auto length = static_cast<std::size_t>(bookmark.size() - header);
    if (std::memchr(path, '\0', length) != nullptr || path[0] != '/')
        return std::nullopt;
    const std::string_view whole(path, length);
    const std::size_t slash = whole.rfind('/');
    const std::string_view parent = whole.substr(0, slash);
    FolderCache own;
    FolderCache& cache = folders != nullptr ? *folders : own;
    const int folder = slash + 1 < length ? cache.folder(parent) : -1;
    const QByteArray proof = proofOf(bookmark);
    const auto facts = folder >= 0 ? factsAt(folder, path + slash + 1) : factsOf(QByteArray(path));
    if (facts) {
        // The path decides while it holds anything; a changed or other file there makes
        // the record stale, to be taken anew as last seen: from what was just looked
        // up, without looking again (a Tray of references of the older layout renews
        // every one of them at its first load).
        Resolution resolution{ShelfPath::fromNative(QByteArray(path, static_cast<qsizetype>(length))),
                              !sameFile(*facts, id->first, id->second) || facts->proof != proof,
                              std::nullopt};
        if (resolution.stale)
            resolution.renewed = referenceTo(*facts, path, static_cast<qsizetype>(length));
        return resolution;
    }
    // Gone from its path: renamed within its folder, perhaps while KyroZand was not
    // running.
    if (folder < 0)
        return std::nullopt;
    const auto name = cache.nameOf(id->first, id->second, proof);
    if (!name)
        return std::nullopt;
    QByteArray moved(parent.data(), static_cast<qsizetype>(parent.size()));
    moved += '/';
    moved += QByteArray::fromStdString(*name);
    return Resolution{ShelfPath::fromNative(moved), true, std::nullopt};
}

} // namespace kyrozand::ShelfBookmark
