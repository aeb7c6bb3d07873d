#include "UriReference.h"

namespace zand::detail {

namespace {

bool alpha(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool digit(char c) {
    return c >= '0' && c <= '9';
}
bool unreserved(char c) {
    return alpha(c) || digit(c) || c == '-' || c == '.' || c == '_' || c == '~';
}
bool subDelim(char c) {
    switch (c) {
    case '!':
    case '$':
    case '&':
    case '\'':
    case '(':
    case ')':
    case '*':
    case '+':
    case ',':
    case ';':
    case '=':
        return true;
    default:
        return false;
    }
}
bool pchar(char c) {
    return unreserved(c) || subDelim(c) || c == ':' || c == '@';
}
bool userInfoChar(char c) {
    return unreserved(c) || subDelim(c) || c == ':';
}
bool regNameChar(char c) {
    return unreserved(c) || subDelim(c);
}
bool pathChar(char c) {
    return pchar(c) || c == '/';
}
bool queryOrFragmentChar(char c) {
    return pchar(c) || c == '/' || c == '?';
}

// Every character is `allowed` or a complete percent escape.
template <class Allowed> bool wellFormed(std::string_view s, Allowed allowed) {
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%') {
            if (i + 2 >= s.size() || !isHexDigit(s[i + 1]) || !isHexDigit(s[i + 2]))
                return false;
            i += 2;
        } else if (!allowed(s[i])) {
            return false;
        }
    }
    return true;
}

bool validScheme(std::string_view scheme) {
    if (scheme.empty() || !alpha(scheme[0]))
        return false;
    for (char c : scheme)
        if (!alpha(c) && !digit(c) && c != '+' && c != '-' && c != '.')
            return false;
    return true;
}

// Fills host and port from the authority that follows any user information.
bool readHostAndPort(std::string_view authority, UriReferenceRules rules, UriReference& u) {
    std::string_view rest;
    if (authority.starts_with('[')) {
        const auto close = authority.find(']');
        if (close == std::string_view::npos)
            return false;
        u.host = authority.substr(0, close + 1);
        // An address literal draws on the same characters as user information.
        const auto inside = u.host.substr(1, close - 1);
        if ((inside.empty() && !rules.emptyIpLiteral) ||
            (!rules.escapesInIpLiteral && inside.find('%') != std::string_view::npos) ||
            !wellFormed(inside, userInfoChar))
            return false;
        rest = authority.substr(close + 1);
        if (!rest.empty() && rest[0] != ':')
            return false;
    } else {
        const auto colon = authority.find(':');
        u.host = authority.substr(0, colon);
        if (!wellFormed(u.host, regNameChar))
            return false;
        rest = colon == std::string_view::npos ? std::string_view() : authority.substr(colon);
    }
    if (!rest.empty()) {
        u.port = rest.substr(1);
        for (char c : *u.port)
            if (!digit(c))
                return false;
    }
    return true;
}

} // namespace

std::optional<UriReference> parseUriReference(std::string_view s, UriReferenceRules rules) {
    if (s.empty() && !rules.emptyReference)
        return std::nullopt;
    UriReference u;
    // A scheme is the text before a ":" that comes ahead of any "/", "?" or "#". A
    // relative reference may not hold a colon in its first segment, so such text must
    // be a valid scheme or the whole reference is refused.
    if (const auto delimiter = s.find_first_of(":/?#");
        delimiter != std::string_view::npos && s[delimiter] == ':') {
        const auto scheme = s.substr(0, delimiter);
        if (!validScheme(scheme))
            return std::nullopt;
        u.scheme = scheme;
        s.remove_prefix(delimiter + 1);
    }
    // The first "#" starts the fragment and the first "?" before it the query; both
    // may hold "?" and "/", neither a second "#".
    if (const auto hash = s.find('#'); hash != std::string_view::npos) {
        u.fragment = s.substr(hash + 1);
        if (!wellFormed(*u.fragment, queryOrFragmentChar))
            return std::nullopt;
        s = s.substr(0, hash);
    }
    if (const auto question = s.find('?'); question != std::string_view::npos) {
        u.query = s.substr(question + 1);
        if (!wellFormed(*u.query, queryOrFragmentChar))
            return std::nullopt;
        s = s.substr(0, question);
    }
    if (s.starts_with("//")) {
        u.hasAuthority = true;
        s.remove_prefix(2);
        const auto slash = s.find('/');
        auto authority = s.substr(0, slash);
        s.remove_prefix(slash == std::string_view::npos ? s.size() : slash);
        // User information holds no "@", so a second one leaves the host invalid.
        if (const auto at = authority.find('@'); at != std::string_view::npos) {
            u.userInfo = authority.substr(0, at);
            if (!wellFormed(*u.userInfo, userInfoChar))
                return std::nullopt;
            authority.remove_prefix(at + 1);
        }
        if (!readHostAndPort(authority, rules, u))
            return std::nullopt;
    }
    u.path = s;
    if (!wellFormed(u.path, pathChar))
        return std::nullopt;
    return u;
}

} // namespace zand::detail
