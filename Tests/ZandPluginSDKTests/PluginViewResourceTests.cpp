/*
 * Builds tiny PNG, JPEG and WebP files byte by byte, checks which of them a resource answer
 * accepts, then checks the JSON form of requests and answers. The builders write container headers
 * and filler only, so type, width, height and frame count are what the cases vary. Each string
 * goes through image() into a PluginViewResourceResult, and the problem that validate() reports is
 * compared with the expected sentence, empty for a valid answer. Every test builds its own values,
 * so their order does not matter.
 */
#include <cstdint>
#include <functional>

#include <gtest/gtest.h>

#include "zand/ModuleProblem.h"
#include "zand/PluginViewResource.h"
#include "ZandTestSupport.h"

using namespace zand;
using zand::testing::problemOf;

namespace {

// Most significant byte first, as PNG stores its numbers: 2049 is 0x801 and becomes 00 00 08 01.
std::string be32(std::uint32_t v) {
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
            static_cast<char>(v)};
}
std::string le32(std::uint32_t v) {
    return {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
            static_cast<char>(v >> 24)};
}

// The length counts the body alone, not the type or the checksum. "CRC!" only fills the four
// checksum bytes, so the PNG cases that must pass depend on the checksum not being verified.
std::string pngChunk(const std::string& type, const std::string& body) {
    return be32(static_cast<std::uint32_t>(body.size())) + type + body + "CRC!";
}

// The container structure of a PNG file (pixels are never looked at).
std::string png(std::uint32_t w, std::uint32_t h, std::optional<std::uint32_t> frames = std::nullopt) {
    std::string out("\x89PNG\r\n\x1A\n", 8);
    // The explicit length 5 matters: the literal holds zero bytes, and without it the string would
    // end at the first one and IHDR would be shorter than its 13 bytes.
    out += pngChunk("IHDR", be32(w) + be32(h) + std::string("\x08\x06\x00\x00\x00", 5));
    // The frame count has to come before IDAT, where the APNG format expects it. The second number
    // is the play count, with 0 for endless.
    if (frames)
        out += pngChunk("acTL", be32(*frames) + be32(0));
    out += pngChunk("IDAT", std::string(16, '\0'));
    out += pngChunk("IEND", "");
    return out;
}

std::string jpeg(std::uint16_t w, std::uint16_t h) {
    std::string out("\xFF\xD8", 2);
    out += std::string("\xFF\xE0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00", 18);
    // JPEG stores height before width, so 640 by 480 gives 01 E0 02 80. The segment length 0x11 is
    // 17: two bytes for itself, one for precision, four for the size and ten of filler.
    out += std::string("\xFF\xC0\x00\x11\x08", 5) +
           std::string{static_cast<char>(h >> 8), static_cast<char>(h)} +
           std::string{static_cast<char>(w >> 8), static_cast<char>(w)} + std::string(10, '\x01');
    out += std::string("\xFF\xDA\x00\x02", 4) + std::string(8, '\0') + std::string("\xFF\xD9", 2);
    return out;
}

// The RIFF size leaves out its own eight leading bytes but includes the four of "WEBP", hence the
// 4.
std::string riff(const std::string& chunks) {
    return "RIFF" + le32(static_cast<std::uint32_t>(4 + chunks.size())) + "WEBP" + chunks;
}

// The size field holds the unpadded length, while the chunk itself is padded to an even one: a
// body of 17 bytes is written as size 17 and takes 18 bytes.
std::string webpChunk(const std::string& type, const std::string& body) {
    std::string out = type + le32(static_cast<std::uint32_t>(body.size())) + body;
    if (body.size() % 2)
        out.push_back('\0');
    return out;
}

std::string webpLossless(std::uint32_t w, std::uint32_t h) {
    // Both sides are stored minus one in 14 bits each, width in the low bits. 2048 by 1 gives 2047
    // | 0, which is 0x7FF.
    const std::uint32_t bits = (w - 1) | (h - 1) << 14;
    return riff(webpChunk("VP8L", "\x2F" + le32(bits) + std::string(4, '\0')));
}

