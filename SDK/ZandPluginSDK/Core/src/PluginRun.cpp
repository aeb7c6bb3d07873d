/*
 * Names the phases of a plugin run, and checks and converts the updates that report its progress.
 * The table kPhaseNames serves rawValue, the lookup by text and the JSON codec at the end, so the
 * three agree on spelling. An update may carry a display, and validating the update validates that
 * as well. The fromJson methods apply no limits themselves; that is left to validate.
 */
#include "zand/PluginRun.h"

#include <array>
#include <cmath>

#include "zand/ModuleProblem.h"
#include "zand/Text.h"

namespace zand {

namespace {

// A new phase needs a row here, a larger array size and a case in terminal.
constexpr std::array<std::pair<PluginRunPhase, const char*>, 7> kPhaseNames{{
    {PluginRunPhase::waitingReview, "waitingReview"},
    {PluginRunPhase::running, "running"},
    {PluginRunPhase::cancelling, "cancelling"},
    {PluginRunPhase::succeeded, "succeeded"},
    {PluginRunPhase::failed, "failed"},
    {PluginRunPhase::cancelled, "cancelled"},
    {PluginRunPhase::interrupted, "interrupted"},
}};

} // namespace

const char* rawValue(PluginRunPhase phase) {
    return json::enumName(phase, kPhaseNames);
}

// The match is exact, so "Running" finds nothing. An unknown name gives nullopt instead of an
// exception.
std::optional<PluginRunPhase> pluginRunPhaseFromRawValue(std::string_view text) {
    for (const auto& [phase, name] : kPhaseNames)
        if (text == name)
            return phase;
    return std::nullopt;
}

// Tells whether a run is over. A run that is cancelling still counts as going on; only cancelled
// ends it.
bool terminal(PluginRunPhase phase) {
    switch (phase) {
    case PluginRunPhase::succeeded:
    case PluginRunPhase::failed:
    case PluginRunPhase::cancelled:
    case PluginRunPhase::interrupted:
        return true;
    case PluginRunPhase::waitingReview:
    case PluginRunPhase::running:
    case PluginRunPhase::cancelling:
        return false;
    }
    // Reached only by a value outside the enumerators. The switch has no default, so compilers can
    // warn when a new phase lacks a case.
    return false;
}

// --- display -----------------------------------------------------------------------

void PluginRunDisplay::validate() const {
    // Empty texts are allowed. Completed steps may equal the total but not pass it: 5 of 5 is
    // valid, 6 of 5 is not, and a total of 0 permits only 0 completed.
    const bool ok = text::hasAtMostCharacters(title, maximumTitleCharacters) &&
                    text::hasAtMostCharacters(step, maximumStepCharacters) &&
                    text::hasAtMostCharacters(detail, maximumDetailCharacters) && totalSteps >= 0 &&
                    totalSteps <= maximumTotalSteps && completedSteps >= 0 && completedSteps <= totalSteps;
    if (!ok)
        throw ModuleProblem("Invalid run display.");
}

PluginRunDisplay PluginRunDisplay::fromJson(const json::Value& v) {
    json::ObjectReader r(v);
    PluginRunDisplay d;
    d.title = r.required<std::string>("title");
    d.step = r.required<std::string>("step");
    d.detail = r.required<std::string>("detail");
    // Read as a signed number, so a negative count decodes and is then refused by validate.
    d.completedSteps = r.required<std::int64_t>("completedSteps");
    d.totalSteps = r.required<std::int64_t>("totalSteps");
    d.needsReview = r.required<bool>("needsReview");
    return d;
}

json::Value PluginRunDisplay::toJson() const {
    json::Value o = json::object();
    o["title"] = title;
    o["step"] = step;
    o["detail"] = detail;
    o["completedSteps"] = completedSteps;
    o["totalSteps"] = totalSteps;
    o["needsReview"] = needsReview;
    return o;
}

// --- update ------------------------------------------------------------------------

void PluginRunUpdate::validate() const {
    // Written so that NaN fails: every comparison with it is false.
    if (progress && !(std::isfinite(*progress) && *progress >= 0 && *progress <= 1))
        throw ModuleProblem("Invalid execution update.");
    // Both limits are inclusive, and an empty message or an empty set of values is valid.
    if (!text::hasAtMostCharacters(message, maximumMessageCharacters) || values.size() > maximumValues)
        throw ModuleProblem("Invalid execution update.");
    if (display)
        display->validate();
}

PluginRunUpdate PluginRunUpdate::fromJson(const json::Value& v) {
    json::ObjectReader r(v);
    PluginRunUpdate u;
    u.phase = r.required<PluginRunPhase>("phase");
    // Progress may be absent, in which case validate skips its range test; a present value must
    // lie between 0 and 1 inclusive.
    u.progress = r.optional<double>("progress");
    u.message = r.required<std::string>("message");
    u.values = r.required<PluginValues>("values");
    u.display = r.optional<PluginRunDisplay>("display");
    return u;
}

json::Value PluginRunUpdate::toJson() const {
    json::Value o = json::object();
    o["phase"] = rawValue(phase);
    json::setOptional(o, "progress", progress);
    o["message"] = message;
    o["values"] = json::encode(values);
    json::setOptional(o, "display", display);
    return o;
}

namespace json {

// Lets PluginRunUpdate::fromJson request a phase like any other field type, using the same names
// that rawValue writes.
PluginRunPhase Codec<PluginRunPhase>::decode(const Value& v) {
    return decodeEnum(v, kPhaseNames);
}

} // namespace json
} // namespace zand
