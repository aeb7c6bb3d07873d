/*
 * Checks a form that presents an action's parameters as inputs, and converts forms and inputs to
 * and from JSON. PluginForm::validate has the action check itself first, then pairs input ids with
 * the action's parameter names, then holds each input's style against its parameter. It ends by
 * sending the inputs' own values through validateValues, the method that also judges values passed
 * in from outside. Names are matched by canonical form throughout, so two encodings of the same
 * text count as one name.
 */
#include "zand/PluginForm.h"

#include <array>
#include <cmath>
#include <set>

#include "EnumField.h"
#include "RecordEquality.h"
#include "zand/Identifiers.h"
#include "zand/ModuleProblem.h"
#include "zand/Text.h"

namespace zand {

namespace {

using Style = PluginFormInput::Style;
using Kind = PluginParameter::Kind;

// Used in both directions, by styleName for writing and by PluginFormInput::fromJson for reading.
// A new style needs a row here, a larger array size and a case in validateStyle.
constexpr std::array<std::pair<Style, const char*>, 5> kStyles{{
    {Style::text, "text"},
    {Style::number, "number"},
    {Style::slider, "slider"},
    {Style::toggle, "toggle"},
    {Style::choice, "choice"},
}};

// Canonically equal texts collapse into one entry, so callers find duplicates by comparing sizes:
// "a", "b", "a" gives a set of 2 for a list of 3.
std::set<std::string> canonicalSet(const std::vector<std::string>& texts) {
    std::set<std::string> out;
    for (const auto& t : texts)
        out.insert(text::canonicalForm(t));
    return out;
}

// Returns the first canonical match or null. The pointer leads into schema.fields, so it must not
// be kept beyond the schema or across a change to that list.
const PluginParameter* parameterNamed(const PluginValueSchema& schema, const std::string& name) {
    for (const auto& p : schema.fields)
        if (text::canonicallyEqual(p.name, name))
            return &p;
    return nullptr;
}

// The direct lookup settles the usual case. The scan after it finds a key that is spelled with
// other code points but is canonically equal, which the map's own lookup can miss. The result
// points into the map and is null when no key matches.
const PluginValue* valueNamed(const PluginValues& values, const std::string& name) {
    if (auto it = values.find(name); it != values.end())
        return &it->second;
    for (const auto& [key, value] : values)
        if (text::canonicallyEqual(key, name))
            return &value;
    return nullptr;
}

// Throws unless the style suits the parameter's kind and brings exactly the extra data it needs:
// choices for a choice input, bounds for a slider, neither demanded of the rest.
void validateStyle(const PluginFormInput& input, const PluginParameter& parameter) {
    const auto mismatch = [] { throw ModuleProblem("Input style does not match the action schema."); };
    switch (input.style) {
    case Style::text:
    case Style::number:
    case Style::toggle: {
        // The last branch stands for toggle, the only other style that reaches this case.
        const Kind wanted = input.style == Style::text     ? Kind::string
                            : input.style == Style::number ? Kind::number
                                                           : Kind::boolean;
        if (parameter.kind != wanted)
            mismatch();
        // Tests whether the optional is present, not whether it has entries, so even an empty list
        // is refused here.
        if (input.choices)
            throw ModuleProblem("Unexpected choices.");
        return;
    }
    case Style::slider: {
        if (parameter.kind != Kind::number)
            mismatch();
        // Presence is tested before the bounds are dereferenced, so this order matters. The strict
        // comparison refuses equal bounds and NaN. The width must be finite too: as doubles,
        // -1e308 and 1e308 are both finite, but their difference overflows to infinity.
        const bool bounded = !input.choices && parameter.minimum && parameter.maximum &&
                             *parameter.minimum < *parameter.maximum &&
                             std::isfinite(*parameter.maximum - *parameter.minimum);
        if (!bounded)
            throw ModuleProblem("Sliders require finite bounds.");
        return;
    }
    case Style::choice: {
        if (parameter.kind != Kind::string)
            mismatch();
        const auto invalid = [] { throw ModuleProblem("Invalid choices."); };
        // The presence test has to come first, because the other two dereference the optional.
        if (!input.choices || input.choices->empty() ||
            input.choices->size() > PluginFormInput::maximumChoices)
            invalid();
        for (const auto& choice : *input.choices)
            if (choice.empty() || !text::hasAtMostCharacters(choice, 80))
                invalid();
        // validateValues compares choices canonically, so two canonically equal choices could not
        // be told apart there.
        if (canonicalSet(*input.choices).size() != input.choices->size())
            invalid();
        return;
    }
    }
}

} // namespace

const char* styleName(PluginFormInput::Style style) {
    return json::enumName(style, kStyles);
}

// --- input ------------------------------------------------------------------------

bool operator==(const PluginFormInput& a, const PluginFormInput& b) {
    // Once both sides are known to agree on presence, testing a alone is enough to dereference
    // both.
    const bool sameChoices = a.choices.has_value() == b.choices.has_value() &&
                             (!a.choices || detail::sameTexts(*a.choices, *b.choices));
    return detail::sameText(a.id, b.id) && detail::sameText(a.label, b.label) && a.style == b.style &&
           detail::sameValue(a.value, b.value) && sameChoices;
}

PluginFormInput PluginFormInput::fromJson(const json::Value& v) {
    json::ObjectReader r(v);
    // C++ leaves the evaluation order of constructor arguments open, so when several keys are bad,
    // which one gets reported can depend on the compiler.
    return PluginFormInput(r.required<std::string>("id"), r.required<std::string>("label"),
                           detail::requiredEnum(r, "style", kStyles), r.required<PluginValue>("value"),
                           r.optional<std::vector<std::string>>("choices"));
}

json::Value PluginFormInput::toJson() const {
    json::Value out = json::object();
    out["id"] = id;
    out["label"] = label;
    out["style"] = styleName(style);
    out["value"] = value.toJson();
    json::setOptional(out, "choices", choices);
    return out;
}

// --- form -------------------------------------------------------------------------

void PluginForm::validate() const {
    action.validate();

    bool identity = identifiers::isKey(id) && !title.empty() && text::hasAtMostCharacters(title, 80) &&
                    !revision.empty() && text::hasAtMostCharacters(revision, 128) && !inputs.empty() &&
                    inputs.size() <= maximumInputs;
    // The sets are built only once the cheap tests have passed, which also means that the number
    // of inputs is already within its limit.
    if (identity) {
        std::vector<std::string> inputIDs, parameterNames;
        for (const auto& input : inputs)
            inputIDs.push_back(input.id);
        for (const auto& parameter : action.input.fields)
            parameterNames.push_back(parameter.name);
        // Inputs and parameters must correspond in both directions. Ids "a", "b" against
        // parameters "a", "b", "c" fail because the sets differ, and ids "a", "a" fail because the
        // set has 1 entry for 2 inputs.
        const auto ids = canonicalSet(inputIDs);
        identity = ids.size() == inputs.size() && ids == canonicalSet(parameterNames);
    }
    if (!identity)
        throw ModuleProblem("Invalid form identity or fields.");

    for (const auto& input : inputs) {
        if (input.label.empty() || !text::hasAtMostCharacters(input.label, 80))
            throw ModuleProblem("Invalid form input.");
        // The set comparison above already implies a match; the null test guards the dereference
        // below.
        const PluginParameter* parameter = parameterNamed(action.input, input.id);
        if (parameter == nullptr)
            throw ModuleProblem("Invalid form input.");
        validateStyle(input, *parameter);
    }

    // Defaults obey the same rules as submitted values, so a choice input whose own value is not
    // among its choices makes the whole form invalid. This runs last because the comparison relies
    // on ids that are already known to be unique.
    validateValues(defaults());
}

// Keys are the input ids as spelled in the form. If two ids are canonically equal, the first
// input's value is kept, which can only matter on a form that has not passed validate.
PluginValues PluginForm::defaults() const {
    PluginValues out;
    for (const auto& input : inputs)
        if (valueNamed(out, input.id) == nullptr)
            out.emplace(input.id, input.value);
    return out;
}

void PluginForm::validateValues(const PluginValues& values) const {
    action.input.validate(values);

    std::vector<std::string> keys, inputIDs;
    for (const auto& [key, value] : values)
        keys.push_back(key);
    for (const auto& input : inputs)
        inputIDs.push_back(input.id);
    // Equal sets rule out missing and surplus keys. The size test also refuses one name given
    // twice in different encodings, where valueNamed would have to pick one of two values.
    if (canonicalSet(keys) != canonicalSet(inputIDs) || canonicalSet(keys).size() != keys.size())
        throw ModuleProblem("Every displayed input needs a value.");

    for (const auto& input : inputs) {
        if (input.style != Style::choice)
            continue;
        const PluginValue* value = valueNamed(values, input.id);
        // If the value is missing or yields no string, chosen is null, available stays false and
        // the value is refused.
        const std::string* chosen = value != nullptr ? value->stringValue() : nullptr;
        bool available = false;
        if (chosen != nullptr && input.choices)
            for (const auto& choice : *input.choices)
                if (text::canonicallyEqual(choice, *chosen)) {
                    available = true;
                    break;
                }
        if (!available)
            throw ModuleProblem("Choose an available value.");
    }
}

bool operator==(const PluginForm& a, const PluginForm& b) {
    return detail::sameText(a.id, b.id) && detail::sameText(a.title, b.title) &&
           detail::sameText(a.revision, b.revision) && a.action == b.action && a.inputs == b.inputs &&
           a.enabled == b.enabled;
}

PluginForm PluginForm::fromJson(const json::Value& v) {
    json::ObjectReader r(v);
    return PluginForm(r.required<std::string>("id"), r.required<std::string>("title"),
                      r.required<std::string>("revision"), r.required<PluginRegisteredAction>("action"),
                      r.required<std::vector<PluginFormInput>>("inputs"), r.required<bool>("enabled"));
}

json::Value PluginForm::toJson() const {
    json::Value out = json::object();
    out["id"] = id;
    out["title"] = title;
    out["revision"] = revision;
    out["action"] = action.toJson();
    out["inputs"] = json::encode(inputs);
    out["enabled"] = enabled;
    return out;
}

} // namespace zand
