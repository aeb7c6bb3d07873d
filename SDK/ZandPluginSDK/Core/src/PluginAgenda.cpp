#include "zand/PluginAgenda.h"

#include <cmath>
#include <unordered_set>

#include "zand/ModuleProblem.h"
#include "zand/Text.h"

namespace zand {

namespace {

bool alpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool digit(char c) {
    return c >= '0' && c <= '9';
}
bool hexDigit(char c) {
    return digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
bool unreserved(char c) {
    return alpha(c) || digit(c) || c == '-' || c == '.' || c == '_' || c == '~';
}
bool subDelim(char c) {
    return c == '!' || c == '$' || c == '&' || c == '\'' || c == '(' || c == ')' || c == '*' || c == '+' ||
           c == ',' || c == ';' || c == '=';
}

// The parts of an RFC 3986 URI reference that the link rule looks at.
struct LinkParts {
    std::optional<std::string_view> scheme;
    bool hasAuthority = false;
    bool hasUserInfo = false;
    std::string_view host;
};

// Every character is `allowed` or a complete percent escape.
template <class Allowed> bool componentOk(std::string_view s, Allowed allowed) {
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%') {
            if (i + 2 >= s.size() || !hexDigit(s[i + 1]) || !hexDigit(s[i + 2]))
                return false;
            i += 2;
        } else if (!allowed(s[i])) {
            return false;
        }
    }
    return true;
}

bool pchar(char c) {
    return unreserved(c) || subDelim(c) || c == ':' || c == '@';
}

std::optional<LinkParts> parseLink(std::string_view s) {
    if (s.empty())
        return std::nullopt;
    LinkParts parts;
    // A scheme is the text before the first ":" when no "/", "?" or "#" comes earlier;
    // a relative reference may not hold a colon in its first segment, so such text
    // must be a valid scheme or the whole reference is refused.
    const auto delimiter = s.find_first_of(":/?#");
    if (delimiter != std::string_view::npos && s[delimiter] == ':') {
        const auto scheme = s.substr(0, delimiter);
        if (scheme.empty() || !alpha(scheme[0]))
            return std::nullopt;
        for (char c : scheme)
            if (!alpha(c) && !digit(c) && c != '+' && c != '-' && c != '.')
                return std::nullopt;
        parts.scheme = scheme;
        s.remove_prefix(delimiter + 1);
    }
    if (s.starts_with("//")) {
        s.remove_prefix(2);
        parts.hasAuthority = true;
        const auto end = s.find_first_of("/?#");
        auto authority = s.substr(0, end);
        s.remove_prefix(end == std::string_view::npos ? s.size() : end);
        if (const auto at = authority.find('@'); at != std::string_view::npos) {
            parts.hasUserInfo = true;
            if (!componentOk(authority.substr(0, at),
                             [](char c) { return unreserved(c) || subDelim(c) || c == ':'; }))
                return std::nullopt;
            authority.remove_prefix(at + 1);
        }
        std::string_view port;
        if (authority.starts_with("[")) {
            const auto close = authority.find(']');
            if (close == std::string_view::npos)
                return std::nullopt;
            parts.host = authority.substr(1, close - 1);
            if (parts.host.empty() ||
                !componentOk(parts.host, [](char c) { return unreserved(c) || subDelim(c) || c == ':'; }))
                return std::nullopt;
            const auto rest = authority.substr(close + 1);
            if (!rest.empty() && rest[0] != ':')
                return std::nullopt;
            port = rest.empty() ? rest : rest.substr(1);
        } else {
            const auto colon = authority.find(':');
            parts.host = authority.substr(0, colon);
            port = colon == std::string_view::npos ? std::string_view() : authority.substr(colon + 1);
            if (!componentOk(parts.host, [](char c) { return unreserved(c) || subDelim(c); }))
                return std::nullopt;
        }
        for (char c : port)
            if (!digit(c))
                return std::nullopt;
    }
    // Path, query and fragment: a fragment may hold "?" and "/" but no second "#".
    const auto hash = s.find('#');
    const auto beforeFragment = s.substr(0, hash);
    const auto fragment = hash == std::string_view::npos ? std::string_view() : s.substr(hash + 1);
    const auto question = beforeFragment.find('?');
    const auto path = beforeFragment.substr(0, question);
    const auto query =
        question == std::string_view::npos ? std::string_view() : beforeFragment.substr(question + 1);
    const auto queryOrFragment = [](char c) { return pchar(c) || c == '/' || c == '?'; };
    if (!componentOk(path, [](char c) { return pchar(c) || c == '/'; }) ||
        !componentOk(query, queryOrFragment) || !componentOk(fragment, queryOrFragment))
        return std::nullopt;
    return parts;
}

bool linkPasses(const std::string& link) {
    const auto parts = parseLink(link);
    return parts && parts->scheme == "https" && parts->hasAuthority && !parts->host.empty() &&
           !parts->hasUserInfo && text::byteCount(link) <= PluginAgendaEntry::maximumLinkBytes;
}

std::optional<std::string> readLink(const json::ObjectReader& r, const char* key) {
    auto link = r.optional<std::string>(key);
    if (link && !parseLink(*link))
        json::rethrowInKey(
            key, json::DecodeError("The data couldn’t be read because “" + *link + "” is not a valid URL."));
    return link;
}

// "^#[0-9A-Fa-f]{6}$", where `$` also stands before one final line terminator.
bool validColor(std::string_view color) {
    std::size_t length = color.size();
    text::endsWithOneLineTerminator(color, length);
    color = color.substr(0, length);
    if (color.size() != 7 || color[0] != '#')
        return false;
    for (char c : color.substr(1))
        if (!hexDigit(c))
            return false;
    return true;
}

bool optionalWithin(const std::optional<std::string>& s, std::size_t limit) {
    return !s || text::hasAtMostCharacters(*s, limit);
}

bool sameOptionalText(const std::optional<std::string>& a, const std::optional<std::string>& b) {
    if (a.has_value() != b.has_value())
        return false;
    return !a || text::canonicallyEqual(*a, *b);
}

} // namespace

