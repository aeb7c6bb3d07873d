/*
 * Holds the values passed to plugin actions, which are strings, numbers or booleans, and the
 * schemas that describe them. A schema is a list of parameters; checking arguments first checks
 * the schema itself, then looks for undeclared names, then tests each declared parameter for
 * presence, type and limits. Types are matched exactly, with no conversion between text and
 * numbers. Failures are thrown as ModuleProblem.
 */
#include "zand/PluginValue.h"

#include <charconv>
#include <cmath>
#include <set>

#include "zand/Identifiers.h"
#include "zand/ModuleProblem.h"

namespace zand {

namespace {
// Used for reading and writing alike, so a new kind needs its entry here and a larger count.
constexpr std::array<std::pair<PluginParameter::Kind, const char*>, 3> kKindNames{{
    {PluginParameter::Kind::string, "string"},
    {PluginParameter::Kind::number, "number"},
    {PluginParameter::Kind::boolean, "boolean"},
}};
} // namespace

// Does not convert: a string holding "5" gives nullopt.
std::optional<double> PluginValue::numberValue() const {
    if (auto* d = std::get_if<double>(&value_))
        return *d;
    return std::nullopt;
}

std::optional<bool> PluginValue::booleanValue() const {
    if (auto* b = std::get_if<bool>(&value_))
        return *b;
    return std::nullopt;
}

std::string doubleDisplayText(double d) {
    if (std::isnan(d))
        return "nan";
    if (std::isinf(d))
        return d > 0 ? "inf" : "-inf";
    // Fixed output in the range below needs about two dozen characters at most, so the buffer has
    // ample room and the error code is not examined.
    char buf[64];
    // Fixed notation in the everyday range, shortest exponent form outside it.
    const double mag = std::fabs(d);
    // Zero is named separately because it lies below 1e-4. For example, 0.5 gives "0.5", while
    // 1e16 gives "1e+16" and 0.00001 gives "1e-05".
    const bool fixed = mag == 0 || (mag >= 1e-4 && mag < 1e16);
    auto res = fixed ? std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed)
                     : std::to_chars(buf, buf + sizeof buf, d);
    std::string out(buf, res.ptr);
    // Keeps whole numbers recognisable as doubles: 3 comes out of to_chars as "3" and is returned
    // as "3.0".
    if (fixed && out.find('.') == std::string::npos)
        out += ".0";
    return out;
}

std::string PluginValue::display() const {
    switch (kind()) {
    case Case::string: return std::get<std::string>(value_);
    case Case::boolean: return std::get<bool>(value_) ? "Yes" : "No";
    case Case::number: return doubleDisplayText(std::get<double>(value_));
    }
    // Every named case returns above; this covers the path after the switch.
    return {};
}

// Values of different kinds are unequal, so the string "1" does not equal the number 1.
bool operator==(const PluginValue& a, const PluginValue& b) {
    if (a.value_.index() != b.value_.index())
        return false;
    return a.value_ == b.value_; // double == double: NaN equals nothing, 0 == -0
}

PluginValue PluginValue::fromJson(const json::Value& v) {
    if (v.is_boolean())
        return boolean(v.get<bool>());
    if (v.is_number()) {
        const double d = v.get<double>();
        if (std::isfinite(d))
            return number(d);
    }
    // Whatever is neither a boolean nor a finite number ends up here, including null, arrays and
    // objects, so the string decoder decides about them.
    return string(json::decode<std::string>(v));
}

json::Value PluginValue::toJson() const {
    switch (kind()) {
    case Case::string: return std::get<std::string>(value_);
    case Case::number: return json::encode(std::get<double>(value_));
    case Case::boolean: return std::get<bool>(value_);
    }
    return {};
}

const char* kindName(PluginParameter::Kind kind) { return json::enumName(kind, kKindNames); }

PluginParameter PluginParameter::fromJson(const json::Value& v) {
    json::ObjectReader r(v);
    PluginParameter p;
    p.name = r.required<std::string>("name");
    // kind is looked up by hand so that it can be decoded with kKindNames; absence therefore needs
    // its own error.
    const json::Value* kind = r.find("kind");
    if (kind == nullptr)
        json::throwMissingKey("kind");
    p.kind = json::decodeEnum(*kind, kKindNames);
    p.required = r.required<bool>("required");
    p.minimum = r.optional<double>("minimum");
    p.maximum = r.optional<double>("maximum");
    return p;
}

