/*
 * Loads and saves whole files, translating Qt paths and byte arrays into the types of zand::files
 * and its outcomes back into a status or an error text. Reading goes through readText, which
 * bounds the size; read only repackages its result as a QByteArray. The write overloads funnel
 * into the last one, which resolves the target, writes it atomically and synced, and spends the
 * DescriptorReserve on one more attempt when file descriptors run out. A write answers nullopt on
 * success and the reason otherwise.
 */
#include "Support/AtomicFile.h"

#include <algorithm>

#include <QDebug>
#include <QFile>

#include "Support/DescriptorReserve.h"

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
    // Only exact multiples move to a larger unit, so a limit is never rounded: 1048576 gives "1
    // MiB", 1049600 gives "1025 KiB", 1536 stays "1536 bytes".
    if (bytes >= mib && bytes % mib == 0)
        return QStringLiteral("%1 MiB").arg(bytes / mib);
    if (bytes >= kib && bytes % kib == 0)
        return QStringLiteral("%1 KiB").arg(bytes / kib);
    return QStringLiteral("%1 bytes").arg(bytes);
}

TextRead readText(const QString& path, qint64 limit) {
    using Status = zand::files::ReadResult::Status;
    // A negative limit counts as 0; cast straight to the unsigned type it would become an enormous
    // bound.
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
    // Only Missing and Failed arrive here; the other two cases have already returned.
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
    // The single piece is a view into `bytes`, not a copy, so the array must stay alive until the
    // nested call returns.
    return write(path, {std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size()))}, mode);
}

std::optional<QString> write(const QString& path, const std::vector<std::string_view>& pieces,
                             unsigned mode) {
    return write(path, zand::files::piecesWriter(pieces), nullptr, mode);
}

std::optional<QString> write(const QString& path, const zand::files::ContentWriter& contents,
                             std::shared_ptr<const zand::files::OpenFile>* written, unsigned mode) {
    const zand::files::WriteTarget target = zand::files::writeTarget(nativePath(path));
    // An empty path means the target was refused, and the refusal goes back before any write is
    // attempted.
    if (target.path.empty())
        return QFile::decodeName(target.refusal.c_str());
    // A reserve let go by an earlier save is taken back first, while descriptors are free.
    DescriptorReserve::takeBack();
    const auto attempt = [&] {
        return zand::files::writeAtomically(target.path, contents, mode, zand::files::Durability::synced,
                                            written);
    };
    auto failure = attempt();
    if (failure && DescriptorReserve::isShortage(failure->error.value())) {
        // Every descriptor the process may have is in use: the reserve kept for this
        // moment makes room for the save. Tried again only when it failed before its
        // contents were put out: a writer of contents may count what it put out.
        using Step = zand::files::WriteFailure::Step;
        const bool before = failure->step == Step::createFolder || failure->step == Step::createTemporary;
        // The short circuit matters: after a later failure the reserve is not let go, since no
        // second attempt follows.
        const bool reserveUsed = before && DescriptorReserve::letGo();
        qWarning().noquote() << QStringLiteral("KyroZand: no file descriptor was free to save %1 (%2); %3")
                                    .arg(path, QString::fromStdString(failure->error.message()),
                                         reserveUsed ? QStringLiteral("trying again with the reserve")
                                                     : QStringLiteral("this save fails"));
        if (reserveUsed)
            failure = attempt();
        DescriptorReserve::takeBack();
        // `failure` now holds the last attempt's outcome, or the first one's if there was no
        // retry, so a save rescued by the reserve is not noted.
        if (failure && DescriptorReserve::isShortage(failure->error.value()))
            DescriptorReserve::noteShortSave();
    }
    if (!failure)
        return std::nullopt;
    return QString::fromStdString(failure->describe());
}

} // namespace kyrozand::AtomicFile
