#pragma once

// One reader of RFC 3986 URI references for every record that carries a link, so a
// fix to the generic syntax lands everywhere at once. Callers apply their own rules
// (scheme, host, port) to the parts it returns.

#include <optional>
#include <string_view>

namespace zand::detail {

// The parts of a reference; each view points into the text that was read.
struct UriReference {
    std::optional<std::string_view> scheme;
    bool hasAuthority = false;
    std::optional<std::string_view> userInfo; // present for any "@", even with nothing before it
    std::string_view host;                    // an IP literal keeps its brackets
    std::optional<std::string_view> port;     // present when a ":" follows the host, even with no digits
    std::string_view path;
    std::optional<std::string_view> query;
    std::optional<std::string_view> fragment;
};

// Where callers stand apart from the plain generic syntax. The defaults follow it.
struct UriReferenceRules {
    bool emptyReference = true;      // "" is a same-document reference
    bool emptyIpLiteral = false;     // "//[]"
    bool escapesInIpLiteral = false; // "//[fe80::1%25eth0]"
};

// Nothing when the text breaks the syntax or one of `rules`.
[[nodiscard]] std::optional<UriReference> parseUriReference(std::string_view s, UriReferenceRules rules = {});

[[nodiscard]] inline bool isHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

} // namespace zand::detail
