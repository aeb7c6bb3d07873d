#pragma once

// The dynamic value that plugins, built-in services and workflows pass around, and
// the declaration of named, typed arguments.

#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "zand/Json.h"

namespace zand {

class PluginValue {
public:
    enum class Case { string, number, boolean };

    PluginValue() : value_(std::string()) {}
    static PluginValue string(std::string s) { return PluginValue(std::move(s)); }
    static PluginValue number(double d) { return PluginValue(d); }
    static PluginValue boolean(bool b) { return PluginValue(b); }

    [[nodiscard]] Case kind() const { return static_cast<Case>(value_.index()); }
    [[nodiscard]] bool isString() const { return kind() == Case::string; }
    [[nodiscard]] bool isNumber() const { return kind() == Case::number; }
    [[nodiscard]] bool isBoolean() const { return kind() == Case::boolean; }
    [[nodiscard]] const std::string* stringValue() const { return std::get_if<std::string>(&value_); }
    [[nodiscard]] std::optional<double> numberValue() const;
    [[nodiscard]] std::optional<bool> booleanValue() const;

    // As a person reads it: text unchanged, "Yes"/"No", numbers in their shortest
    // exact decimal form with one fractional digit for whole numbers ("1.0").
    [[nodiscard]] std::string display() const;

    // Same case and equal payload; numbers compare as doubles (NaN equals nothing).
    friend bool operator==(const PluginValue& a, const PluginValue& b);

    // Yes/no first, then a finite number, then text; anything else fails.
    static PluginValue fromJson(const json::Value& v);
    [[nodiscard]] json::Value toJson() const;

private:
    explicit PluginValue(std::string s) : value_(std::move(s)) {}
    explicit PluginValue(double d) : value_(d) {}
    explicit PluginValue(bool b) : value_(b) {}

    std::variant<std::string, double, bool> value_;
};

using PluginValues = std::map<std::string, PluginValue>;

// Shortest decimal text that reads back as the same double; whole numbers in
// everyday ranges keep one fractional digit ("1.0").
[[nodiscard]] std::string doubleDisplayText(double d);

struct PluginParameter {
    enum class Kind { string, number, boolean };

    std::string name;
    Kind kind = Kind::string;
    bool required = false;
    std::optional<double> minimum;
    std::optional<double> maximum;

    PluginParameter() = default;
    PluginParameter(std::string name, Kind kind, bool required, std::optional<double> minimum = std::nullopt,
                    std::optional<double> maximum = std::nullopt)
        : name(std::move(name)), kind(kind), required(required), minimum(minimum), maximum(maximum) {}

    friend bool operator==(const PluginParameter&, const PluginParameter&) = default;

    static PluginParameter fromJson(const json::Value& v);
    [[nodiscard]] json::Value toJson() const;
};

[[nodiscard]] const char* kindName(PluginParameter::Kind kind);

struct PluginValueSchema {
    static constexpr std::size_t maximumFields = 16;
    static constexpr std::size_t maximumTextBytes = 2048;

    std::vector<PluginParameter> fields;

    PluginValueSchema() = default;
    explicit PluginValueSchema(std::vector<PluginParameter> fields) : fields(std::move(fields)) {}

    // The schema itself: "Invalid value schema." or "Invalid parameter constraint."
    void validate() const;
    // A map of named values against the schema (which is checked first).
    void validate(const PluginValues& values) const;

    friend bool operator==(const PluginValueSchema&, const PluginValueSchema&) = default;

    static PluginValueSchema fromJson(const json::Value& v);
    [[nodiscard]] json::Value toJson() const;
};

} // namespace zand
