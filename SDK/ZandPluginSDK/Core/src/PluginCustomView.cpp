/*
 * Checks a plugin's custom view and its embedded frames, compares them, and converts them to and
 * from JSON. The fromJson functions read the fields and make no validate call of their own, so the
 * rules apply only once validate runs. The view's plain validate checks the record itself; its two
 * overloads run that first, then judge a resource request or an incoming event against the view.
 * Frames have one rule set, frameProblem, which validate, origin and allows all consult. A failed
 * validate throws ModuleProblem, while origin answers an empty string and allows answers false.
 */
#include "zand/PluginCustomView.h"

#include <array>
#include <charconv>

#include "RecordEquality.h"
#include "UriReference.h"
#include "zand/Identifiers.h"
#include "zand/ModuleProblem.h"
#include "zand/PluginViewResource.h"
#include "zand/Text.h"
#include "zand/ViewAssets.h"

namespace zand {

namespace {

// A frame's address may be the empty reference and may hold an empty address literal
// "[]", but no percent escape inside an address literal.
constexpr detail::UriReferenceRules kUrlRules{.emptyIpLiteral = true};

std::optional<detail::UriReference> parseUrl(std::string_view url) {
    return detail::parseUriReference(url, kUrlRules);
}

// The whole text has to be a decimal number. from_chars stops at the first character it can't use,
// so "80x" is caught by comparing the end pointer, while a sign, an empty text or a value too
// large for unsigned also gives nullopt. Leading zeros are accepted: "08080" gives 8080.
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
bool digit(char c) {
    return c >= '0' && c <= '9';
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
    // Takes one label per round from the left. For "a.example.com" labels starts as "a.example":
    // the first round checks "a" and drops "a.", the second checks "example", finds no further dot
    // and succeeds. ".com" and "a..com" fail on an empty label.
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
const char* frameProblem(const std::string& url, detail::UriReference& parts) {
    // The length limit comes before parsing, so an oversized address is never parsed.
    if (url.size() > PluginViewFrame::maximumUrlBytes)
        return "Invalid embedded document.";
    auto parsed = parseUrl(url);
    // A path that equals its percent-decoded form holds no escape at all.
    if (!parsed || parsed->userInfo || parsed->query || parsed->fragment ||
        parsed->path.find('%') != std::string_view::npos)
        return "Invalid embedded document.";
    // parts is filled before the scheme rules run, so after a failure it may hold a refused
    // address or nothing. Callers may use it only when the result is null.
    parts = *parsed;
    if (parts.scheme == std::string_view("http")) {
        // A missing or unreadable port becomes 0, which the range test below then rejects.
        const unsigned port = parts.port ? portNumber(*parts.port).value_or(0) : 0;
        // The empty-path test has to stand before substr(1), which throws on an empty view.
        // validPath gets the path without its leading slash.
        const bool ok = parts.hasAuthority && parts.host == "127.0.0.1" && port >= 1024 && port <= 65535 &&
                        !parts.path.empty() && PluginViewResources::validPath(parts.path.substr(1)) &&
                        endsWith(parts.path, ".html");
        return ok ? nullptr : "Invalid plugin-owned document.";
    }
    // Final labels that have the shape of a public name but are refused: "printer.local" passes
    // isPublicHostName and is stopped by this list. A bare "localhost" fails earlier because it
    // has no dot.
    static constexpr std::array<std::string_view, 5> kPrivateSuffixes{"local", "localhost", "internal",
                                                                      "test", "invalid"};
    bool ok = parts.scheme == std::string_view("https") && !parts.port && parts.hasAuthority &&
              !parts.host.empty() && !hasUpperCase(parts.host) && parts.host.size() <= 253 &&
              isPublicHostName(parts.host);
    if (ok) {
        // rfind finds a dot here, because ok is still true only if isPublicHostName found one.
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
    detail::UriReference parts;
    if (const char* problem = frameProblem(url, parts))
        throw ModuleProblem(problem);
}

// Looks at the scheme alone, so an https address that validate would refuse still counts as
// remote.
bool PluginViewFrame::isRemote() const {
    auto parts = parseUrl(url);
    return parts && parts->scheme == std::string_view("https");
}

// Builds scheme, host and, if there is one, port, or returns an empty string for a frame that
// breaks a rule. Since the port is reprinted from its number, leading zeros vanish: port "08080"
// comes out as ":8080". An https origin has no port, because frameProblem refuses one.
std::string PluginViewFrame::origin() const {
    detail::UriReference parts;
    if (frameProblem(url, parts) != nullptr)
        return {};
    // The scheme can be dereferenced because frameProblem accepts only addresses whose scheme
    // equals http or https.
    std::string out = std::string(*parts.scheme) + "://" + std::string(parts.host);
    if (parts.port)
        out += ":" + std::to_string(*portNumber(*parts.port)); // a valid frame's port is a number
    return out;
}

bool PluginViewFrame::allows(std::string_view target) const {
    detail::UriReference parts;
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
    // insert returns false for an id that is already present, so two events can't share one. This
    // matters to the event overload, which stops at the first definition that matches.
    detail::DistinctTexts ids;
    for (const auto& event : events)
        if (!ids.insert(event.id))
            invalid();
    // The entry count alone doesn't bound the state, as a single value can be long, so its written
    // JSON is measured too.
    if (json::write(json::encode(state)).size() > maximumStateBytes)
        invalid();
    if (resourceNamespaces) {
        if (resourceNamespaces->size() > maximumResourceNamespaces)
            throw ModuleProblem("Invalid resource namespaces.");
        // A namespace must be one path segment. A resource request is matched by the text before
        // its first slash, so a namespace containing a slash could never match.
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

// The view is checked before the request. The request must then carry this view's exact revision,
// and a view without resourceNamespaces serves no resource at all.
void PluginCustomView::validate(const PluginViewResourceRequest& request) const {
    validate();
    const auto unavailable = [] { throw ModuleProblem("This view resource is unavailable."); };
    if (request.revision != revision || !identifiers::isKey(request.panelID) ||
        !PluginViewResources::validPath(request.path) || !resourceNamespaces)
        unavailable();
    // For "images/icons/a.png" this is "images". A path without a slash is taken whole, because
    // find then gives npos.
    const auto first = std::string_view(request.path).substr(0, request.path.find('/'));
    for (const auto& ns : *resourceNamespaces)
        if (text::canonicallyEqual(ns, first))
            return;
    unavailable();
}

// An event must carry the view's current revision, so one sent from an earlier revision is refused
// even if its name still exists. The matching definition's schema then checks the values, and a
// failure there leaves with that schema's own error.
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
    // An absent list and an empty one are different: views are unequal if only one of them has the
    // field.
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
    // Optional fields go through setOptional, while the four required ones are assigned directly,
    // matching the required and optional reads in fromJson.
    json::setOptional(out, "resourceNamespaces", resourceNamespaces);
    json::setOptional(out, "frames", frames);
    return out;
}

} // namespace zand
