#include "Features/Media/MediaArtworkImage.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>

#include <array>
#include <cstdint>
#include <optional>

#include "zand/ImageHeader.h"

namespace kyrozand::MediaArtworkImage {

namespace {

// Strict Base64 as the library's coder reads it (standard alphabet, length a multiple of
// four, at most two "=" and only at the end), decoded through a table into one buffer:
// covers are megabytes, and a byte at a time shows.
std::optional<QByteArray> strictBase64(std::string_view text) {
    if (text.empty() || text.size() % 4 != 0)
        return std::nullopt;
    static const std::array<signed char, 256> table = [] {
        std::array<signed char, 256> t{};
        t.fill(-1);
        const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        for (int i = 0; i < 64; ++i)
            t[static_cast<unsigned char>(alphabet[i])] = static_cast<signed char>(i);
        return t;
    }();
    std::size_t padding = 0;
    if (text.back() == '=')
        padding = text[text.size() - 2] == '=' ? 2 : 1;
    QByteArray out(static_cast<qsizetype>(text.size() / 4 * 3 - padding), Qt::Uninitialized);
    char* write = out.data();
    const auto* read = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t whole = text.size() / 4 - (padding > 0 ? 1 : 0);
    for (std::size_t group = 0; group < whole; ++group, read += 4) {
        const int a = table[read[0]], b = table[read[1]], c = table[read[2]], d = table[read[3]];
        if ((a | b | c | d) < 0)
            return std::nullopt;
        const std::uint32_t n = static_cast<std::uint32_t>(a << 18 | b << 12 | c << 6 | d);
        *write++ = static_cast<char>(n >> 16);
        *write++ = static_cast<char>(n >> 8);
        *write++ = static_cast<char>(n);
    }
    if (padding > 0) {
        const int a = table[read[0]], b = table[read[1]];
        const int c = padding == 2 ? 0 : table[read[2]];
        if ((a | b | c) < 0)
            return std::nullopt;
        const std::uint32_t n = static_cast<std::uint32_t>(a << 18 | b << 12 | c << 6);
        *write++ = static_cast<char>(n >> 16);
        if (padding == 1)
            *write++ = static_cast<char>(n >> 8);
    }
    return out;
}

} // namespace

std::shared_ptr<const QImage> decodeBase64(std::string_view text) {
    const std::optional<QByteArray> bytes = strictBase64(text);
    if (!bytes)
        return nullptr;
    return decodeBytes(std::string_view(bytes->constData(), static_cast<std::size_t>(bytes->size())));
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
    // JPEG decodes straight to the smaller size, skipping the detail scaled away anyway.
    if (header->type == zand::detail::ImageHeader::Type::jpeg &&
        std::max(stated.width(), stated.height()) > kShownSide)
        reader.setScaledSize(stated.scaled(kShownSide, kShownSide, Qt::KeepAspectRatio));
    QImage image = reader.read();
    if (image.isNull())
        return nullptr;
    // Others are cut down by sampling: every view draws the cover smaller still, smoothly,
    // so a filtered reduction here would cost time (a third of the line) for nothing seen.
    if (image.width() > kShownSide || image.height() > kShownSide)
        image = image.scaled(kShownSide, kShownSide, Qt::KeepAspectRatio, Qt::FastTransformation);
    return std::make_shared<const QImage>(std::move(image));
}

} // namespace kyrozand::MediaArtworkImage