std::string webpLossy(std::uint16_t w, std::uint16_t h) {
    std::string body("\x00\x00\x00\x9D\x01\x2A", 6);
    // Lossy WebP stores the sizes directly, low byte first: 300 is 0x12C and becomes 2C 01.
    body += std::string{static_cast<char>(w), static_cast<char>(w >> 8), static_cast<char>(h),
                        static_cast<char>(h >> 8)};
    body += std::string(6, '\0');
    return riff(webpChunk("VP8 ", body));
}

// The animation flag is set even for a single frame. As one frame must pass and three must fail,
// the number of ANMF chunks decides, not the flag.
std::string webpAnimated(std::uint32_t w, std::uint32_t h, int frames) {
    std::string vp8x("\x12\x00\x00\x00", 4); // alpha and animation flags
    // The canvas is stored minus one in three bytes, so the fourth byte of each le32 is cut off.
    // 2049 is written as 2048, bytes 00 08 00.
    vp8x += le32(w - 1).substr(0, 3) + le32(h - 1).substr(0, 3);
    std::string chunks = webpChunk("VP8X", vp8x) + webpChunk("ANIM", std::string(6, '\0'));
    for (int i = 0; i < frames; ++i)
        chunks += webpChunk("ANMF", std::string(17, '\0'));
    return riff(chunks);
}

PluginViewResourceResult image(std::string mime, std::string data) {
    return PluginViewResourceResult(Uuid::random(), std::move(mime), Bytes{std::move(data)}, std::nullopt);
}

const std::string kRaster = "Invalid raster resource.";
const std::string kError = "Invalid resource error.";

} // namespace

TEST(PluginViewResourceResultValidation, ErrorAnswers) {
    const auto answer = [](std::string error) {
        return PluginViewResourceResult(Uuid::random(), std::nullopt, std::nullopt, std::move(error));
    };
    EXPECT_EQ(problemOf([&] { answer("Cover not found.").validate(); }), "");
    EXPECT_EQ(problemOf([&] { answer(std::string(200, 'e')).validate(); }), "");
    // 200 characters of four bytes each make 800 bytes, which shows that the limit of 200 counts
    // characters.
    std::string emoji;
    for (int i = 0; i < 200; ++i)
        emoji += "\xF0\x9F\x98\x80";
    EXPECT_EQ(problemOf([&] { answer(emoji).validate(); }), "");
    EXPECT_EQ(problemOf([&] { answer(std::string(201, 'e')).validate(); }), kError);
    EXPECT_EQ(problemOf([&] { answer("").validate(); }), kError);

    // An error excludes both data and type. Even with a valid picture beside it the answer fails
    // with the error sentence, so the error rules win over the raster rules.
    auto withData = image("image/png", png(1, 1));
    withData.error = "Oops.";
    EXPECT_EQ(problemOf([&] { withData.validate(); }), kError);
    auto withMime = answer("Oops.");
    withMime.mime = "image/png";
    EXPECT_EQ(problemOf([&] { withMime.validate(); }), kError);
    // With nothing set there is no error to judge, so the answer is treated as a picture that
    // lacks its data.
    EXPECT_EQ(
        problemOf([&] {
            PluginViewResourceResult(Uuid::random(), std::nullopt, std::nullopt, std::nullopt).validate();
        }),
        kRaster);
}

