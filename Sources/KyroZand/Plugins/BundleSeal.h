#pragma once

// The seal of a plugin bundle, "Contents/_CodeSignature/SHA256SUMS": one line per
// regular file in the format of coreutils' sha256sum (64 hexadecimal digits, a space,
// a space or "*", the path relative to the bundle; a line starting with "\" has "\\"
// and "\n" escaped in its path). It stands in for a code signature: a bundle whose
// seal does not list each of its other files once, with the file's digest, is not
// the bundle its author sealed.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace kyrozand {

struct BundleSeal {
    static constexpr const char* path = "Contents/_CodeSignature/SHA256SUMS";
    // 4,096 lines of a digest and a long path fit many times over.
    static constexpr std::size_t maximumBytes = 8 * 1024 * 1024;

    using Digest = std::array<std::uint8_t, 32>;

    // Path → digest.
    std::map<std::string, Digest> files;

    // Nothing when a line is malformed, a path is absolute or has an empty, "." or
    // ".." part, or a path is listed twice.
    [[nodiscard]] static std::optional<BundleSeal> parse(std::string_view text);
};

} // namespace kyrozand
