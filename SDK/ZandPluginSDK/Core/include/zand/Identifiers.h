#pragma once

// The three identifier rules. Each is an anchored pattern searched the way ICU does
// outside multi-line mode, so `$` also matches before one line terminator that ends
// the text: "a.b\n" passes the namespaced rule. That is why code that turns an id
// into a path, a secret's name or a log field must also ask `isSafeForNaming`.

#include <string_view>

// SDK/README.md ("Identifiers and limits") says which record field follows which rule.

namespace zand::identifiers {

// "^[a-z][a-z0-9]*(\.[a-z][a-z0-9-]*)+$" and at most 100 characters.
[[nodiscard]] bool isNamespacedIdentifier(std::string_view text);
// The pattern alone, without the length limit.
[[nodiscard]] bool matchesNamespacedPattern(std::string_view text);

// "^[A-Za-z][A-Za-z0-9_]{0,63}$"
[[nodiscard]] bool isKey(std::string_view text);

// "^[0-9]{1,4}\.[0-9]{1,4}\.[0-9]{1,4}$"
[[nodiscard]] bool isThreePartVersion(std::string_view text);

// An id that may become a folder name, a keychain item name or a log field: not
// empty, not "." or "..", and free of line terminators, '/', '\\' and NUL.
[[nodiscard]] bool isSafeForNaming(std::string_view text);

inline constexpr std::size_t kNamespacedIdentifierMaximumCharacters = 100;

} // namespace zand::identifiers
