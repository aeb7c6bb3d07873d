#include "Support/AtomicFile.h"

#include <algorithm>

#include <QFile>

#include <sys/stat.h>
#include <unistd.h>

#include "zand/FileStore.h"

namespace kyrozand::AtomicFile {

namespace {

std::filesystem::path nativePath(const QString& path) {
    return std::filesystem::path(QFile::encodeName(path).toStdString());
}

struct LinkTarget {
    std::optional<std::filesystem::path> target;
    QString refusal;
};

// A store file that is a symbolic link (a dotfile set-up) keeps being one: the new
// contents replace the link's target, beside it, as they would the file itself. The
// link is resolved once, to its final target, which must lie in a folder of the
// user's own; a link into someone else's folder is not followed. Absent when `path`
// is no link.
std::optional<LinkTarget> linkTarget(const std::filesystem::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode))
        return std::nullopt;
    const QString shown = QFile::decodeName(path.c_str());
    // Link by link to the final target, which may not exist yet; its folder must.
    std::filesystem::path at = path;
    std::error_code error;
    for (int hops = 0; hops < 40 && ::lstat(at.c_str(), &info) == 0 && S_ISLNK(info.st_mode); ++hops) {
        const std::filesystem::path next = std::filesystem::read_symlink(at, error);
        if (error)
            break;
        at = next.is_absolute() ? next : at.parent_path() / next;
    }
    std::filesystem::path resolved;
    if (!error && !(::lstat(at.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) && at.has_filename())
        resolved = std::filesystem::canonical(at.parent_path(), error) / at.filename();
    if (error || resolved.empty())
        return LinkTarget{std::nullopt, QStringLiteral("cannot follow the link %1").arg(shown)};
    struct stat folder {};
    if (::stat(resolved.parent_path().c_str(), &folder) != 0 || !S_ISDIR(folder.st_mode) ||
        folder.st_uid != ::geteuid())
        return LinkTarget{std::nullopt,
                          QStringLiteral("the link %1 points into a folder that is not yours").arg(shown)};
    struct stat existing {};
    if (::lstat(resolved.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode))
        return LinkTarget{std::nullopt, QStringLiteral("the link %1 does not point at a file").arg(shown)};
    return LinkTarget{resolved, {}};
}

} // namespace

ReadResult read(const QString& path, qint64 limit) {
    using Status = zand::files::ReadResult::Status;
    auto read =
        zand::files::readBounded(nativePath(path), static_cast<std::uintmax_t>(std::max<qint64>(limit, 0)));
    ReadResult result;
    switch (read.status) {
    case Status::missing:
        result.status = ReadResult::Status::Missing;
        break;
    case Status::tooLarge:
        result.status = ReadResult::Status::TooLarge;
        break;
    case Status::failed:
        result.status = ReadResult::Status::Failed;
        break;
    case Status::loaded:
        result.status = ReadResult::Status::Read;
        result.bytes = QByteArray::fromStdString(read.bytes);
        return result;
    }
    result.error = QString::fromStdString(read.reason);
    return result;
}

std::optional<QString> write(const QString& path, const QByteArray& bytes, unsigned mode) {
    return write(path, {std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size()))}, mode);
}

std::optional<QString> write(const QString& path, const std::vector<std::string_view>& pieces,
                             unsigned mode) {
    return write(path, zand::files::piecesWriter(pieces), nullptr, mode);
}

std::optional<QString> write(const QString& path, const zand::files::ContentWriter& contents,
                             std::shared_ptr<const zand::files::OpenFile>* written, unsigned mode) {
    std::filesystem::path target = nativePath(path);
    if (const auto linked = linkTarget(target)) {
        if (!linked->target)
            return linked->refusal;
        target = *linked->target;
    }
    const auto failure =
        zand::files::writeAtomically(target, contents, mode, zand::files::Durability::synced, written);
    if (!failure)
        return std::nullopt;
    return QString::fromStdString(failure->describe());
}

} // namespace kyrozand::AtomicFile
