/*
 * Checks an icon's symbol name, optional badge name and colour, and converts icons to and from
 * JSON. The two patterns are matched by hand-written scans over the text that patternBody returns.
 * fromJson only fills the fields, so validate is a separate step for the caller.
 */
#include "zand/PluginIcon.h"

#include "RecordEquality.h"
#include "zand/ModuleProblem.h"
#include "zand/Text.h"

namespace zand {

namespace {

// Plain range tests do not depend on the C locale, as std::isalnum would.
bool lowerOrDigit(char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}
bool hexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The text that an anchored pattern must match: `$` also stands before one final
// line terminator.
std::string_view patternBody(std::string_view text) {
    std::size_t length = text.size();
    text::endsWithOneLineTerminator(text, length);
    return text.substr(0, length);
}

// Not empty, at most 80 characters, and "^[a-z0-9]+([.][a-z0-9]+)*$".
bool validName(const std::string& name) {
    // The limit applies to the whole name, before patternBody leaves out a final line terminator.
    if (name.empty() || !text::hasAtMostCharacters(name, PluginIcon::maximumNameCharacters))
        return false;
    const auto s = patternBody(name);
    // True while the current dot-separated part has at least one character. "music.note" passes;
    // ".note" and "music..note" fail at a dot that follows nothing, and "music." fails at the end
    // because the last dot reset the flag.
    bool runStarted = false;
    for (char c : s) {
        if (c == '.') {
            if (!runStarted)
                return false;
            runStarted = false;
        } else if (lowerOrDigit(c)) {
            runStarted = true;
        } else {
            return false;
        }
    }
    return runStarted;
}

// "^[0-9a-fA-F]{6}$"
bool validColor(const std::string& color) {
    const auto s = patternBody(color);
    // This counts bytes, which equals characters here because hexDigit accepts ASCII only.
    // "FF8800" passes, while "#FF8800" has 7 and fails.
    if (s.size() != 6)
        return false;
    for (char c : s)
        if (!hexDigit(c))
            return false;
    return true;
}

} // namespace

void PluginIcon::validate() const {
    // An absent badge is valid, but a present one must follow the same rule as the symbol.
    if (!validName(symbol) || (badge && !validName(*badge)) || !validColor(color))
        throw ModuleProblem("Invalid module icon. Use a symbol name of lower-case letters and digits joined "
                            "by dots (music.note) and a six-digit RGB color without #.");
}

bool operator==(const PluginIcon& a, const PluginIcon& b) {
    return text::canonicallyEqual(a.symbol, b.symbol) && text::canonicallyEqual(a.color, b.color) &&
           detail::sameText(a.badge, b.badge);
}

PluginIcon PluginIcon::fromJson(const json::Value& v) {
    json::ObjectReader r(v);
    PluginIcon icon;
    icon.symbol = r.required<std::string>("symbol");
    icon.color = r.required<std::string>("color");
    icon.badge = r.optional<std::string>("badge");
    return icon;
}

json::Value PluginIcon::toJson() const {
    json::Value o = json::object();
    o["symbol"] = symbol;
    o["color"] = color;
    json::setOptional(o, "badge", badge);
    return o;
}

} // namespace zand
