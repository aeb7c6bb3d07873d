#pragma once

// The pieces of the "bus" envelope lines the router hands to a host.

#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "zand/ActionRouter.h"

namespace zand {

namespace envelope {

inline constexpr std::string_view head = "{\"apiVersion\":1,\"bus\":";
inline constexpr std::string_view catalogHead = "{\"apiVersion\":1,\"bus\":{\"catalog\":[";

// `,"pluginID":…,"sequence":0,"session":…,"type":"bus"}` and the line feed.
[[nodiscard]] std::shared_ptr<const std::string> tailFor(const std::string& participant, const Uuid& session);
// The pieces joined, or nothing when the line would pass the line limit.
[[nodiscard]] std::optional<std::string> assemble(std::initializer_list<std::string_view> pieces);

} // namespace envelope

// What the lines of one catalog have in common: `catalogHead`, the entry, then this
// tail (the rest of the bus object and the receiver's envelope tail).
struct ActionRouter::Delivery::EntryLine {
    Uuid request;
    std::optional<std::string> tail; // absent when the receiver is gone
};

} // namespace zand
