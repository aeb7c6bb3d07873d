/*
 * Describes volume control between the app and a plugin: the state of an endpoint, an operation on
 * it, the command that carries the operation and the result that comes back. Each type converts to
 * and from JSON and checks its own rules in validate. Decoding an endpoint or a result checks only
 * that fields are present and typed, so validate must follow. A command's validate includes its
 * operation's, and a result's includes the state it holds.
 */
#include "zand/PluginVolume.h"

#include <array>
#include <cmath>

#include "RecordEquality.h"
#include "zand/DetailedProblem.h"
#include "zand/ModuleProblem.h"
#include "zand/Text.h"

namespace zand {

namespace {

using Case = PluginVolumeOperation::Case;

// These names are the JSON keys of the operation and serve both reading and writing, so changing
// one changes the message format.
constexpr std::array<std::pair<Case, const char*>, 4> kCaseNames{{
    {Case::setVolume, "setVolume"},
    {Case::adjustVolume, "adjustVolume"},
    {Case::setMuted, "setMuted"},
    {Case::toggleMute, "toggleMute"},
}};

// The limit counts bytes, not characters, so an id with accented letters reaches it sooner than
// its length on screen suggests.
bool validEndpointID(const std::string& id) {
    return !id.empty() && text::byteCount(id) <= PluginVolumeEndpoint::maximumIdBytes;
}

} // namespace

// --- endpoint ----------------------------------------------------------------------

void PluginVolumeEndpoint::validate() const {
    // The first broken rule names its field, for the log; the screen keeps the sentence.
    const auto fail = [](std::string rule, const char* field) {
        throw DetailedProblem("Invalid volume endpoint.", std::move(rule), field);
    };
    if (!validEndpointID(id))
        fail("1 to " + std::to_string(maximumIdBytes) + " bytes", "id");
    if (name.empty() || !text::hasAtMostCharacters(name, maximumNameCharacters))
        fail("1 to " + std::to_string(maximumNameCharacters) + " characters", "name");
    // Zero stands for the start of 2001. The isfinite test is needed because infinity would pass
    // the comparison with 0.
    if (!(std::isfinite(observedAt) && observedAt >= 0))
        fail("a finite date, not before 2001", "observedAt");
    if (volume && !(std::isfinite(*volume) && *volume >= 0 && *volume <= 1))
        fail("a number from 0 to 1", "volume");
    // A volume without canSetVolume is fine, as for a device that only reports its level. The
    // reverse is refused, and the mute rule below works the same way.
    if (!volume && canSetVolume)
        fail("an endpoint that can set its volume must report it", "volume");
    if (canMute && !muted.has_value())
        fail("an endpoint that can mute must report whether it is muted", "muted");
}

// The time window has a small allowance for clocks that run ahead. If that were 2 s and the
// lifetime 30 s, a now of 100 would accept observations from 70 to 102. An unavailable endpoint is
// not fresh at any age.
bool PluginVolumeEndpoint::isFresh(double now) const {
    // Every comparison with NaN is false, so a non-number is never fresh.
    return available && observedAt <= now + freshAheadSeconds && now - observedAt <= freshForSeconds;
}

// Ids and names go through text::canonicallyEqual instead of a plain ==, and code that matches
// endpoint ids should do the same. Numbers must match exactly, so a newer observedAt alone makes
// two endpoints unequal.
bool operator==(const PluginVolumeEndpoint& a, const PluginVolumeEndpoint& b) {
    return text::canonicallyEqual(a.id, b.id) && text::canonicallyEqual(a.name, b.name) &&
           a.available == b.available && a.volume == b.volume && a.muted == b.muted &&
           a.canSetVolume == b.canSetVolume && a.canMute == b.canMute && a.observedAt == b.observedAt;
}

PluginVolumeEndpoint PluginVolumeEndpoint::fromJson(const json::Value& v) {
    json::ObjectReader r(v);
    PluginVolumeEndpoint e;
    e.id = r.required<std::string>("id");
    e.name = r.required<std::string>("name");
    e.available = r.required<bool>("available");
    e.volume = r.optional<double>("volume");
    e.muted = r.optional<bool>("muted");
    e.canSetVolume = r.required<bool>("canSetVolume");
    e.canMute = r.required<bool>("canMute");
    e.observedAt = r.required<double>("observedAt");
    return e;
}

json::Value PluginVolumeEndpoint::toJson() const {
    json::Value o = json::object();
    o["id"] = id;
    o["name"] = name;
    o["available"] = available;
    json::setOptional(o, "volume", volume);
    json::setOptional(o, "muted", muted);
    o["canSetVolume"] = canSetVolume;
    o["canMute"] = canMute;
    o["observedAt"] = json::encode(observedAt);
    return o;
}

// --- operation ---------------------------------------------------------------------

std::optional<double> PluginVolumeOperation::number() const {
    if (auto* d = std::get_if<double>(&payload_))
        return *d;
    return std::nullopt;
}

std::optional<bool> PluginVolumeOperation::mutedValue() const {
    if (auto* b = std::get_if<bool>(&payload_))
        return *b;
    return std::nullopt;
}

// std::get throws if the payload is not a double, so these two cases rely on the payload matching
// the case. Muting and toggling have no range to check.
void PluginVolumeOperation::validate() const {
    if (case_ == Case::setVolume) {
        const double level = std::get<double>(payload_);
        if (!(std::isfinite(level) && level >= 0 && level <= 1))
            throw ModuleProblem("Invalid volume.");
    } else if (case_ == Case::adjustVolume) {
        const double step = std::get<double>(payload_);
        // The sign gives the direction: -0.1 lowers the volume and 0.1 raises it. A step of 0 is
        // refused because it would change nothing.
        if (!(std::isfinite(step) && step != 0 && std::fabs(step) <= maximumStep))
            throw ModuleProblem("Invalid volume step.");
    }
}

PluginVolumeOperation PluginVolumeOperation::fromJson(const json::Value& v) {
    json::ObjectReader r(v);
    const json::Value* member = nullptr;
    // This start value is a placeholder; it is used only after the count shows that one key was
    // found and has replaced it.
    Case found = Case::toggleMute;
    int count = 0;
    for (const auto& [c, name] : kCaseNames) {
        if (const json::Value* m = r.find(name)) {
            member = m;
            found = c;
            ++count;
        }
    }
    // The loop goes through all known names instead of stopping at the first, so an object with
    // both setVolume and setMuted counts 2 and is refused, as is one with none.
    if (count != 1)
        throw json::DecodeError("Invalid number of keys found, expected one.");
    const char* name = json::enumName(found, kCaseNames);
    // Reading inside withinKey ties a payload error to the operation's key.
    return json::withinKey(name, [&] {
        json::ObjectReader payload(*member);
        switch (found) {
        case Case::setVolume:
            return setVolume(payload.required<double>("_0"));
        case Case::adjustVolume:
            return adjustVolume(payload.required<double>("_0"));
        case Case::setMuted:
            return setMuted(payload.required<bool>("_0"));
        case Case::toggleMute:
            break;
        }
        return toggleMute();
    });
}

json::Value PluginVolumeOperation::toJson() const {
    json::Value payload = json::object();
    if (auto d = number())
        payload["_0"] = json::encode(*d);
    else if (auto b = mutedValue())
        payload["_0"] = *b;
    json::Value o = json::object();
    o[json::enumName(case_, kCaseNames)] = std::move(payload);
    return o;
}

// --- command -----------------------------------------------------------------------

void PluginVolumeCommand::validate(double now) const {
    // The operation is checked first, so a bad level is reported as such even when the command has
    // also expired. The expiry must lie after now but not too far ahead: with a lifetime of 5 s
    // and a now of 100, 100 is too late, 105 passes and 106 is refused.
    operation.validate();
    if (!validEndpointID(endpointID) ||
        !(std::isfinite(expiresAt) && now < expiresAt && expiresAt <= now + maximumLifetimeSeconds))
        throw ModuleProblem("Volume gesture expired or has an invalid target.");
}

bool operator==(const PluginVolumeCommand& a, const PluginVolumeCommand& b) {
    return a.requestID == b.requestID && text::canonicallyEqual(a.endpointID, b.endpointID) &&
           a.operation == b.operation && a.expiresAt == b.expiresAt;
}

PluginVolumeCommand PluginVolumeCommand::fromJson(const json::Value& v) {
    json::ObjectReader r(v);
    auto requestID = r.required<Uuid>("requestID");
    auto endpointID = r.required<std::string>("endpointID");
    auto operation = r.required<PluginVolumeOperation>("operation");
    return PluginVolumeCommand(requestID, std::move(endpointID), operation, r.required<double>("expiresAt"));
}

json::Value PluginVolumeCommand::toJson() const {
    json::Value o = json::object();
    o["requestID"] = requestID.text();
    o["endpointID"] = endpointID;
    o["operation"] = operation.toJson();
    o["expiresAt"] = json::encode(expiresAt);
    return o;
}

// --- result ------------------------------------------------------------------------

void PluginVolumeResult::validate() const {
    // Exactly one of state and error may be present. An empty error text still counts as an error
    // here; only its greatest length is limited.
    const bool oneOutcome =
        state ? !error.has_value()
              : error.has_value() && text::hasAtMostCharacters(*error, maximumErrorCharacters);
    // A returned state must belong to the endpoint the result names, or the level of one device
    // could be shown for another.
    if (!oneOutcome || (state && !text::canonicallyEqual(state->id, endpointID)))
        throw ModuleProblem("Invalid volume result.");
    if (state)
        state->validate();
}

bool operator==(const PluginVolumeResult& a, const PluginVolumeResult& b) {
    // Two results that both hold a state also compare its observedAt, so the same level observed
    // at two times is not equal.
    return a.requestID == b.requestID && text::canonicallyEqual(a.endpointID, b.endpointID) &&
           a.state == b.state && detail::sameText(a.error, b.error);
}

PluginVolumeResult PluginVolumeResult::fromJson(const json::Value& v) {
    json::ObjectReader r(v);
    PluginVolumeResult result;
    result.requestID = r.required<Uuid>("requestID");
    result.endpointID = r.required<std::string>("endpointID");
    result.state = r.optional<PluginVolumeEndpoint>("state");
    result.error = r.optional<std::string>("error");
    return result;
}

json::Value PluginVolumeResult::toJson() const {
    json::Value o = json::object();
    o["requestID"] = requestID.text();
    o["endpointID"] = endpointID;
    json::setOptional(o, "state", state);
    json::setOptional(o, "error", error);
    return o;
}

} // namespace zand
