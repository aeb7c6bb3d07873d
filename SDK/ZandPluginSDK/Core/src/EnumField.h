#pragma once

#include "zand/Json.h"

namespace zand::detail {

// A required key holding one of an enumeration's texts.
template <class E, std::size_t N>
[[nodiscard]] E requiredEnum(const json::ObjectReader& r, std::string_view key,
                             const std::array<std::pair<E, const char*>, N>& names) {
    const json::Value* v = r.find(key);
    if (v == nullptr)
        json::throwMissingKey(key);
    return json::withinKey(key, [&] { return json::decodeEnum(*v, names); });
}

} // namespace zand::detail
