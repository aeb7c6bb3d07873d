/*
 * Finds the type, pixel size and image count of a PNG, JPEG or WebP from its header bytes, without
 * decoding pixels. readImageHeader picks a reader by signature, and each reader relies on that
 * check for its starting offset. Damaged or truncated data is no error: a reader stops and returns
 * what it has, so width and height may stay empty. Only an unknown signature gives nullopt.
 */
#include "zand/ImageHeader.h"

namespace zand::detail {

namespace {

// The byte readers check no bounds, so callers first make sure the bytes exist. The cast to
// unsigned char keeps a byte from 0x80 up from being sign-extended into the higher bits.
std::uint32_t be16(std::string_view d, std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(d[at])) << 8 |
           static_cast<unsigned char>(d[at + 1]);
}

std::uint32_t be32(std::string_view d, std::size_t at) {
    return be16(d, at) << 16 | be16(d, at + 2);
}

std::uint32_t le16(std::string_view d, std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(d[at + 1])) << 8 |
           static_cast<unsigned char>(d[at]);
}

std::uint32_t le24(std::string_view d, std::size_t at) {
    return le16(d, at) | static_cast<std::uint32_t>(static_cast<unsigned char>(d[at + 2])) << 16;
}

std::uint32_t le32(std::string_view d, std::size_t at) {
    return le16(d, at) | le16(d, at + 2) << 16;
}

ImageHeader readPng(std::string_view d) {
    ImageHeader h{ImageHeader::Type::png, 1, std::nullopt, std::nullopt};
    std::size_t at = 8;
    bool first = true;
    // Chunks up to the image data: IHDR first, and acTL (an animation) before IDAT.
    while (at + 8 <= d.size()) {
        const std::uint32_t length = be32(d, at);
        const auto type = d.substr(at + 4, 4);
        // Comparing with the bytes left cannot wrap, because the loop has established that at + 8
        // fits.
        if (length > d.size() - at - 8)
            break; // truncated: keep what was stated so far
        const std::size_t body = at + 8;
        if (first) {
            if (type != "IHDR" || length != 13)
                break;
            h.width = be32(d, body);
            h.height = be32(d, body + 4);
            first = false;
        } else if (type == "acTL" && length == 8) {
            // The first field of acTL is the number of frames.
            h.imageCount = be32(d, body);
        } else if (type == "IDAT" || type == "IEND") {
            break;
        }
        if (d.size() - body - length < 4)
            break;
        // The CRC is stepped over, not verified. After IHDR at 8, the body starts at 16 and the
        // next chunk at 16 + 13 + 4 = 33.
        at = body + length + 4; // the CRC
    }
    return h;
}

bool isStartOfFrame(unsigned char m) {
    // C4, C8 and CC lie inside the range but do not start a frame.
    return m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC;
}

ImageHeader readJpeg(std::string_view d) {
    ImageHeader h{ImageHeader::Type::jpeg, 1, std::nullopt, std::nullopt};
    std::size_t at = 2;
    while (at + 1 < d.size()) {
        if (static_cast<unsigned char>(d[at]) != 0xFF)
            break;
        unsigned char marker = static_cast<unsigned char>(d[at + 1]);
        if (marker == 0xFF) { // fill byte
            ++at;
            continue;
        }
        at += 2;
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7))
            continue; // no length
        if (marker == 0xD9 || marker == 0xDA || at + 2 > d.size())
            break; // end of image or start of scan before a frame header
        const std::uint32_t length = be16(d, at);
        // The length counts its own two bytes, so a smaller one is malformed. This also guarantees
        // that at moves forward.
        if (length < 2 || length > d.size() - at)
            break;
        if (isStartOfFrame(marker)) {
            if (length >= 7) {
                // Two length bytes and one precision byte come first, then the height before the
                // width; hence the minimum of 7.
                h.height = be16(d, at + 3);
                h.width = be16(d, at + 5);
            }
            break;
        }
        at += length;
    }
    return h;
}

ImageHeader readWebp(std::string_view d) {
    ImageHeader h{ImageHeader::Type::webp, 1, std::nullopt, std::nullopt};
    if (d.size() < 20)
        return h;
    const auto kind = d.substr(12, 4);
    const std::uint32_t size = le32(d, 16);
    const std::size_t body = 20;
    // With the whole chunk known to be present, the minimum sizes tested below are enough to cover
    // the fixed offsets read from it.
    if (size > d.size() - body)
        return h;
    if (kind == "VP8 " && size >= 10) {
        if (static_cast<unsigned char>(d[body + 3]) == 0x9D &&
            static_cast<unsigned char>(d[body + 4]) == 0x01 &&
            static_cast<unsigned char>(d[body + 5]) == 0x2A) {
            // The low 14 bits are the dimension; the upper two hold a scaling hint.
            h.width = le16(d, body + 6) & 0x3FFF;
            h.height = le16(d, body + 8) & 0x3FFF;
        }
    } else if (kind == "VP8L" && size >= 5) {
        if (static_cast<unsigned char>(d[body]) == 0x2F) {
            // Two 14-bit fields, each storing its dimension minus one: 802915 is 49 << 14 | 99,
            // which gives 100 by 50.
            const std::uint32_t bits = le32(d, body + 1);
            h.width = (bits & 0x3FFF) + 1;
            h.height = ((bits >> 14) & 0x3FFF) + 1;
        }
    } else if (kind == "VP8X" && size >= 10) {
        h.width = le24(d, body + 4) + 1;
        h.height = le24(d, body + 7) + 1;
        if (static_cast<unsigned char>(d[body]) & 0x02) { // animation: one image per frame chunk
            // The default of 1 is dropped because the frames themselves are counted from here.
            h.imageCount = 0;
            std::size_t at = body + size + (size & 1);
            // A padding byte may carry at one past the end; this test then ends the loop before
            // d.size() - at could wrap.
            while (at + 8 <= d.size()) {
                const std::uint32_t chunk = le32(d, at + 4);
                if (d.substr(at, 4) == "ANMF")
                    ++h.imageCount;
                // Tested after counting, so a last frame whose data is cut short still counts.
                if (chunk > d.size() - at - 8)
                    break;
                // Chunks are padded to an even length: one of 5 bytes advances by 8 + 5 + 1 = 14.
                at += 8 + chunk + (chunk & 1);
            }
        }
    }
    return h;
}

} // namespace

std::optional<ImageHeader> readImageHeader(std::string_view d) {
    if (d.size() >= 8 && d.substr(0, 8) == std::string_view("\x89PNG\r\n\x1A\n", 8))
        return readPng(d);
    // The third byte already belongs to the first marker, which is why readJpeg starts at offset
    // 2.
    if (d.size() >= 3 && d.substr(0, 3) == "\xFF\xD8\xFF")
        return readJpeg(d);
    if (d.size() >= 12 && d.substr(0, 4) == "RIFF" && d.substr(8, 4) == "WEBP")
        return readWebp(d);
    return std::nullopt;
}

} // namespace zand::detail
