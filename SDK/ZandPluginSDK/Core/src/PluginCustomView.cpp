#include "zand/PluginCustomView.h"

#include <array>
#include <charconv>

#include "RecordEquality.h"
#include "zand/Identifiers.h"
#include "zand/ModuleProblem.h"
#include "zand/PluginViewResource.h"
#include "zand/Text.h"
#include "zand/ViewAssets.h"

namespace zand {

namespace {

// --- a URL split into its RFC 3986 parts ------------------------------------------

bool alpha(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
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

// Every character is one of `allowed` or a well-formed percent escape.
template <class Allowed> bool wellFormed(std::string_view s, Allowed allowed) {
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

struct UrlParts {
    std::optional<std::string_view> scheme;
    bool hasAuthority = false;
    bool hasUser = false; // any user information, even an empty one
    std::string_view host;
    std::optional<std::string_view> port; // present when a ":" follows the host, even with no digits
    std::string_view path;
    bool hasQuery = false;
    bool hasFragment = false;
};

// A URI or a relative reference; nothing when the text breaks the generic syntax.
std::optional<UrlParts> parseUrl(std::string_view s) {
    UrlParts u;
    // scheme: letters first, up to a ":" that comes before any "/", "?" or "#"
    const auto colon = s.find(':');
    const auto delimiter = s.find_first_of("/?#");
    if (colon != std::string_view::npos && (delimiter == std::string_view::npos || colon < delimiter)) {
        const auto scheme = s.substr(0, colon);
        if (scheme.empty() || !alpha(scheme[0]))
            return std::nullopt; // a relative reference may not hold ":" in its first segment
        for (char c : scheme)
            if (!alpha(c) && !digit(c) && c != '+' && c != '-' && c != '.')
                return std::nullopt;
        u.scheme = scheme;
        s.remove_prefix(colon + 1);
    }
    if (const auto hash = s.find('#'); hash != std::string_view::npos) {
        u.hasFragment = true;
        if (!wellFormed(s.substr(hash + 1), [](char c) { return pchar(c) || c == '/' || c == '?'; }))
            return std::nullopt;
        s = s.substr(0, hash);
    }
    if (const auto question = s.find('?'); question != std::string_view::npos) {
        u.hasQuery = true;
        if (!wellFormed(s.substr(question + 1), [](char c) { return pchar(c) || c == '/' || c == '?'; }))
            return std::nullopt;
        s = s.substr(0, question);
    }
    if (s.substr(0, 2) == "//") {
        u.hasAuthority = true;
        s.remove_prefix(2);
        const auto slash = s.find('/');
        auto authority = s.substr(0, slash);
        s = slash == std::string_view::npos ? std::string_view() : s.substr(slash);
        if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
            u.hasUser = true;
            if (!wellFormed(authority.substr(0, at),
                            [](char c) { return unreserved(c) || subDelim(c) || c == ':'; }))
                return std::nullopt;
            authority.remove_prefix(at + 1);
        }
        std::string_view rest;
        if (!authority.empty() && authority[0] == '[') {
            const auto close = authority.find(']');
            if (close == std::string_view::npos)
                return std::nullopt;
            u.host = authority.substr(0, close + 1);
            for (char c : u.host.substr(1, u.host.size() - 2))
                if (!unreserved(c) && !subDelim(c) && c != ':')
                    return std::nullopt;
            rest = authority.substr(close + 1);
            if (!rest.empty() && rest[0] != ':')
                return std::nullopt;
        } else {
            const auto portColon = authority.find(':');
            u.host = authority.substr(0, portColon);
            if (!wellFormed(u.host, [](char c) { return unreserved(c) || subDelim(c); }))
                return std::nullopt;
            rest = portColon == std::string_view::npos ? std::string_view() : authority.substr(portColon);
        }
        if (!rest.empty()) {
            u.port = rest.substr(1);
            for (char c : *u.port)
                if (!digit(c))
                    return std::nullopt;
        }
    }
    u.path = s;
    if (!wellFormed(u.path, [](char c) { return pchar(c) || c == '/'; }))
        return std::nullopt;
    return u;
}

std::optional<unsigned> portNumber(std::string_view digits) {
    unsigned value = 0;
    auto r = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (digits.empty() || r.ec != std::errc() || r.ptr != digits.data() + digits.size())
        return std::nullopt;
    return value;
}

bool lowerLetter(char c) {
    return c >= 'a' && c <= 'z';
}

// "^(?:[a-z0-9](?:[a-z0-9-]{0,61}[a-z0-9])?\.)+[a-z]{2,63}$"
bool isPublicHostName(std::string_view host) {
    const auto lastDot = host.rfind('.');
    if (lastDot == std::string_view::npos)
        return false;
    const auto last = host.substr(lastDot + 1);
    if (last.size() < 2 || last.size() > 63)
        return false;
    for (char c : last)
        if (!lowerLetter(c))
            return false;
    std::string_view labels = host.substr(0, lastDot);
    for (;;) {
        const auto dot = labels.find('.');
        const auto label = labels.substr(0, dot);
        if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-')
            return false;
        for (char c : label)
            if (!lowerLetter(c) && !digit(c) && c != '-')
                return false;
        if (dot == std::string_view::npos)
            return true;
        labels.remove_prefix(dot + 1);
    }
}

bool hasUpperCase(std::string_view s) {
    for (char c : s)
        if (c >= 'A' && c <= 'Z')
            return true;
    return false;
}

bool endsWith(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// The frame's parts when it passes every rule, else the sentence of the first it breaks.
const char* frameProblem(const std::string& url, UrlParts& parts) {
    if (url.size() > PluginViewFrame::maximumUrlBytes)
        return "Invalid embedded document.";
    auto parsed = parseUrl(url);
    // A path that equals its percent-decoded form holds no escape at all.
    if (!parsed || parsed->hasUser || parsed->hasQuery || parsed->hasFragment ||
        parsed->path.find('%') != std::string_view::npos)
        return "Invalid embedded document.";
    parts = *parsed;
    if (parts.scheme == std::string_view("http")) {
        const unsigned port = parts.port ? portNumber(*parts.port).value_or(0) : 0;
        const bool ok = parts.hasAuthority && parts.host == "127.0.0.1" && port >= 1024 && port <= 65535 &&
                        !parts.path.empty() && PluginViewResources::validPath(parts.path.substr(1)) &&
                        endsWith(parts.path, ".html");
        return ok ? nullptr : "Invalid plugin-owned document.";
    }
    static constexpr std::array<std::string_view, 5> kPrivateSuffixes{"local", "localhost", "internal",
                                                                      "test", "invalid"};
    bool ok = parts.scheme == std::string_view("https") && !parts.port && parts.hasAuthority &&
              !parts.host.empty() && !hasUpperCase(parts.host) && parts.host.size() <= 253 &&
              isPublicHostName(parts.host);
    if (ok) {
        const auto last = parts.host.substr(parts.host.rfind('.') + 1);
        for (auto suffix : kPrivateSuffixes)
            if (last == suffix)
                ok = false;
    }
    ok = ok && (parts.path == "/" || (parts.path.size() > 1 && parts.path[0] == '/' &&
                                      PluginViewResources::validPath(parts.path.substr(1))));
    return ok ? nullptr : "Invalid HTTPS document.";
}

} // namespace

// --- event definition -------------------------------------------------------------

bool operator==(const PluginViewEventDefinition& a, const PluginViewEventDefinition& b) {
    return detail::sameText(a.id, b.id) && a.input == b.input;
}

PluginViewEventDefinition PluginViewEventDefinition::fromJson(const json::Value& v) {
    json::ObjectReader r(v);
    return PluginViewEventDefinition(r.required<std::string>("id"), r.required<PluginValueSchema>("input"));
}

json::Value PluginViewEventDefinition::toJson() const {
    json::Value out = json::object();
    out["id"] = id;
    out["input"] = input.toJson();
    return out;
}

// --- frame ------------------------------------------------------------------------

void PluginViewFrame::validate() const {
    UrlParts parts;
    if (const char* problem = frameProblem(url, parts))
        throw ModuleProblem(problem);
}

bool PluginViewFrame::isRemote() const {
    auto parts = parseUrl(url);
    return parts && parts->scheme == std::string_view("https");
}

std::string PluginViewFrame::origin() const {
    UrlParts parts;
    if (frameProblem(url, parts) != nullptr)
        return {};
    std::string out = std::string(*parts.scheme) + "://" + std::string(parts.host);
    if (parts.port)
        out += ":" + std::to_string(*portNumber(*parts.port)); // a valid frame's port is a number
    return out;
}

bool PluginViewFrame::allows(std::string_view target) const {
    UrlParts parts;
    if (frameProblem(url, parts) != nullptr || !parseUrl(target))
        return false;
    return target.substr(0, target.find('#')) == url;
}

bool operator==(const PluginViewFrame& a, const PluginViewFrame& b) {
    return detail::sameText(a.url, b.url);
}

PluginViewFrame PluginViewFrame::fromJson(const json::Value& v) {
    json::ObjectReader r(v);
    return PluginViewFrame(r.required<std::string>("url"));
}

json::Value PluginViewFrame::toJson() const {
    json::Value out = json::object();
    out["url"] = url;
    return out;
}

// --- event ------------------------------------------------------------------------

bool operator==(const PluginViewEvent& a, const PluginViewEvent& b) {
    return detail::sameText(a.panelID, b.panelID) && detail::sameText(a.revision, b.revision) &&
           detail::sameText(a.name, b.name) && detail::sameValues(a.values, b.values);
}

PluginViewEvent PluginViewEvent::fromJson(const json::Value& v) {
    json::ObjectReader r(v);
    return PluginViewEvent(r.required<std::string>("panelID"), r.required<std::string>("revision"),
                           r.required<std::string>("name"), r.required<PluginValues>("values"));
}

json::Value PluginViewEvent::toJson() const {
    json::Value out = json::object();
    out["panelID"] = panelID;
    out["revision"] = revision;
    out["name"] = name;
    out["values"] = json::encode(values);
    return out;
}

// --- custom view ------------------------------------------------------------------

void PluginCustomView::validate() const {
    const auto invalid = [] { throw ModuleProblem("Invalid custom view."); };
    if (!PluginViewResources::validPath(entry) || !endsWith(entry, ".html"))
        invalid();
    if (!identifiers::isKey(revision) || state.size() > maximumStateEntries)
        invalid();
    for (const auto& [key, value] : state)
        if (!identifiers::isKey(key))
            invalid();
    if (events.size() > maximumEvents)
        invalid();
    detail::DistinctTexts ids;
    for (const auto& event : events)
        if (!ids.insert(event.id))
            invalid();
    if (json::write(json::encode(state)).size() > maximumStateBytes)
        invalid();
    if (resourceNamespaces) {
        if (resourceNamespaces->size() > maximumResourceNamespaces)
            throw ModuleProblem("Invalid resource namespaces.");
        for (const auto& ns : *resourceNamespaces)
            if (!identifiers::isKey(ns) || ns.find('/') != std::string::npos)
                throw ModuleProblem("Invalid resource namespaces.");
    }
    if (frames) {
        if (frames->size() > maximumFrames)
            throw ModuleProblem("Too many embedded documents.");
        for (const auto& frame : *frames)
            frame.validate();
    }
    for (const auto& event : events) {
        if (!identifiers::isKey(event.id))
            throw ModuleProblem("Invalid view event.");
        event.input.validate();
    }
}

void PluginCustomView::validate(const PluginViewResourceRequest& request) const {
    validate();
    const auto unavailable = [] { throw ModuleProblem("This view resource is unavailable."); };
    if (request.revision != revision || !identifiers::isKey(request.panelID) ||
        !PluginViewResources::validPath(request.path) || !resourceNamespaces)
        unavailable();
    const auto first = std::string_view(request.path).substr(0, request.path.find('/'));
    for (const auto& ns : *resourceNamespaces)
        if (text::canonicallyEqual(ns, first))
            return;
    unavailable();
}

void PluginCustomView::validate(const PluginViewEvent& event) const {
    validate();
    const auto unavailable = [] { throw ModuleProblem("This view changed or the event is unavailable."); };
    if (event.revision != revision || !identifiers::isKey(event.panelID))
        unavailable();
    for (const auto& definition : events)
        if (text::canonicallyEqual(definition.id, event.name)) {
            definition.input.validate(event.values);
            return;
        }
    unavailable();
}

bool operator==(const PluginCustomView& a, const PluginCustomView& b) {
    const auto sameNamespaces = [&] {
        if (a.resourceNamespaces.has_value() != b.resourceNamespaces.has_value())
            return false;
        return !a.resourceNamespaces || detail::sameTexts(*a.resourceNamespaces, *b.resourceNamespaces);
    };
    return detail::sameText(a.entry, b.entry) && detail::sameText(a.revision, b.revision) &&
           detail::sameValues(a.state, b.state) && a.events == b.events && sameNamespaces() &&
           a.frames == b.frames;
}

PluginCustomView PluginCustomView::fromJson(const json::Value& v) {
    json::ObjectReader r(v);
    return PluginCustomView(r.required<std::string>("entry"), r.required<std::string>("revision"),
                            r.required<PluginValues>("state"),
                            r.required<std::vector<PluginViewEventDefinition>>("events"),
                            r.optional<std::vector<std::string>>("resourceNamespaces"),
                            r.optional<std::vector<PluginViewFrame>>("frames"));
}

json::Value PluginCustomView::toJson() const {
    json::Value out = json::object();
    out["entry"] = entry;
    out["revision"] = revision;
    out["state"] = json::encode(state);
    out["events"] = json::encode(events);
    json::setOptional(out, "resourceNamespaces", resourceNamespaces);
    json::setOptional(out, "frames", frames);
    return out;
}

} // namespace zand
