/*
 * Checks, compares and converts to and from JSON a short-lived caption with a phase, texts and an
 * optional display number. Phase names come from one table that serves both directions, so writing
 * and reading stay in step. fromJson does not call validate(); the caller has to do so.
 */
#include "zand/PluginTransientCaption.h"

#include <array>

#include "zand/ModuleProblem.h"
#include "zand/Text.h"

namespace zand {

namespace {

using Phase = PluginTransientCaption::Phase;

// The count must match the entries: a larger one would add pairs with a null name, which
// phaseFromRawValue would then compare.
constexpr std::array<std::pair<Phase, const char*>, 3> kCaptionPhaseNames{{
    {Phase::active, "active"},
    {Phase::result, "result"},
    {Phase::dismiss, "dismiss"},
}};

} // namespace

const char* rawValue(PluginTransientCaption::Phase phase) {
    return json::enumName(phase, kCaptionPhaseNames);
}

// The match is exact and case-sensitive, so "Active" gives nullopt.
std::optional<PluginTransientCaption::Phase>
PluginTransientCaption::phaseFromRawValue(std::string_view text) {
    for (const auto& [phase, name] : kCaptionPhaseNames)
        if (text == name)
            return phase;
    return std::nullopt;
}

void PluginTransientCaption::validate() const {
    // The limits hold for every phase, dismiss included.
    const bool ok = text::hasAtMostCharacters(title, maximumTitleCharacters) &&
                    text::byteCount(text) <= maximumTextBytes &&
                    text::hasAtMostCharacters(detail, maximumDetailCharacters) &&
                    text::hasAtMostCharacters(symbol, maximumSymbolCharacters) && displayNumber != 0u &&
                    (!title.empty() || phase == Phase::dismiss);
    if (!ok)
        throw ModuleProblem("Invalid transient caption.");
}

bool operator==(const PluginTransientCaption& a, const PluginTransientCaption& b) {
    return a.phase == b.phase && text::canonicallyEqual(a.title, b.title) &&
           text::canonicallyEqual(a.text, b.text) && text::canonicallyEqual(a.detail, b.detail) &&
           text::canonicallyEqual(a.symbol, b.symbol) && a.displayNumber == b.displayNumber;
}

PluginTransientCaption PluginTransientCaption::fromJson(const json::Value& v) {
    json::ObjectReader r(v);
    PluginTransientCaption c;
    // Keys are read one statement at a time, so the first bad one in this order is reported.
    c.phase = r.required<Phase>("phase");
    c.title = r.required<std::string>("title");
    c.text = r.required<std::string>("text");
    c.detail = r.required<std::string>("detail");
    c.symbol = r.required<std::string>("symbol");
    c.displayNumber = r.optional<std::uint32_t>("displayNumber");
    return c;
}

json::Value PluginTransientCaption::toJson() const {
    json::Value o = json::object();
    o["phase"] = rawValue(phase);
    o["title"] = title;
    o["text"] = text;
    o["detail"] = detail;
    o["symbol"] = symbol;
    json::setOptional(o, "displayNumber", displayNumber);
    return o;
}

namespace json {

// Gives Phase its decoder, based on the same table that rawValue reads.
PluginTransientCaption::Phase Codec<PluginTransientCaption::Phase>::decode(const Value& v) {
    return decodeEnum(v, kCaptionPhaseNames);
}

} // namespace json
} // namespace zand
