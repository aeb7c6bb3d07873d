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

QString sizeText(qint64 bytes) {
    constexpr qint64 kib = 1024;
    constexpr qint64 mib = kib * 1024;
    if (bytes >= mib && bytes % mib == 0)
        return QStringLiteral("%1 MiB").arg(bytes / mib);
    if (bytes >= kib && bytes % kib == 0)
        return QStringLiteral("%1 KiB").arg(bytes / kib);
    return QStringLiteral("%1 bytes").arg(bytes);
}

TextRead readText(const QString& path, qint64 limit) {
    using Status = zand::files::ReadResult::Status;
    auto read =
        zand::files::readBounded(nativePath(path), static_cast<std::uintmax_t>(std::max<qint64>(limit, 0)));
    TextRead result;
    switch (read.status) {
    case Status::missing:
        result.status = ReadResult::Status::Missing;
        break;
    case Status::tooLarge:
        result.status = ReadResult::Status::TooLarge;
        // Said as the user would read the limit in a sentence.
        result.error = QStringLiteral("larger than %1").arg(sizeText(limit));
        return result;
    case Status::failed:
        result.status = ReadResult::Status::Failed;
        break;
    case Status::loaded:
        result.status = ReadResult::Status::Read;
        result.bytes = std::move(read.bytes);
        return result;
    }
    result.error = QString::fromStdString(read.reason);
    return result;
}

ReadResult read(const QString& path, qint64 limit) {
    TextRead text = readText(path, limit);
    ReadResult result;
    result.status = text.status;
    result.error = std::move(text.error);
    if (text.status == ReadResult::Status::Read)
        result.bytes = QByteArray::fromStdString(text.bytes);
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
