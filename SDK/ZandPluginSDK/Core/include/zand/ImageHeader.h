#pragma once

// What an image container says about itself without decoding a pixel: its type, how
// many images it holds and the pixel size of the first. Enough to refuse an image
// before anything allocates for it.

#include <cstdint>
#include <optional>
#include <string_view>

namespace zand::detail {

struct ImageHeader {
    enum class Type { png, jpeg, webp };

    Type type = Type::png;
    std::uint32_t imageCount = 1;
    // Absent when the container ends before it states them.
    std::optional<std::uint32_t> width;
    std::optional<std::uint32_t> height;
};

// Nothing when the bytes are none of the three containers.
[[nodiscard]] std::optional<ImageHeader> readImageHeader(std::string_view data);

} // namespace zand::detail
