/*
 * Builds, writes and reads the envelope that carries messages between host and plugin, one JSON
 * document per line. encoded writes the object and ends it with the line feed at which PluginLines
 * splits. In the other direction fromJson gathers the known members into an array indexed by Key,
 * then decodes five required fields and the optional payloads from it. A new payload therefore
 * needs an entry in Key and kKeys, a read call and a line in toJson. Whether the payload suits the
 * type is not checked here.
 */
#include "zand/PluginMessage.h"

#include <array>
#include <string_view>

#include "zand/ModuleProblem.h"
#include "zand/PluginLines.h"

namespace zand {

// Neither apiVersion nor locale is a parameter. Both keep what the class gives them by default, so
// a caller who wants a locale assigns it afterwards.
PluginMessage::PluginMessage(std::string type, std::string pluginID, Uuid session, std::uint64_t sequence,
                             std::optional<std::string> action, std::optional<PluginSnapshot> snapshot,
                             std::optional<std::vector<std::string>> features, std::optional<bool> visible,
                             std::optional<PluginFrame> frame, std::optional<PluginBusMessage> bus,
                             std::optional<PluginAgenda> agenda, std::optional<Date> agendaDate,
                             std::optional<PluginViewEvent> viewEvent,
                             std::optional<PluginVolumeCommand> volumeCommand,
                             std::optional<PluginVolumeResult> volumeResult,
                             std::optional<PluginViewResourceRequest> viewResource,
                             std::optional<PluginViewResourceResult> viewResourceResult,
                             std::optional<Uuid> viewResourceCancel,
                             std::optional<PluginTransientCaption> caption)
    : type(std::move(type)), pluginID(std::move(pluginID)), session(session), sequence(sequence),
      action(std::move(action)), snapshot(std::move(snapshot)), features(std::move(features)),
      visible(visible), frame(std::move(frame)), bus(std::move(bus)), agenda(std::move(agenda)),
      agendaDate(agendaDate), viewEvent(std::move(viewEvent)), volumeCommand(std::move(volumeCommand)),
      volumeResult(std::move(volumeResult)), viewResource(std::move(viewResource)),
      viewResourceResult(std::move(viewResourceResult)), viewResourceCancel(viewResourceCancel),
      caption(std::move(caption)) {}

PluginLocale PluginLocale::fromJson(const json::Value& v) {
    json::ObjectReader r(v);
    // Braces evaluate their entries from left to right, so a bad identifier is reported before a
    // bad firstWeekday.
    return PluginLocale{r.required<std::string>("identifier"), r.required<std::int64_t>("firstWeekday")};
}

json::Value PluginLocale::toJson() const {
    json::Value out = json::object();
    out["identifier"] = identifier;
    out["firstWeekday"] = firstWeekday;
    return out;
}

std::string PluginMessage::encoded() const {
    std::string line = json::write(toJson());
    // Measured before the line feed is added, just as PluginLines::frame measures a line without
    // its feed. A document of exactly maximumBytes therefore passes on both sides.
    if (line.size() > PluginLines::maximumBytes)
        throw ModuleProblem("Plugin message exceeds its limit.");
    line.push_back('\n');
    return line;
}

namespace {

// The envelope's keys, in the order of `Key`.
enum Key {
    // The values serve as array indexes, so they must start at 0 and run without gaps.
    kApiVersion,
    kType,
    kPluginID,
    kSession,
    kSequence,
    kAction,
    kSnapshot,
    kFeatures,
    kVisible,
    kFrame,
    kBus,
    kAgenda,
    kAgendaDate,
    kViewEvent,
    kVolumeCommand,
    kVolumeResult,
    kViewResource,
    kViewResourceResult,
    kViewResourceCancel,
    kCaption,
    kLocale,
    // Has to stay last, because its value is the number of keys before it and sizes both arrays.
    kKeyCount
};

// Position decides the meaning: kAction is 5, and the sixth text is "action". There must be a text
// for each enumerator, since a shorter list would still compile and leave empty names at the end.
constexpr std::array<std::string_view, kKeyCount> kKeys{
    "apiVersion",         "type",      "pluginID",      "session",      "sequence",     "action",
    "snapshot",           "features",  "visible",       "frame",        "bus",          "agenda",
    "agendaDate",         "viewEvent", "volumeCommand", "volumeResult", "viewResource", "viewResourceResult",
    "viewResourceCancel", "caption",   "locale"};

// Every message passes here, most of them small: one pass over the object's members
// instead of a lookup per field that mostly finds nothing.
std::array<const json::Value*, kKeyCount> membersOf(const json::Value& v) {
    if (!v.is_object())
        json::throwTypeMismatch("an object", v);
    // Starts with null for all keys, and null means absent from here on. The pointers lead into v,
    // so the array must not outlive it. Members with unknown names are passed over without an
    // error.
    std::array<const json::Value*, kKeyCount> found{};
    for (auto it = v.begin(); it != v.end(); ++it) {
        const std::string& key = it.key();
        // Size and first character are cheap tests that settle most comparisons. "snapshot" and
        // "sequence" agree in both, so the full comparison still has to decide.
        for (std::size_t k = 0; k < kKeyCount; ++k)
            if (key.size() == kKeys[k].size() && key[0] == kKeys[k][0] && key == kKeys[k]) {
                found[k] = &it.value();
                break;
            }
    }
    return found;
}

// Only an absent key counts as missing. An explicit JSON null is handed to the decoder for T.
template <class T> T required(const std::array<const json::Value*, kKeyCount>& members, Key key) {
    if (members[key] == nullptr)
        json::throwMissingKey(kKeys[key]);
    return json::withinKey(kKeys[key], [&] { return json::decode<T>(*members[key]); });
}

template <class T>
std::optional<T> optional(const std::array<const json::Value*, kKeyCount>& members, Key key) {
    // An absent key and an explicit null mean the same: no value.
    if (members[key] == nullptr || members[key]->is_null())
        return std::nullopt;
    return json::withinKey(kKeys[key], [&] { return json::decode<T>(*members[key]); });
}

} // namespace

PluginMessage PluginMessage::fromJson(const json::Value& v) {
    const auto m = membersOf(v);
    PluginMessage out;
    // Fields are decoded in this fixed order, not in that of the document, so with several bad
    // fields the first one listed here is reported. The version is only read; PluginLines::frame
    // compares it.
    out.apiVersion = required<std::int64_t>(m, kApiVersion);
    out.type = required<std::string>(m, kType);
    out.pluginID = required<std::string>(m, kPluginID);
    out.session = required<Uuid>(m, kSession);
    out.sequence = required<std::uint64_t>(m, kSequence);
    // Most messages carry one payload or none: absent ones are not touched at all.
    const auto read = [&](auto& field, Key key) {
        // An explicit null passes this test and becomes nullopt in optional. The type to decode
        // comes from the field's own value_type, so a call names only the field and its key.
        if (m[key] != nullptr)
            field = optional<typename std::remove_reference_t<decltype(field)>::value_type>(m, key);
    };
    read(out.action, kAction);
    read(out.snapshot, kSnapshot);
    read(out.features, kFeatures);
    read(out.visible, kVisible);
    read(out.frame, kFrame);
    read(out.bus, kBus);
    read(out.agenda, kAgenda);
    read(out.agendaDate, kAgendaDate);
    read(out.viewEvent, kViewEvent);
    read(out.volumeCommand, kVolumeCommand);
    read(out.volumeResult, kVolumeResult);
    read(out.viewResource, kViewResource);
    read(out.viewResourceResult, kViewResourceResult);
    read(out.viewResourceCancel, kViewResourceCancel);
    read(out.caption, kCaption);
    read(out.locale, kLocale);
    return out;
}

json::Value PluginMessage::toJson() const {
    json::Value out = json::object();
    // Written from the object rather than from a constant, so a decoded message keeps the version
    // it arrived with.
    out["apiVersion"] = apiVersion;
    out["type"] = type;
    out["pluginID"] = pluginID;
    out["session"] = json::encode(session);
    out["sequence"] = sequence;
    json::setOptional(out, "action", action);
    json::setOptional(out, "snapshot", snapshot);
    json::setOptional(out, "features", features);
    json::setOptional(out, "visible", visible);
    json::setOptional(out, "frame", frame);
    json::setOptional(out, "bus", bus);
    json::setOptional(out, "agenda", agenda);
    json::setOptional(out, "agendaDate", agendaDate);
    json::setOptional(out, "viewEvent", viewEvent);
    json::setOptional(out, "volumeCommand", volumeCommand);
    json::setOptional(out, "volumeResult", volumeResult);
    json::setOptional(out, "viewResource", viewResource);
    json::setOptional(out, "viewResourceResult", viewResourceResult);
    json::setOptional(out, "viewResourceCancel", viewResourceCancel);
    json::setOptional(out, "caption", caption);
    json::setOptional(out, "locale", locale);
    return out;
}

} // namespace zand
