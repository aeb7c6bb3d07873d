/*
 * Turns the text of a seal into a map from path to digest, and gives up on the whole text at the
 * first line that breaks a rule. parse cuts a line at fixed columns, decodes the digest with
 * hexValue, undoes escapes with unescaped and only then tests the path with plainRelativePath.
 */
#include "Plugins/BundleSeal.h"

namespace kyrozand {

namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Looks at the text only, part by part between slashes, so "/a", "a//b" and "a/" all fail through
// an empty part.
bool plainRelativePath(std::string_view path) {
    if (path.empty())
        return false;
    std::size_t start = 0;
    for (;;) {
        const std::size_t slash = path.find('/', start);
        const std::string_view part =
            path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        if (part.empty() || part == "." || part == "..")
            return false;
        if (slash == std::string_view::npos)
            return true;
        start = slash + 1;
    }
}

std::optional<std::string> unescaped(std::string_view path) {
    std::string out;
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (path[i] != '\\') {
            out.push_back(path[i]);
            continue;
        }
        // A backslash at the very end has nothing to escape.
        if (i + 1 == path.size())
            return std::nullopt;
        const char next = path[++i];
        if (next == '\\')
            out.push_back('\\');
        else if (next == 'n')
            out.push_back('\n');
        else
            return std::nullopt;
    }
    return out;
}

} // namespace

std::optional<BundleSeal> BundleSeal::parse(std::string_view text) {
    BundleSeal seal;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        // The last line feed is optional, but a blank line refuses the seal. Empty text gives a
        // seal with no files.
        if (line.empty())
            return std::nullopt;
        const bool escaped = line.front() == '\\';
        if (escaped)
            line.remove_prefix(1);
        // 64 digits, two separators and at least one path character make 67.
        if (line.size() < 67 || line[64] != ' ' || (line[65] != ' ' && line[65] != '*'))
            return std::nullopt;
        Digest digest{};
        for (std::size_t i = 0; i < 32; ++i) {
            const int high = hexValue(line[2 * i]);
            const int low = hexValue(line[2 * i + 1]);
            if (high < 0 || low < 0)
                return std::nullopt;
            digest[i] = static_cast<std::uint8_t>(high * 16 + low);
        }
        std::optional<std::string> path =
            escaped ? unescaped(line.substr(66)) : std::optional<std::string>(std::string(line.substr(66)));
        // Tested after unescaping, since the decoded path is the one stored.
        if (!path || !plainRelativePath(*path) || path->find('\0') != std::string::npos)
            return std::nullopt;
        // emplace keeps the first entry and reports false for a repeated path.
        if (!seal.files.emplace(std::move(*path), digest).second)
            return std::nullopt;
    }
    return seal;
}

} // namespace kyrozand
