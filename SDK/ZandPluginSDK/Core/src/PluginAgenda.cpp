/*
 * Reads, writes and checks a dated list of agenda entries. Decoding asks only that links parse as
 * URI references; the stricter link policy, the size limits, the colour format and the time rules
 * are applied by validate. The agenda checks its own dates, entry count and id uniqueness first,
 * then each entry in turn. Text is compared by canonical equivalence, both in entry equality and
 * when looking for repeated ids.
 */
#include "zand/PluginAgenda.h"

#include <cmath>
#include <unordered_set>

#include "RecordEquality.h"
#include "UriReference.h"
#include "zand/DetailedProblem.h"
#include "zand/ModuleProblem.h"
#include "zand/Text.h"

namespace zand {

namespace {

// A link is never the empty reference; an address literal in it is never empty "[]"
// and may hold percent escapes (an IPv6 zone is written "%25eth0").
constexpr detail::UriReferenceRules kLinkRules{.emptyReference = false, .escapesInIpLiteral = true};

std::optional<detail::UriReference> parseLink(std::string_view link) {
    return detail::parseUriReference(link, kLinkRules);
}

// Stricter than parseLink: a relative reference can parse, yet it has no scheme or host and fails
// here. User info before the host is refused as well, and the length limit counts bytes, not
// characters.
bool linkPasses(const std::string& link) {
    const auto parts = parseLink(link);
    return parts && parts->scheme == "https" && parts->hasAuthority && !parts->host.empty() &&
           !parts->userInfo && text::byteCount(link) <= PluginAgendaEntry::maximumLinkBytes;
}

// An absent link is fine, and one that does not parse is reported under its key. A well-formed
// link with a scheme other than https is accepted here and refused later by validate.
std::optional<std::string> readLink(const json::ObjectReader& r, const char* key) {
    auto link = r.optional<std::string>(key);
    if (link && !parseLink(*link))
        json::rethrowInKey(
            key, json::DecodeError("The data couldn’t be read because “" + *link + "” is not a valid URL."));
    return link;
}

// "^#[0-9A-Fa-f]{6}$", where `$` also stands before one final line terminator.
bool validColor(std::string_view color) {
    // Starts at the full size, so a colour without a terminator is examined whole. "#1a2B3c" plus
    // one newline shrinks from 8 to 7 characters and passes; with two newlines 8 remain and it
    // fails.
    std::size_t length = color.size();
    text::endsWithOneLineTerminator(color, length);
    color = color.substr(0, length);
    // The size test comes first, so color[0] is never read from an empty view.
    if (color.size() != 7 || color[0] != '#')
        return false;
    for (char c : color.substr(1))
        if (!detail::isHexDigit(c))
            return false;
    return true;
}

bool optionalWithin(const std::optional<std::string>& s, std::size_t limit) {
    return !s || text::hasAtMostCharacters(*s, limit);
}

} // namespace

// --- entry -------------------------------------------------------------------------

void PluginAgendaEntry::validate() const {
    // The id must be non-empty and is limited in bytes, whereas the other text limits count
    // characters and title may be empty. An end equal to the start is allowed, so an entry can
    // have zero length.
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

// An accented letter stored as one code point equals the same letter stored as a base plus a
// combining mark. Comparing bytes instead would disagree with the duplicate check in
// PluginAgenda::validate.
bool operator==(const PluginAgendaEntry& a, const PluginAgendaEntry& b) {
    return text::canonicallyEqual(a.id, b.id) && text::canonicallyEqual(a.title, b.title) &&
           a.start == b.start && a.end == b.end && a.allDay == b.allDay &&
           text::canonicallyEqual(a.source, b.source) && text::canonicallyEqual(a.color, b.color) &&
           detail::sameText(a.location, b.location) && detail::sameText(a.url, b.url) &&
           detail::sameText(a.meetingURL, b.meetingURL) && detail::sameText(a.externalID, b.externalID) &&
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
    // Only fetchedAt is held against now. The expiry is measured from fetchedAt alone, so this
    // check does not tell whether the agenda has already expired.
    const double fetched = fetchedAt.secondsSinceReference;
    const double expires = expiresAt.secondsSinceReference;
    // The first broken rule names its field, for the log; the screen keeps the sentence.
    const auto fail = [](std::string rule, const char* field) {
        // Always throws, so each check below can rely on the earlier ones having passed.
        throw DetailedProblem("Invalid agenda contribution.", std::move(rule), field);
    };
    // Written so that a NaN anywhere fails.
    if (!std::isfinite(date.secondsSinceReference))
        fail("a finite date", "date");
    // The finite test also stops negative infinity, which would otherwise satisfy the upper bound.
    if (!(std::isfinite(fetched) && fetched <= now.secondsSinceReference + maximumFetchedAheadSeconds))
        fail("not more than " + std::to_string(static_cast<long long>(maximumFetchedAheadSeconds)) +
                 " s ahead of the host's clock",
             "fetchedAt");
    // Both ends are inclusive: with fetched at 1000, expires may run from 1000 to 1000 plus
    // maximumLifetimeSeconds.
    if (!(std::isfinite(expires) && expires >= fetched && expires - fetched <= maximumLifetimeSeconds))
        fail("from fetchedAt to " + std::to_string(static_cast<long long>(maximumLifetimeSeconds)) +
                 " s after it",
             "expiresAt");
    if (entries.size() > maximumEntries)
        fail("at most " + std::to_string(maximumEntries) + " entries", "entries");
    // Ids go in by canonical form, so two that differ only in how an accent is encoded count as
    // duplicates.
    std::unordered_set<std::string> ids;
    for (const auto& e : entries)
        if (!ids.insert(text::canonicalForm(e.id)).second)
            fail("entry ids must be distinct", "entries");
    // A bad entry throws ModuleProblem with the entry's own message, not the DetailedProblem used
    // for the agenda's rules.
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