// --- entry -------------------------------------------------------------------------

void PluginAgendaEntry::validate() const {
    const bool ok = !id.empty() && text::byteCount(id) <= maximumIdBytes &&
                    text::hasAtMostCharacters(title, maximumTitleCharacters) &&
                    text::hasAtMostCharacters(source, maximumSourceCharacters) &&
                    optionalWithin(location, maximumLocationCharacters) &&
                    optionalWithin(externalID, maximumExternalIDCharacters) &&
                    std::isfinite(start.secondsSinceReference) && std::isfinite(end.secondsSinceReference) &&
                    !(end.secondsSinceReference < start.secondsSinceReference) && validColor(color);
    if (!ok)
        throw ModuleProblem("Invalid agenda entry.");
    if ((url && !linkPasses(*url)) || (meetingURL && !linkPasses(*meetingURL)))
        throw ModuleProblem("Invalid agenda link.");
}

bool operator==(const PluginAgendaEntry& a, const PluginAgendaEntry& b) {
    return text::canonicallyEqual(a.id, b.id) && text::canonicallyEqual(a.title, b.title) &&
           a.start == b.start && a.end == b.end && a.allDay == b.allDay &&
           text::canonicallyEqual(a.source, b.source) && text::canonicallyEqual(a.color, b.color) &&
           sameOptionalText(a.location, b.location) && sameOptionalText(a.url, b.url) &&
           sameOptionalText(a.meetingURL, b.meetingURL) && sameOptionalText(a.externalID, b.externalID) &&
           a.isTask == b.isTask;
}

PluginAgendaEntry PluginAgendaEntry::fromJson(const json::Value& v) {
    json::ObjectReader r(v);
    PluginAgendaEntry e;
    e.id = r.required<std::string>("id");
    e.title = r.required<std::string>("title");
    e.start = r.required<Date>("start");
    e.end = r.required<Date>("end");
    e.allDay = r.required<bool>("allDay");
    e.source = r.required<std::string>("source");
    e.color = r.required<std::string>("color");
    e.location = r.optional<std::string>("location");
    e.url = readLink(r, "url");
    e.meetingURL = readLink(r, "meetingURL");
    e.externalID = r.optional<std::string>("externalID");
    e.isTask = r.required<bool>("isTask");
    return e;
}

json::Value PluginAgendaEntry::toJson() const {
    json::Value o = json::object();
    o["id"] = id;
    o["title"] = title;
    o["start"] = json::encode(start);
    o["end"] = json::encode(end);
    o["allDay"] = allDay;
    o["source"] = source;
    o["color"] = color;
    json::setOptional(o, "location", location);
    json::setOptional(o, "url", url);
    json::setOptional(o, "meetingURL", meetingURL);
    json::setOptional(o, "externalID", externalID);
    o["isTask"] = isTask;
    return o;
}

// --- contribution ------------------------------------------------------------------

void PluginAgenda::validate(Date now) const {
    const double fetched = fetchedAt.secondsSinceReference;
    const double expires = expiresAt.secondsSinceReference;
    // Written so that a NaN anywhere fails.
    bool ok = std::isfinite(date.secondsSinceReference) && std::isfinite(fetched) && std::isfinite(expires) &&
              fetched <= now.secondsSinceReference + maximumFetchedAheadSeconds && expires >= fetched &&
              expires - fetched <= maximumLifetimeSeconds && entries.size() <= maximumEntries;
    if (ok) {
        std::unordered_set<std::string> ids;
        for (const auto& e : entries)
            ok = ok && ids.insert(text::canonicalForm(e.id)).second;
    }
    if (!ok)
        throw ModuleProblem("Invalid agenda contribution.");
    for (const auto& e : entries)
        e.validate();
}

PluginAgenda PluginAgenda::fromJson(const json::Value& v) {
    json::ObjectReader r(v);
    return PluginAgenda(r.required<Date>("date"), r.required<Date>("fetchedAt"),
                        r.required<Date>("expiresAt"), r.required<std::vector<PluginAgendaEntry>>("entries"));
}

json::Value PluginAgenda::toJson() const {
    json::Value o = json::object();
    o["date"] = json::encode(date);
    o["fetchedAt"] = json::encode(fetchedAt);
    o["expiresAt"] = json::encode(expiresAt);
    o["entries"] = json::encode(entries);
    return o;
}

} // namespace zand
