#pragma once

// The one JSON reader and writer of the plugin library.
//
// Byte limits throughout the system are measured on the encoded form, so the writer
// reproduces the compact output of the encoder the file formats were first written
// with: `/` escaped as `\/`, non-ASCII left raw, integers without a fraction, no
// non-finite numbers. Reading is strict: a required key must be there, a JSON type
// must be the declared one (no `true` for a number, no 1.5 for an integer), unknown
// keys are ignored and `null` reads as absent for optional fields.

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

namespace zand {

namespace json {

using Value = nlohmann::json;

// A document or value that could not be read as the record it should be. `what()` is
// a sentence a person can read; callers append it to their own sentences.
class DecodeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A value the writer refuses (a number that is not finite).
class EncodeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Parses one JSON document. Refuses malformed JSON, ill-formed UTF-8, trailing data
// and nesting deeper than 512 levels.
[[nodiscard]] Value parse(std::string_view bytes);

// Compact form, as the platform encoder writes it.
[[nodiscard]] std::string write(const Value& value);

// Pretty form of the feature files: two-space indent, `"key" : value`, keys sorted.
[[nodiscard]] std::string writePretty(const Value& value);
// The same into `out`, replacing what it held: a writer that keeps `out` between calls
// reuses its memory (fresh pages for a large document cost more than writing it).
void writePretty(const Value& value, std::string& out);

[[nodiscard]] inline Value object() { return Value::object(); }
[[nodiscard]] inline Value array() { return Value::array(); }

// --- decoding and encoding of typed values --------------------------------------

template <class T, class Enable = void>
struct Codec; // specialised below and by records (through fromJson/toJson)

// Records opt in by providing `static T fromJson(const json::Value&)` and
// `json::Value toJson() const`.
template <class T>
concept JsonRecord = requires(const T& t, const Value& v) {
    { T::fromJson(v) } -> std::same_as<T>;
    { t.toJson() } -> std::same_as<Value>;
};

template <class T>
[[nodiscard]] T decode(const Value& value) {
    return Codec<T>::decode(value);
}

template <class T>
[[nodiscard]] Value encode(const T& value) {
    return Codec<T>::encode(value);
}

// Decodes a whole document: parse, then the record.
template <class T>
[[nodiscard]] T decodeDocument(std::string_view bytes) {
    return decode<T>(parse(bytes));
}

template <class T>
[[nodiscard]] std::string encodeDocument(const T& value) {
    return write(encode(value));
}

[[noreturn]] void throwTypeMismatch(std::string_view expected, const Value& found);
[[noreturn]] void throwMissingKey(std::string_view key);
// Re-throws a decoding error with `key` prefixed to the path it names.
[[noreturn]] void rethrowInKey(std::string_view key, const DecodeError& e);

// Runs `f`, naming `key` in any decoding error it throws.
template <class F>
auto withinKey(std::string_view key, F&& f) -> decltype(f()) {
    try {
        return f();
    } catch (const DecodeError& e) {
        rethrowInKey(key, e);
    }
}
[[nodiscard]] std::string_view typeName(const Value& value);

template <class T>
struct Codec<T, std::enable_if_t<JsonRecord<T>>> {
    static T decode(const Value& v) { return T::fromJson(v); }
    static Value encode(const T& t) { return t.toJson(); }
};

template <>
struct Codec<std::string> {
    static std::string decode(const Value& v) {
        if (!v.is_string())
            throwTypeMismatch("a text", v);
        return v.get<std::string>();
    }
    static Value encode(const std::string& s) { return s; }
};

template <>
struct Codec<bool> {
    static bool decode(const Value& v) {
        if (!v.is_boolean())
            throwTypeMismatch("true or false", v);
        return v.get<bool>();
    }
    static Value encode(bool b) { return b; }
};

template <>
struct Codec<double> {
    static double decode(const Value& v);
    static Value encode(double d);
};

// Integers: a JSON number that is whole and in range; 1.0 reads as 1, 1.5 and `true`
// do not, and a negative number never reads as an unsigned one.
template <class T>
struct Codec<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>> {
    static T decode(const Value& v);
    static Value encode(T i) { return i; }
};

extern template struct Codec<int>;
extern template struct Codec<long>;
extern template struct Codec<long long>;
extern template struct Codec<unsigned>;
extern template struct Codec<unsigned long>;
extern template struct Codec<unsigned long long>;

template <class T>
struct Codec<std::vector<T>> {
    static std::vector<T> decode(const Value& v) {
        if (!v.is_array())
            throwTypeMismatch("a list", v);
        std::vector<T> out;
        out.reserve(v.size());
        for (std::size_t i = 0; i < v.size(); ++i)
            out.push_back(withinKey(std::to_string(i), [&] { return Codec<T>::decode(v[i]); }));
        return out;
    }
    static Value encode(const std::vector<T>& list) {
        Value out = Value::array();
        for (const auto& e : list)
            out.push_back(Codec<T>::encode(e));
        return out;
    }
};

// A set is written as a list; repeats collapse when read.
template <class T>
struct Codec<std::set<T>> {
    static std::set<T> decode(const Value& v) {
        if (!v.is_array())
            throwTypeMismatch("a list", v);
        std::set<T> out;
        for (const auto& e : v)
            out.insert(Codec<T>::decode(e));
        return out;
    }
    static Value encode(const std::set<T>& set) {
        Value out = Value::array();
        for (const auto& e : set)
            out.push_back(Codec<T>::encode(e));
        return out;
    }
};

template <class T>
struct Codec<std::map<std::string, T>> {
    static std::map<std::string, T> decode(const Value& v) {
        if (!v.is_object())
            throwTypeMismatch("an object", v);
        std::map<std::string, T> out;
        for (auto it = v.begin(); it != v.end(); ++it)
            out.emplace(it.key(), withinKey(it.key(), [&] { return Codec<T>::decode(it.value()); }));
        return out;
    }
    static Value encode(const std::map<std::string, T>& map) {
        Value out = Value::object();
        for (const auto& [k, e] : map)
            out[k] = Codec<T>::encode(e);
        return out;
    }
};

// --- reading the fields of an object --------------------------------------------

// Reads the fields of one JSON object, naming the key in every error.
class ObjectReader {
public:
    explicit ObjectReader(const Value& value);

