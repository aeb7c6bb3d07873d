#include "Plugins/Views/PluginArtwork.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>

#include "zand/ImageHeader.h"

namespace kyrozand::PluginArtwork {

std::optional<QImage> image(const zand::Bytes& bytes) {
    if (bytes.data.size() > maximumBytes)
        return std::nullopt;
    const auto header = zand::detail::readImageHeader(bytes.data);
    if (!header || header->type != zand::detail::ImageHeader::Type::png || !header->width || !header->height)
        return std::nullopt;
    if (*header->width < 1 || *header->width > maximumSide || *header->height < 1 ||
        *header->height > maximumSide)
        return std::nullopt;
    QByteArray data = QByteArray::fromRawData(bytes.data.data(), static_cast<qsizetype>(bytes.data.size()));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "png");
    reader.setAutoTransform(false);
    // 256 × 256 at four bytes a pixel stays well under one megabyte. Qt keeps one limit
    // for the whole process, so everybody else's limit is put back at once.
    const int previousLimit = QImageReader::allocationLimit();
    QImageReader::setAllocationLimit(1);
    QImage decoded = reader.read();
    QImageReader::setAllocationLimit(previousLimit);
    if (decoded.isNull() || decoded.width() != static_cast<int>(*header->width) ||
        decoded.height() != static_cast<int>(*header->height))
        return std::nullopt;
    decoded.setDevicePixelRatio(1.0);
    return decoded;
}

} // namespace kyrozand::PluginArtwork