json::Value PluginParameter::toJson() const {
    json::Value o = json::object();
    o["name"] = name;
    o["kind"] = kindName(kind);
    o["required"] = required;
    json::setOptional(o, "minimum", minimum);
    json::setOptional(o, "maximum", maximum);
    return o;
}

// Checks the schema without any values. Names are compared over the whole list first, so a
// repeated name is reported ahead of a bad limit.
void PluginValueSchema::validate() const {
    if (fields.size() > maximumFields)
        throw ModuleProblem("Invalid value schema.");
    std::set<std::string> names;
    for (const auto& f : fields)
        if (!names.insert(f.name).second)
            throw ModuleProblem("Invalid value schema.");
    for (const auto& f : fields) {
        bool ok = identifiers::isKey(f.name);
        // Limits must be finite. This also keeps NaN out of the comparison below, where it would
        // make the test false and slip through.
        ok = ok && (!f.minimum || std::isfinite(*f.minimum)) && (!f.maximum || std::isfinite(*f.maximum));
        if (ok && f.kind == PluginParameter::Kind::number) {
            // Equal limits are allowed and admit exactly one value.
            if (f.minimum && f.maximum && *f.minimum > *f.maximum)
                ok = false;
        } else if (ok && (f.minimum || f.maximum)) {
            // Limits make sense for numbers alone, so a string or boolean parameter with either
            // one is refused.
            ok = false;
        }
        if (!ok)
            throw ModuleProblem("Invalid parameter constraint.");
    }
}

void PluginValueSchema::validate(const PluginValues& values) const {
    // Comes first, so the loops below can rely on distinct names and ordered limits.
    validate();
    if (values.size() > maximumFields)
        throw ModuleProblem("Unexpected action arguments.");
    // An undeclared name is an error rather than being ignored, and it is reported before a
    // missing argument.
    for (const auto& [name, value] : values) {
        bool declared = false;
        for (const auto& f : fields)
            declared = declared || f.name == name;
        if (!declared)
            throw ModuleProblem("Unexpected action arguments.");
    }
    for (const auto& f : fields) {
        auto it = values.find(f.name);
        if (it == values.end()) {
            if (f.required)
                throw ModuleProblem("Missing argument: " + f.name);
            // An optional parameter that was not supplied has nothing further to check.
            continue;
        }
        const PluginValue& v = it->second;
        const bool matches = (f.kind == PluginParameter::Kind::string && v.isString()) ||
                             (f.kind == PluginParameter::Kind::number && v.isNumber()) ||
                             (f.kind == PluginParameter::Kind::boolean && v.isBoolean());
        if (!matches)
            throw ModuleProblem("Argument type does not match its schema.");
        // The type test above guarantees a string here and a number below, which is why both
        // results are dereferenced without a check. The length is in bytes.
        if (f.kind == PluginParameter::Kind::string && v.stringValue()->size() > maximumTextBytes)
            throw ModuleProblem("Text argument is too long.");
        if (f.kind == PluginParameter::Kind::number) {
            const double d = *v.numberValue();
            // The limits themselves are allowed: with 1 and 10, the value 10 passes and 10.5
            // fails. NaN needs the isfinite test, because both comparisons would be false for it.
            if (!std::isfinite(d) || (f.minimum && d < *f.minimum) || (f.maximum && d > *f.maximum))
                throw ModuleProblem("Number is outside its limits.");
        }
    }
}

// The parameters are not checked against each other here; that happens in validate().
PluginValueSchema PluginValueSchema::fromJson(const json::Value& v) {
    json::ObjectReader r(v);
    return PluginValueSchema(r.required<std::vector<PluginParameter>>("fields"));
}

json::Value PluginValueSchema::toJson() const {
    json::Value o = json::object();
    o["fields"] = json::encode(fields);
    return o;
}

} // namespace zand
