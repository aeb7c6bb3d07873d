/*
 * Converts action and channel declarations to and from JSON and checks them against the limits for
 * identifiers, titles and timeouts. A registration bundles both kinds and validates its own size
 * and id rules before it asks each action and channel to validate itself. The fromJson functions
 * for a single action or channel do not call validate, so a decoded record still has to be
 * validated by whoever uses it. Enum names live in two tables that serve both reading and writing.
 */
#include "zand/PluginAction.h"

#include <array>
#include <cmath>
#include <unordered_set>

#include "zand/Identifiers.h"
#include "zand/ModuleProblem.h"
#include "zand/Text.h"

namespace zand {

namespace {

// One table serves rawValue, effectFromRawValue and the JSON codec, so the spellings cannot drift
// apart. The array size must equal the number of rows: a larger size would leave a null name at
// the end, which fromRaw would then compare against.
constexpr std::array<std::pair<PluginRegisteredAction::Effect, const char*>, 3> kEffectNames{{
    {PluginRegisteredAction::Effect::readOnly, "readOnly"},
    {PluginRegisteredAction::Effect::localChange, "localChange"},
    {PluginRegisteredAction::Effect::externalChange, "externalChange"},
}};

constexpr std::array<std::pair<PluginChannel::Kind, const char*>, 2> kChannelKindNames{{
    {PluginChannel::Kind::event, "event"},
    {PluginChannel::Kind::state, "state"},
}};

// Exact, case-sensitive lookup by linear search: "readOnly" finds its enumerator, while "readonly"
// or an empty text gives nullopt instead of an exception.
template <class E, std::size_t N>
std::optional<E> fromRaw(std::string_view text, const std::array<std::pair<E, const char*>, N>& names) {
    for (const auto& [e, name] : names)
        if (text == name)
            return e;
    return std::nullopt;
}

// An empty title fails, and the upper limit is inclusive and counted in characters, not bytes.
bool validTitle(const std::string& title, std::size_t limit) {
    return !title.empty() && text::hasAtMostCharacters(title, limit);
}

} // namespace

// --- address ---------------------------------------------------------------------

void PluginActionAddress::validate() const {
    // The two parts follow different rules: the plugin must be a namespaced identifier, the name a
    // plain key.
    if (!identifiers::isNamespacedIdentifier(plugin) || !identifiers::isKey(name))
        throw ModuleProblem("Invalid action address.");
}

PluginActionAddress PluginActionAddress::fromJson(const json::Value& v) {
    json::ObjectReader r(v);
    return PluginActionAddress(r.required<std::string>("plugin"), r.required<std::string>("name"));
}

json::Value PluginActionAddress::toJson() const {
    json::Value o = json::object();
    o["plugin"] = plugin;
    o["name"] = name;
    return o;
}

// --- registered action -------------------------------------------------------------

const char* rawValue(PluginRegisteredAction::Effect effect) {
    return json::enumName(effect, kEffectNames);
}

std::optional<PluginRegisteredAction::Effect>
PluginRegisteredAction::effectFromRawValue(std::string_view text) {
    return fromRaw(text, kEffectNames);
}

void PluginRegisteredAction::validate() const {
    // The finite test is needed for NaN, because both range comparisons are false for NaN and
    // would let it through. The two bounds themselves are allowed values.
    if (!identifiers::isKey(id) || !validTitle(title, maximumTitleCharacters) ||
        !std::isfinite(timeoutSeconds) || timeoutSeconds < minimumTimeoutSeconds ||
        timeoutSeconds > maximumTimeoutSeconds)
        throw ModuleProblem("Invalid registered action.");
    // The completion limit is optional, but when given it may not be shorter than the ordinary
    // timeout, which is already known to be finite here. With timeoutSeconds at 10, a completion
    // limit of 9 is refused, and 10 is accepted if it is within the maximum.
    if (completionTimeoutSeconds) {
        const double c = *completionTimeoutSeconds;
        if (!std::isfinite(c) || c > maximumCompletionTimeoutSeconds || c < timeoutSeconds)
            throw ModuleProblem("Invalid completion limit.");
    }
    // The schemas come last, so a problem in the action's own fields is reported before one inside
    // a schema.
    input.validate();
    output.validate();
}

PluginRegisteredAction PluginRegisteredAction::fromJson(const json::Value& v) {
    json::ObjectReader r(v);
    PluginRegisteredAction a;
    a.id = r.required<std::string>("id");
    a.title = r.required<std::string>("title");
    a.input = r.required<PluginValueSchema>("input");
    a.output = r.required<PluginValueSchema>("output");
    a.effect = r.required<Effect>("effect");
    a.cancellable = r.required<bool>("cancellable");
    a.timeoutSeconds = r.required<double>("timeoutSeconds");
    // The only key of an action that may be absent; validate then skips the completion check.
    a.completionTimeoutSeconds = r.optional<double>("completionTimeoutSeconds");
    return a;
}

json::Value PluginRegisteredAction::toJson() const {
    json::Value o = json::object();
    o["id"] = id;
    o["title"] = title;
    o["input"] = input.toJson();
    o["output"] = output.toJson();
    o["effect"] = rawValue(effect);
    o["cancellable"] = cancellable;
    o["timeoutSeconds"] = json::encode(timeoutSeconds);
    json::setOptional(o, "completionTimeoutSeconds", completionTimeoutSeconds);
    return o;
}

// --- channel -----------------------------------------------------------------------

const char* rawValue(PluginChannel::Kind kind) {
    return json::enumName(kind, kChannelKindNames);
}

std::optional<PluginChannel::Kind> PluginChannel::kindFromRawValue(std::string_view text) {
    return fromRaw(text, kChannelKindNames);
}

void PluginChannel::validate() const {
    if (!identifiers::isKey(id) || !validTitle(title, maximumTitleCharacters))
        throw ModuleProblem("Invalid channel.");
    schema.validate();
}

PluginChannel PluginChannel::fromJson(const json::Value& v) {
    json::ObjectReader r(v);
    PluginChannel c;
    c.id = r.required<std::string>("id");
    c.title = r.required<std::string>("title");
    c.kind = r.required<Kind>("kind");
    c.schema = r.required<PluginValueSchema>("schema");
    return c;
}

json::Value PluginChannel::toJson() const {
    json::Value o = json::object();
    o["id"] = id;
    o["title"] = title;
    o["kind"] = rawValue(kind);
    o["schema"] = schema.toJson();
    return o;
}

// --- registration ------------------------------------------------------------------

void PluginRegistration::validate() const {
    // Too many items and a repeated id share one message, so the text alone does not tell which
    // rule was broken.
    const auto excessive = [] { throw ModuleProblem("Duplicate or excessive registration."); };
    // Counts are checked first, which bounds the work of the loops below.
    if (actions.size() > maximumActions || channels.size() > maximumChannels)
        excessive();
    std::unordered_set<std::string> ids;
    for (const auto& a : actions)
        if (!ids.insert(a.id).second)
            excessive();
    // Actions and channels have separate id spaces: without this clear, an action "status" and a
    // channel "status" in one registration would be refused as duplicates.
    ids.clear();
    for (const auto& c : channels)
        if (!ids.insert(c.id).second)
            excessive();
    // Runs only once the ids are known to be distinct, so a registration with both a repeated id
    // and a bad title reports the repetition. The first invalid item ends the check.
    for (const auto& a : actions)
        a.validate();
    for (const auto& c : channels)
        c.validate();
}

PluginRegistration PluginRegistration::fromJson(const json::Value& v) {
    json::ObjectReader r(v);
    return PluginRegistration(r.required<std::vector<PluginRegisteredAction>>("actions"),
                              r.required<std::vector<PluginChannel>>("channels"));
}

json::Value PluginRegistration::toJson() const {
    json::Value o = json::object();
    o["actions"] = json::encode(actions);
    o["channels"] = json::encode(channels);
    return o;
}

// --- catalog entry -----------------------------------------------------------------

PluginCatalogEntry PluginCatalogEntry::fromJson(const json::Value& v) {
    json::ObjectReader r(v);
    // Only the address is a required key; action and channel are each read as optional.
    return PluginCatalogEntry(r.required<PluginActionAddress>("address"),
                              r.optional<PluginRegisteredAction>("action"),
                              r.optional<PluginChannel>("channel"));
}

json::Value PluginCatalogEntry::toJson() const {
    json::Value o = json::object();
    o["address"] = address.toJson();
    json::setOptional(o, "action", action);
    json::setOptional(o, "channel", channel);
    return o;
}

namespace json {

// Reads from the same table that rawValue writes from, so a name produced by toJson decodes to the
// same effect.
PluginRegisteredAction::Effect Codec<PluginRegisteredAction::Effect>::decode(const Value& v) {
    return decodeEnum(v, kEffectNames);
}

PluginChannel::Kind Codec<PluginChannel::Kind>::decode(const Value& v) {
    return decodeEnum(v, kChannelKindNames);
}

} // namespace json
} // namespace zand
