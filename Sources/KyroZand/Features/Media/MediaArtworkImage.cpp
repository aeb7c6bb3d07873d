#include "Features/Media/MediaArtworkImage.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>

#include "ImageHeader.h"
#include "zand/Json.h"

namespace kyrozand::MediaArtworkImage {

std::shared_ptr<const QImage> decodeBase64(std::string_view text) {
    if (text.empty())
        return nullptr;
    const std::optional<std::string> bytes = zand::base64Decode(text);
    if (!bytes)
        return nullptr;
    return decodeBytes(*bytes);
}

std::shared_ptr<const QImage> decodeBytes(std::string_view bytes) {
    const auto header = zand::detail::readImageHeader(bytes);
    if (!header || !header->width || !header->height)
        return nullptr;
    const quint64 width = *header->width;
    const quint64 height = *header->height;
    if (width == 0 || height == 0 || width > kMaximumSide || height > kMaximumSide ||
        width * height > kMaximumPixels)
        return nullptr;
    // The reader reads straight from the bytes; nothing is copied.
    QByteArray data = QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size()));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAllocationLimit(kAllocationLimitMiB);
    reader.setAutoTransform(true);
    const QSize stated(static_cast<int>(width), static_cast<int>(height));
    // Decoders that can (JPEG) skip the detail that would be scaled away anyway.
    if (std::max(stated.width(), stated.height()) > kShownSide)
        reader.setScaledSize(stated.scaled(kShownSide, kShownSide, Qt::KeepAspectRatio));
    QImage image = reader.read();
    if (image.isNull())
        return nullptr;
    if (image.width() > kShownSide || image.height() > kShownSide)
        image = image.scaled(kShownSide, kShownSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return std::make_shared<const QImage>(std::move(image));
}

} // namespace kyrozand::MediaArtworkImage
