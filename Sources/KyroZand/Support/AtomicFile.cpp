#include "Support/AtomicFile.h"

#include <algorithm>

#include <QFile>

#include "zand/FileStore.h"
#include "zand/WriteTarget.h"

namespace kyrozand::AtomicFile {

namespace {

std::filesystem::path nativePath(const QString& path) {
    return std::filesystem::path(QFile::encodeName(path).toStdString());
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
    const zand::files::WriteTarget target = zand::files::writeTarget(nativePath(path));
    if (target.path.empty())
        return QFile::decodeName(target.refusal.c_str());
    const auto failure =
        zand::files::writeAtomically(target.path, contents, mode, zand::files::Durability::synced, written);
    if (!failure)
        return std::nullopt;
    return QString::fromStdString(failure->describe());
}

} // namespace kyrozand::AtomicFile
