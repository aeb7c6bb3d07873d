#pragma once

// The one JSON form that the standard action contracts write and measure: compact,
// members sorted by name, the solidus left as it is, whole numbers without a fraction.
// Providers and callers count their byte limits on exactly these bytes, so both ends
// must produce them alike.

#include <string>

#include "zand/Json.h"

namespace zand::json {

// Throws `EncodeError` for a number that is not finite.
[[nodiscard]] std::string writeCanonical(const Value& value);

} // namespace zand::json