    [[nodiscard]] bool has(std::string_view key) const; // present and not null

    template <class T>
    [[nodiscard]] T required(std::string_view key) const {
        const Value* v = find(key);
        if (v == nullptr)
            throwMissingKey(key);
        return withinKey(key, [&] { return Codec<T>::decode(*v); });
    }

    // Absent or null reads as absent.
    template <class T>
    [[nodiscard]] std::optional<T> optional(std::string_view key) const {
        const Value* v = find(key);
        if (v == nullptr || v->is_null())
            return std::nullopt;
        return withinKey(key, [&] { return Codec<T>::decode(*v); });
    }

    // Absent or null reads as the given default.
    template <class T>
    [[nodiscard]] T optional(std::string_view key, T fallback) const {
        auto v = optional<T>(key);
        return v ? std::move(*v) : std::move(fallback);
    }

    [[nodiscard]] const Value* find(std::string_view key) const;
    [[nodiscard]] const Value& value() const { return value_; }

private:
    const Value& value_;
};

// Writes `value` under `key` only when it is present.
template <class T>
void setOptional(Value& object, const char* key, const std::optional<T>& value) {
    if (value)
        object[key] = Codec<T>::encode(*value);
}

// Enumerations coded as their texts. `Names` is a table of (value, text) pairs.
template <class E, std::size_t N>
[[nodiscard]] E decodeEnum(const Value& v, const std::array<std::pair<E, const char*>, N>& names) {
    if (!v.is_string())
        throwTypeMismatch("a text", v);
    const auto& s = v.get_ref<const std::string&>();
    for (const auto& [e, name] : names)
        if (s == name)
            return e;
    throw DecodeError("The data couldn’t be read because “" + s + "” is not one of the expected values.");
}

template <class E, std::size_t N>
[[nodiscard]] const char* enumName(E value, const std::array<std::pair<E, const char*>, N>& names) {
    for (const auto& [e, name] : names)
        if (e == value)
            return name;
    return "";
}

} // namespace json

// --- dates, UUIDs and bytes as the records carry them ----------------------------

// A moment in wall time, kept as the platform's reference-date seconds (since
// 2001-01-01 00:00:00 UTC), which is also its JSON form.
struct Date {
    double secondsSinceReference = 0;

    static constexpr double referenceToUnix = 978307200.0;

    [[nodiscard]] static Date now();
    [[nodiscard]] static Date fromUnixSeconds(double s) { return Date{s - referenceToUnix}; }
    [[nodiscard]] double unixSeconds() const { return secondsSinceReference + referenceToUnix; }
    // "2026-12-12T13:22:27Z", the form of the pretty feature files.
    [[nodiscard]] std::string iso8601() const;
    [[nodiscard]] static std::optional<Date> fromIso8601(std::string_view text);

    friend auto operator<=>(const Date&, const Date&) = default;
};

struct Uuid {
    std::array<std::uint8_t, 16> bytes{};

    [[nodiscard]] static Uuid random(); // version 4
    // 36 characters, either case.
    [[nodiscard]] static std::optional<Uuid> parse(std::string_view text);
    [[nodiscard]] std::string text() const; // upper case

    friend auto operator<=>(const Uuid&, const Uuid&) = default;
};

struct Bytes {
    std::string data;
    friend bool operator==(const Bytes&, const Bytes&) = default;
};

[[nodiscard]] std::string base64Encode(std::string_view data);
[[nodiscard]] std::optional<std::string> base64Decode(std::string_view text);

namespace json {

template <>
struct Codec<Date> {
    static Date decode(const Value& v) { return Date{Codec<double>::decode(v)}; }
    static Value encode(const Date& d) { return Codec<double>::encode(d.secondsSinceReference); }
};

template <>
struct Codec<Uuid> {
    static Uuid decode(const Value& v);
    static Value encode(const Uuid& u) { return u.text(); }
};

template <>
struct Codec<Bytes> {
    static Bytes decode(const Value& v);
    static Value encode(const Bytes& b) { return base64Encode(b.data); }
};

} // namespace json
} // namespace zand
