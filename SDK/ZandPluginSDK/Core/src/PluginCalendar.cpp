/*
 * Converts calendar references and events to and from JSON, and defines two read-only actions that
 * carry them as JSON text inside plugin values. For an incoming call, range and reference check
 * the arguments against the action's input schema and then against limits the schema doesn't
 * express. For the answer, page and result validate the events and write them out.
 * PluginCalendarEvent::fromJson only fills in fields, so the event limits apply once validate is
 * called.
 */
#include "zand/PluginCalendar.h"

#include <cmath>

#include "ContractText.h"
#include "UriReference.h"
#include "zand/CanonicalJson.h"
#include "zand/ModuleProblem.h"

namespace zand {

namespace {

const char* const kEventLimits = "Calendar event exceeds the text or date limits.";

// Both bounds are inclusive and count bytes, not characters: "é" in UTF-8 counts as two.
bool withinBytes(const std::string& s, std::size_t least, std::size_t most) {
    return s.size() >= least && s.size() <= most;
}

bool withinCalendarYears(double seconds) {
    return std::isfinite(seconds) && seconds >= PluginCalendarEvent::earliestSeconds &&
           seconds <= PluginCalendarEvent::latestSeconds;
}

// Named apart from the agenda's reader: in a batch build both files share one unit, and the
// agenda's (const char*) overload would be the better match for a literal key.
std::optional<std::string> readEventLink(const json::ObjectReader& r, std::string_view key) {
    auto text = r.optional<std::string>(key);
    if (text) {
        const auto parsed = detail::parseUriReference(*text);
        // Only the syntax is tested at this point; the https and host rules wait for
        // PluginCalendarEvent::validate. An absent link skips the test and stays empty.
        if (!parsed)
            json::rethrowInKey(key,
                               json::DecodeError("The data couldn’t be read because it isn’t a valid link."));
    }
    return text;
}

PluginValueSchema numbers(std::initializer_list<PluginParameter> fields) {
    return PluginValueSchema(std::vector<PluginParameter>(fields));
}

} // namespace

// --- records ---------------------------------------------------------------------------

void PluginCalendarReference::validate() const {
    for (const auto* field : {&calendar, &event, &occurrence})
        if (!withinBytes(*field, 1, maximumFieldBytes))
            throw ModuleProblem("Invalid calendar reference.");
    // The encoded form has its own cap because JSON escaping can lengthen a field: a quote takes
    // one byte in the string but two in the text.
    if (PluginCalendarContract::json(*this).size() > maximumJsonBytes)
        throw ModuleProblem("Invalid calendar reference.");
}

PluginCalendarReference PluginCalendarReference::fromJson(const json::Value& v) {
    json::ObjectReader r(v);
    return PluginCalendarReference(r.required<std::string>("calendar"), r.required<std::string>("event"),
                                   r.required<std::string>("occurrence"));
}

json::Value PluginCalendarReference::toJson() const {
    json::Value o = json::object();
    o["calendar"] = calendar;
    o["event"] = event;
    o["occurrence"] = occurrence;
    return o;
}

// The title needs at least one byte while the calendar name may be empty. Start may equal end, so
// an event without duration passes.
void PluginCalendarEvent::validate() const {
    reference.validate();
    if (!withinBytes(title, 1, maximumTitleBytes) || calendarName.size() > maximumCalendarNameBytes ||
        !withinCalendarYears(start) || !withinCalendarYears(end) || start > end)
        throw ModuleProblem(kEventLimits);
    // This covers the whole encoded event, links included. It runs before the link rules, so an
    // event made too large by its link reports the limits message.
    if (PluginCalendarContract::json(*this).size() > maximumJsonBytes)
        throw ModuleProblem(kEventLimits);
    if ((url && !PluginCalendarContract::safeURL(*url)) ||
        (meetingURL && !PluginCalendarContract::safeURL(*meetingURL)))
        throw ModuleProblem("Invalid calendar website link.");
}

PluginCalendarEvent PluginCalendarEvent::fromJson(const json::Value& v) {
    json::ObjectReader r(v);
    PluginCalendarEvent e;
    e.reference = r.required<PluginCalendarReference>("reference");
    e.title = r.required<std::string>("title");
    e.calendarName = r.required<std::string>("calendarName");
    e.start = r.required<double>("start");
    e.end = r.required<double>("end");
    e.allDay = r.required<bool>("allDay");
    e.url = readEventLink(r, "url");
    e.meetingURL = readEventLink(r, "meetingURL");
    return e;
}

json::Value PluginCalendarEvent::toJson() const {
    json::Value o = json::object();
    o["reference"] = reference.toJson();
    o["title"] = title;
    o["calendarName"] = calendarName;
    o["start"] = json::encode(start);
    o["end"] = json::encode(end);
    o["allDay"] = allDay;
    json::setOptional(o, "url", url);
    json::setOptional(o, "meetingURL", meetingURL);
    return o;
}

// --- contract -------------------------------------------------------------------------

const PluginRegisteredAction& PluginCalendarContract::list() {
    using Kind = PluginParameter::Kind;
    // Built on the first call and shared afterwards. accepts compares a catalog entry's id, input
    // and output with these, so changing a parameter makes it refuse entries that still offer the
    // former shape. The -1.0 bound on "next" admits the value page sends when nothing follows.
    static const PluginRegisteredAction action(
        "list_calendar_events", "Read calendar events for a selected day",
        numbers({PluginParameter("start", Kind::number, true), PluginParameter("end", Kind::number, true),
                 PluginParameter("offset", Kind::number, true, 0.0, 10000.0)}),
        numbers({PluginParameter("events", Kind::string, true),
                 PluginParameter("next", Kind::number, true, -1.0, std::nullopt),
                 PluginParameter("total", Kind::number, true),
                 PluginParameter("observed_at", Kind::number, true)}),
        PluginRegisteredAction::Effect::readOnly, true, 60);
    return action;
}

const PluginRegisteredAction& PluginCalendarContract::read() {
    using Kind = PluginParameter::Kind;
    // "event" is required even when nothing was found: result then sends an empty string, and
    // "status" tells the two cases apart.
    static const PluginRegisteredAction action(
        "read_calendar_event", "Verify a linked calendar event",
        numbers({PluginParameter("reference", Kind::string, true)}),
        numbers({PluginParameter("event", Kind::string, true), PluginParameter("status", Kind::string, true),
                 PluginParameter("observed_at", Kind::number, true)}),
        PluginRegisteredAction::Effect::readOnly, true, 60);
    return action;
}

// validate measures this same text against the size limits, so what it approves is what page and
// result send.
std::string PluginCalendarContract::json(const json::Value& value) {
    return json::writeCanonical(value);
}

bool PluginCalendarContract::safeURL(std::string_view link) {
    if (link.size() > maximumLinkBytes)
        return false;
    const auto parsed = detail::parseUriReference(link);
    // The scheme is optional in a parsed reference, so it is tested before it is read. A relative
    // link fails there, an authority with an empty host fails later, and so does a link with user
    // information before its host.
    return parsed && parsed->scheme && *parsed->scheme == "https" && parsed->hasAuthority &&
           !parsed->host.empty() && !parsed->userInfo;
}

std::string PluginCalendarContract::bounded(std::string_view text, std::size_t bytes) {
    return detail::boundedToBytes(text, bytes);
}

// The id and both schemas must match exactly, but the timeout is only an upper limit: an entry
// offering 30 seconds passes and one offering 61 doesn't. The effect must be read-only whatever
// the given action declares.
bool PluginCalendarContract::accepts(const PluginCatalogEntry& entry, const PluginRegisteredAction& action) {
    if (!entry.action)
        return false;
    const auto& offered = *entry.action;
    return offered.id == action.id && offered.effect == PluginRegisteredAction::Effect::readOnly &&
           offered.cancellable && offered.input == action.input && offered.output == action.output &&
           offered.timeoutSeconds <= 60;
}

PluginCalendarRange PluginCalendarContract::range(const PluginValues& arguments) {
    // Comes first because the lookups and dereferences below rely on all three numbers being
    // present.
    list().input.validate(arguments);
    const double start = *arguments.at("start").numberValue();
    const double end = *arguments.at("end").numberValue();
    const double offset = *arguments.at("offset").numberValue();
    // Written as !(start < end) so that an empty range, a reversed one and a NaN end are all
    // refused. An offset of 2.5 truncates to 2, differs from itself and is refused, which keeps
    // the cast below exact.
    if (start < PluginCalendarEvent::earliestSeconds || start > PluginCalendarEvent::latestSeconds ||
        !(start < end) || end - start > maximumSpanSeconds || end > PluginCalendarEvent::latestSeconds ||
        std::trunc(offset) != offset)
        throw ModuleProblem("Choose a calendar range of at most two days and a whole-number page.");
    return {Date::fromUnixSeconds(start), Date::fromUnixSeconds(end), static_cast<std::int64_t>(offset)};
}

PluginCalendarReference PluginCalendarContract::reference(const PluginValues& arguments) {
    read().input.validate(arguments);
    auto reference = json::decodeDocument<PluginCalendarReference>(*arguments.at("reference").stringValue());
    // The schema sees only a string; the limits on the reference inside it have to be checked
    // after decoding.
    reference.validate();
    return reference;
}

// Takes the full event list on each call, with offset as an index into it. An offset equal to the
// total is valid and gives "[]" with next at -1.
PluginValues PluginCalendarContract::page(const std::vector<PluginCalendarEvent>& events, std::int64_t offset,
                                          Date now) {
    const auto total = static_cast<std::int64_t>(events.size());
    // The list may have shrunk since the caller got its offset. Negative offsets must be refused
    // before the conversion to an unsigned index below.
    if (events.size() > maximumListEvents || offset < 0 || offset > total)
        throw ModuleProblem("Calendar list changed. Start again at the first page.");
    std::string page = "[";
    std::size_t count = 0;
    for (auto i = static_cast<std::size_t>(offset); i < events.size(); ++i) {
        events[i].validate();
        const std::string event = json(events[i]);
        // The page with this event appended: the members so far, a comma, it, "]".
        const std::size_t size = page.size() + (count > 0 ? 1 : 0) + event.size() + 1;
        // Stops at the first event that doesn't fit instead of trying a smaller one later, so the
        // order holds and next can point at the event left out.
        if (size > maximumPageBytes)
            break;
        if (count > 0)
            page.push_back(',');
        page += event;
        if (++count == maximumPageEvents)
            break;
    }
    page.push_back(']');
    // Taking 5 events from offset 10 gives 15: with a total of 18 that becomes next, with a total
    // of 15 nothing is left and next is -1.
    const std::int64_t following = offset + static_cast<std::int64_t>(count);
    return {{"events", PluginValue::string(std::move(page))},
            {"next", PluginValue::number(following < total ? static_cast<double>(following) : -1.0)},
            {"total", PluginValue::number(static_cast<double>(total))},
            {"observed_at", PluginValue::number(now.unixSeconds())}};
}

PluginValues PluginCalendarContract::result(const std::optional<PluginCalendarEvent>& event, Date now) {
    if (event)
        event->validate();
    return {{"event", PluginValue::string(event ? json(*event) : std::string())},
            {"status", PluginValue::string(event ? "found" : "missing")},
            {"observed_at", PluginValue::number(now.unixSeconds())}};
}

} // namespace zand