// Each side may be 1 to 2048. The declared type must match the table exactly, including letter
// case, and must also agree with the format found in the bytes.
TEST(PluginViewResourceResultValidation, RasterAnswers) {
    struct Case {
        std::string mime, data;
        bool valid;
        const char* what;
    } cases[] = {
        {"image/png", png(64, 64), true, "png"},
        {"image/png", png(2048, 2048), true, "largest png"},
        {"image/png", png(2049, 1), false, "too wide"},
        {"image/png", png(1, 2049), false, "too high"},
        {"image/png", png(0, 5), false, "no width"},
        {"image/png", png(8, 8, 2), false, "animated png"},
        {"image/png", png(8, 8, 1), true, "one-frame animation"},
        {"image/jpeg", jpeg(640, 480), true, "jpeg"},
        {"image/png", jpeg(640, 480), false, "jpeg declared as png"},
        {"image/jpeg", png(1, 1), false, "png declared as jpeg"},
        {"image/webp", webpLossless(2048, 1), true, "lossless webp"},
        {"image/webp", webpLossy(300, 200), true, "lossy webp"},
        {"image/webp", webpAnimated(10, 10, 1), true, "one-frame webp"},
        {"image/webp", webpAnimated(10, 10, 3), false, "animated webp"},
        {"image/webp", webpAnimated(2049, 10, 1), false, "wide webp canvas"},
        {"image/PNG", png(1, 1), false, "letter case"},
        {"image/png; charset=x", png(1, 1), false, "parameter"},
        {" image/png", png(1, 1), false, "blank"},
        {"image/gif", std::string("GIF89a\x01\x00\x01\x00", 10), false, "type outside the table"},
        {"image/png", "", false, "empty"},
        {"image/png", "hello, not an image", false, "not an image"},
        {"image/png", png(8, 8).substr(0, 20), false, "cut inside the header"},
        {"image/jpeg", std::string("\xFF\xD8\xFF\xD9", 4), false, "jpeg without a frame header"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(problemOf([&] { image(c.mime, c.data).validate(); }), c.valid ? "" : kRaster) << c.what;

    // Zeros after IEND bring the file to exactly the maximum, which passes; one byte more fails.
    // The pass also means that trailing bytes after the last chunk are tolerated.
    auto exactly = png(16, 16);
    exactly += std::string(PluginViewResourceResult::maximumDataBytes - exactly.size(), '\0');
    EXPECT_EQ(problemOf([&] { image("image/png", exactly).validate(); }), "");
    EXPECT_EQ(problemOf([&] { image("image/png", exactly + '\0').validate(); }), kRaster);
    auto noMime = image("image/png", png(1, 1));
    noMime.mime.reset();
    EXPECT_EQ(problemOf([&] { noMime.validate(); }), kRaster);
}

TEST(PluginViewResourceJson, KeysAndBase64) {
    // Parsed from lower case but written in upper case below. The writer also sorts the keys and
    // escapes slashes.
    const auto id = *Uuid::parse("0f8fad5b-d9cb-469f-a165-70867728950e");
    PluginViewResourceRequest request(id, "main", "r1", "covers/a.png");
    EXPECT_EQ(
        json::write(request.toJson()),
        R"({"id":"0F8FAD5B-D9CB-469F-A165-70867728950E","panelID":"main","path":"covers\/a.png","revision":"r1"})");
    EXPECT_EQ(PluginViewResourceRequest::fromJson(request.toJson()), request);
    auto j = request.toJson();
    j.erase("revision");
    EXPECT_THROW(PluginViewResourceRequest::fromJson(j), json::DecodeError);

    // Bytes 01 02 03 are AQID in Base64. The missing error leaves no key at all, not a null.
    PluginViewResourceResult result(id, "image/png", Bytes{"\x01\x02\x03"}, std::nullopt);
    EXPECT_EQ(json::write(result.toJson()),
              R"({"data":"AQID","id":"0F8FAD5B-D9CB-469F-A165-70867728950E","mime":"image\/png"})");
    // A null type reads as absent. Decoding accepts this answer although validate() would refuse
    // data without a type, so callers must still validate after decoding.
    auto back = PluginViewResourceResult::fromJson(
        json::parse(R"({"id":"0f8fad5b-d9cb-469f-a165-70867728950e","mime":null,"data":"AQID"})"));
    EXPECT_EQ(back.id, id);
    EXPECT_FALSE(back.mime);
    EXPECT_EQ(back.data->data, "\x01\x02\x03");
    EXPECT_THROW(PluginViewResourceResult::fromJson(
                     json::parse(R"({"id":"0f8fad5b-d9cb-469f-a165-70867728950e","data":"*"})")),
                 json::DecodeError);
    EXPECT_THROW(PluginViewResourceResult::fromJson(json::parse(R"({"data":"AQID"})")), json::DecodeError);
}
