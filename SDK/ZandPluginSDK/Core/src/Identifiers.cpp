/*
 * Byte-by-byte matchers that decide whether a text may serve as a dotted identifier, a key, a
 * three-part version or a name. The three pattern checks first pass the text through body, so one
 * final line terminator does not fail them; isSafeForNaming looks at the whole text and refuses
 * it. Letters and digits are ASCII only.
 */
#include "zand/Identifiers.h"

#include "zand/Text.h"

namespace zand::identifiers {

namespace {

bool lower(char c) { return c >= 'a' && c <= 'z'; }
bool digit(char c) { return c >= '0' && c <= '9'; }
bool letter(char c) { return lower(c) || (c >= 'A' && c <= 'Z'); }

// The text without the one final line terminator that `$` may stand before.
std::string_view body(std::string_view text) {
    std::size_t len = text.size();
    text::endsWithOneLineTerminator(text, len);
    return text.substr(0, len);
}

} // namespace

bool matchesNamespacedPattern(std::string_view text) {
    const auto s = body(text);
    std::size_t i = 0;
    if (i >= s.size() || !lower(s[i]))
        return false;
    ++i;
    while (i < s.size() && (lower(s[i]) || digit(s[i])))
        ++i;
    int segments = 0;
    while (i < s.size()) {
        if (s[i] != '.')
            return false;
        ++i;
        if (i >= s.size() || !lower(s[i]))
            return false;
        ++i;
        while (i < s.size() && (lower(s[i]) || digit(s[i]) || s[i] == '-'))
            ++i;
        ++segments;
    }
    // At least one dot is required: "abc" ends with 0 segments and fails, "abc.d-1" ends with 1. A
    // hyphen is accepted only after the first dot.
    return segments >= 1;
}

bool isNamespacedIdentifier(std::string_view text) {
    return matchesNamespacedPattern(text) &&
           text::hasAtMostCharacters(text, kNamespacedIdentifierMaximumCharacters);
}

bool isKey(std::string_view text) {
    const auto s = body(text);
    // The limit counts bytes left after body; the empty test must precede s[0].
    if (s.empty() || s.size() > 64 || !letter(s[0]))
        return false;
    for (char c : s.substr(1))
        if (!letter(c) && !digit(c) && c != '_')
            return false;
    return true;
}

bool isThreePartVersion(std::string_view text) {
    const auto s = body(text);
    std::size_t i = 0;
    for (int group = 0; group < 3; ++group) {
        if (group > 0) {
            if (i >= s.size() || s[i] != '.')
                return false;
            ++i;
        }
        std::size_t start = i;
        while (i < s.size() && digit(s[i]))
            ++i;
        // Each group takes one to four digits, leading zeros included: "01.2.3" passes,
        // "12345.0.0" does not.
        if (i == start || i - start > 4)
            return false;
    }
    return i == s.size();
}

bool isSafeForNaming(std::string_view text) {
    if (text.empty() || text == "." || text == "..")
        return false;
    // The explicit length keeps the NUL in the set; without it the literal would end there.
    if (text.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos)
        return false;
    return !text::containsLineTerminator(text);
}

} // namespace zand::identifiers
