#include "zand/Json.h"
#include "zand/JsonString.h"
#include "zand/JsonChecked.h"
#include "zand/JsonList.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <ctime>
#include <functional>
#include <cstdlib>
#include <limits>

#include <locale.h>

#include <sys/random.h>

#include <cerrno>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zand {
namespace json {

namespace {

constexpr int kMaximumDepth = 512;

// Code that walks a value (the writer, the records' decoders) recurses per nesting
// level, so a hostile document of nested brackets is refused while it is read.
//
// The reader accepts exactly what nlohmann's strict parser accepts and builds the
// same document (the last of repeated keys wins, integers that fit 64 bits stay
// integers, a leading byte-order mark is skipped), but every message of every plugin
// passes through it: runs of plain text are copied whole and keys in ascending order
// (as every writer of ours puts them) are added at the end of their object without a
// search.
//
// Without `Build` it reads the same grammar and refuses the same documents with the same
// sentences, but builds nothing and allocates nothing: a large file is checked whole
// before any of it is built.
template <bool Build> class BasicReader {
public:
    explicit BasicReader(std::string_view bytes)
        : p_(reinterpret_cast<const unsigned char*>(bytes.data())), end_(p_ + bytes.size()) {}

    Value document() {
        skipMark();
        Value result;
        value(result);
        end();
        return result;
    }

    // As `document`, with the lists that are members of the top object handed over an
    // element at a time where `wanted` takes their key.
    Value documentWithLists(const ListWanted& wanted, const ListElement& element) {
        wanted_ = &wanted;
        element_ = &element;
        return document();
    }

    // False when the document does not start as a list; nothing is read then.
    bool list(const std::function<void(std::size_t, Value&&)>& element) {
        skipMark();
        skipSpace();
        if (p_ == end_ || *p_ != '[')
            return false;
        enter();
        ++p_;
        skipSpace();
        if (p_ != end_ && *p_ == ']') {
            ++p_;
        } else {
            for (std::size_t index = 0;; ++index) {
                Value v;
                value(v);
                element(index, std::move(v));
                skipSpace();
                if (p_ == end_)
                    malformed();
                if (*p_ == ',') {
                    ++p_;
                    continue;
                }
                if (*p_ != ']')
                    malformed();
                ++p_;
                break;
            }
        }
        --depth_;
        end();
        return true;
    }

    // One string at the start of the bytes, from its opening quote; the bytes it took.
    std::size_t quotedString(std::string& out) {
        if (p_ == end_ || *p_ != '"')
            malformed();
        const unsigned char* start = p_++;
        string(out);
        return static_cast<std::size_t>(p_ - start);
    }

private:
    void skipMark() {
        if (end_ - p_ >= 3 && p_[0] == 0xEF && p_[1] == 0xBB && p_[2] == 0xBF)
            p_ += 3;
    }

    void end() {
        skipSpace();
        if (p_ != end_)
            malformed();
    }

    [[noreturn]] static void malformed() {
        throw DecodeError("The data couldn’t be read because it isn’t in the correct format.");
    }

    void skipSpace() {
        while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t'))
            ++p_;
    }

    void value(Value& out) {
        skipSpace();
        if (p_ == end_)
            malformed();
        switch (*p_) {
        case '{': object(out); return;
        case '[': array(out); return;
        case '"': {
            ++p_;
            if constexpr (Build) {
                out = Value::string_t();
                string(out.get_ref<Value::string_t&>());
            } else {
                // The one text buffer, reused: checking allocates only as it grows.
                key_.clear();
                string(key_);
            }
            return;
        }
        case 't':
            literal("true");
            if constexpr (Build)
                out = true;
            return;
        case 'f':
            literal("false");
            if constexpr (Build)
                out = false;
            return;
        case 'n':
            literal("null");
            if constexpr (Build)
                out = nullptr;
            return;
        default: number(out); return;
        }
    }

    void literal(std::string_view word) {
        if (static_cast<std::size_t>(end_ - p_) < word.size() ||
            std::memcmp(p_, word.data(), word.size()) != 0)
            malformed();
        p_ += word.size();
    }

    void enter() {
        if (++depth_ > kMaximumDepth)
            throw DecodeError("The data couldn’t be read because it is nested too deeply.");
    }

    void object(Value& out) {
        enter();
        ++p_;
        if constexpr (Build)
            out = Value::object();
        skipSpace();
        if (p_ != end_ && *p_ == '}') {
            ++p_;
            --depth_;
            return;
        }
        for (;;) {
            skipSpace();
            if (p_ == end_ || *p_ != '"')
                malformed();
            ++p_;
            key_.clear();
            string(key_);
            skipSpace();
            if (p_ == end_ || *p_ != ':')
                malformed();
            ++p_;
            if constexpr (Build) {
                // A repeated key keeps its place and takes the later value.
                auto& members = out.get_ref<Value::object_t&>();
                Value* slot;
                if (members.empty() || members.rbegin()->first < key_)
                    slot = &members.emplace_hint(members.end(), key_, Value())->second;
                else
                    slot = &members[key_];
                if (!handedOver(*slot))
                    value(*slot);
            } else {
                value(out);
            }
            skipSpace();
            if (p_ == end_)
                malformed();
            if (*p_ == ',') {
                ++p_;
                continue;
            }
            if (*p_ != '}')
                malformed();
            ++p_;
            --depth_;
            return;
        }
    }

    void array(Value& out) {
        enter();
        ++p_;
        if constexpr (Build)
            out = Value::array();
        skipSpace();
        if (p_ != end_ && *p_ == ']') {
            ++p_;
            --depth_;
            return;
        }
        for (;;) {
            if constexpr (Build) {
                auto& elements = out.get_ref<Value::array_t&>();
                elements.emplace_back();
                value(elements.back());
            } else {
                value(out);
            }
            skipSpace();
            if (p_ == end_)
                malformed();
            if (*p_ == ',') {
                ++p_;
                continue;
            }
            if (*p_ != ']')
                malformed();
            ++p_;
            --depth_;
            return;
        }
    }

    // A list member of the top object whose key is wanted: its elements go to the taker
    // one by one, each built only once the one before it has been taken, and the member
    // stays an empty list. False (nothing read) for any other member.
    bool handedOver(Value& slot) {
        if (wanted_ == nullptr || depth_ != 1)
            return false;
        skipSpace();
        if (p_ == end_ || *p_ != '[' || !(*wanted_)(key_))
            return false;
        const std::string key = key_;
        slot = Value::array();
        enter();
        ++p_;
        skipSpace();
        if (p_ != end_ && *p_ == ']') {
            ++p_;
            --depth_;
            return true;
        }
        for (std::size_t index = 0;; ++index) {
            Value element;
            value(element);
            (*element_)(key, index, std::move(element));
            skipSpace();
            if (p_ == end_)
                malformed();
            if (*p_ == ',') {
                ++p_;
                continue;
            }
            if (*p_ != ']')
                malformed();
            ++p_;
            --depth_;
            return true;
        }
    }

    // After the opening quote; leaves the reader past the closing one.
    void string(std::string& out) {
        for (;;) {
            const unsigned char* run = p_;
            while (p_ != end_ && *p_ >= 0x20 && *p_ < 0x80 && *p_ != '"' && *p_ != '\\')
                ++p_;
            out.append(reinterpret_cast<const char*>(run), static_cast<std::size_t>(p_ - run));
            if (p_ == end_)
                malformed();
            const unsigned char c = *p_;
            if (c == '"') {
                ++p_;
                return;
            }
            if (c == '\\') {
                ++p_;
                escape(out);
            } else if (c < 0x20) {
                malformed();
            } else {
                multibyte(out);
            }
        }
    }

    // One well-formed UTF-8 sequence of two to four bytes (RFC 3629), copied as it is.
    void multibyte(std::string& out) {
        const unsigned char lead = *p_;
        std::size_t length;
        unsigned char low = 0x80, high = 0xBF; // the range of the second byte
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            if (lead == 0xE0)
                low = 0xA0;
            else if (lead == 0xED)
                high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            if (lead == 0xF0)
                low = 0x90;
            else if (lead == 0xF4)
                high = 0x8F;
        } else {
            malformed();
        }
        if (static_cast<std::size_t>(end_ - p_) < length || p_[1] < low || p_[1] > high)
            malformed();
        for (std::size_t i = 2; i < length; ++i)
            if (p_[i] < 0x80 || p_[i] > 0xBF)
                malformed();
        out.append(reinterpret_cast<const char*>(p_), length);
        p_ += length;
    }

    int hex4() {
        if (end_ - p_ < 4)
            malformed();
        int value = 0;
        for (int i = 0; i < 4; ++i) {
            const unsigned char c = *p_++;
            int digit;
            if (c >= '0' && c <= '9')
                digit = c - '0';
            else if (c >= 'a' && c <= 'f')
                digit = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F')
                digit = c - 'A' + 10;
            else
                malformed();
            value = value << 4 | digit;
        }
        return value;
    }

    // After the backslash.
    void escape(std::string& out) {
        if (p_ == end_)
            malformed();
        switch (*p_++) {
        case '"': out.push_back('"'); return;
        case '\\': out.push_back('\\'); return;
        case '/': out.push_back('/'); return;
        case 'b': out.push_back('\b'); return;
        case 'f': out.push_back('\f'); return;
        case 'n': out.push_back('\n'); return;
        case 'r': out.push_back('\r'); return;
        case 't': out.push_back('\t'); return;
        case 'u': break;
        default: malformed();
        }
        std::uint32_t code = static_cast<std::uint32_t>(hex4());
        if (code >= 0xDC00 && code <= 0xDFFF)
            malformed(); // a low surrogate with no high one before it
        if (code >= 0xD800 && code <= 0xDBFF) {
            if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u')
                malformed();
            p_ += 2;
            const auto second = static_cast<std::uint32_t>(hex4());
            if (second < 0xDC00 || second > 0xDFFF)
                malformed();
            code = 0x10000 + ((code - 0xD800) << 10) + (second - 0xDC00);
        }
        if (code < 0x80) {
            out.push_back(static_cast<char>(code));
        } else if (code < 0x800) {
            out.push_back(static_cast<char>(0xC0 | code >> 6));
            out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        } else if (code < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | code >> 12));
            out.push_back(static_cast<char>(0x80 | (code >> 6 & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | code >> 18));
            out.push_back(static_cast<char>(0x80 | (code >> 12 & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (code >> 6 & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        }
    }

    static bool digit(unsigned char c) { return c >= '0' && c <= '9'; }

    // -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?: a whole number that fits 64 bits
    // (signed when negative) stays whole, anything else is a finite double.
    void number(Value& out) {
        const unsigned char* start = p_;
        const bool negative = *p_ == '-';
        if (negative)
            ++p_;
        if (p_ == end_ || !digit(*p_))
            malformed();
        if (*p_ == '0')
            ++p_;
        else
            while (p_ != end_ && digit(*p_))
                ++p_;
        bool whole = true;
        if (p_ != end_ && *p_ == '.') {
            whole = false;
            ++p_;
            if (p_ == end_ || !digit(*p_))
                malformed();
            while (p_ != end_ && digit(*p_))
                ++p_;
        }
        if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
            whole = false;
            ++p_;
            if (p_ != end_ && (*p_ == '+' || *p_ == '-'))
                ++p_;
            if (p_ == end_ || !digit(*p_))
                malformed();
            while (p_ != end_ && digit(*p_))
                ++p_;
        }
        const char* first = reinterpret_cast<const char*>(start);
        const char* last = reinterpret_cast<const char*>(p_);
        if (whole) {
            if (negative) {
                std::int64_t i = 0;
                if (const auto r = std::from_chars(first, last, i); r.ec == std::errc() && r.ptr == last) {
                    if constexpr (Build)
                        out = i;
                    return;
                }
            } else {
                std::uint64_t u = 0;
                if (const auto r = std::from_chars(first, last, u); r.ec == std::errc() && r.ptr == last) {
                    if constexpr (Build)
                        out = u;
                    return;
                }
            }
        }
        // strtod as the reference reader uses it, but in the C locale whatever the
        // program's locale is.
        static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
        const std::string text(first, last);
        const double d = strtod_l(text.c_str(), nullptr, cLocale);
        if (!std::isfinite(d))
            malformed();
        if constexpr (Build)
            out = d;
    }

    const unsigned char* p_;
    const unsigned char* const end_;
    int depth_ = 0;
    std::string key_;
    const ListWanted* wanted_ = nullptr;
    const ListElement* element_ = nullptr;
};

using Reader = BasicReader<true>;

// The bytes a JSON text escapes: controls, the quote, the backslash and the slash.
constexpr std::array<bool, 256> escapedBytes = [] {
    std::array<bool, 256> table{};
    for (int c = 0; c < 0x20; ++c)
        table[static_cast<std::size_t>(c)] = true;
    table['"'] = table['\\'] = table['/'] = true;
    return table;
}();

// The escape of one of those bytes, written at `to`; returns its length (at most 6).
std::size_t writeEscape(char* to, unsigned char c) {
    char second = 0;
    switch (c) {
    case '"': second = '"'; break;
    case '\\': second = '\\'; break;
    case '/': second = '/'; break;
    case '\b': second = 'b'; break;
    case '\f': second = 'f'; break;
    case '\n': second = 'n'; break;
    case '\r': second = 'r'; break;
    case '\t': second = 't'; break;
    default: {
        static const char hex[] = "0123456789abcdef";
        std::memcpy(to, "\\u00", 4);
        to[4] = hex[c >> 4];
        to[5] = hex[c & 0xF];
        return 6;
    }
    }
    to[0] = '\\';
    to[1] = second;
    return 2;
}

void writeString(std::string& out, std::string_view s) {
    out.push_back('"');
    // Runs of bytes that need no escape are copied whole; long texts are mostly that.
    std::size_t run = 0;
    const auto* bytes = reinterpret_cast<const unsigned char*>(s.data());
    for (std::size_t i = 0; i < s.size(); ++i) {
        const unsigned char c = bytes[i];
        if (!escapedBytes[c])
            continue;
        out.append(s, run, i - run);
        run = i + 1;
        char escape[6];
        out.append(escape, writeEscape(escape, c));
    }
    out.append(s, run, s.size() - run);
    out.push_back('"');
}

// Bytes on their way from the UTF-16 writer to its string, gathered on the stack so that
// the string is asked for room once a block, not once a character.
class StringSink {
public:
    explicit StringSink(std::string& out) : out_(out) {}
    // Room for `size` bytes (a few) at the returned place.
    char* room(std::size_t size) {
        if (used_ + size > sizeof buffer_)
            flush();
        return buffer_ + used_;
    }
    void advance(std::size_t size) { used_ += size; }
    void flush() {
        out_.append(buffer_, used_);
        used_ = 0;
    }

private:
    std::string& out_;
    std::size_t used_ = 0;
    char buffer_[4096];
};

constexpr bool isPlainAscii(char16_t u) {
    return u < 0x80 && !escapedBytes[u];
}

// One character that is not plain ASCII: an escape, or its UTF-8 form. Returns the
// place after it (a surrogate pair is one character).
const char16_t* writeCharacter(StringSink& sink, const char16_t* p, const char16_t* end) {
    char* to = sink.room(6);
    const char16_t u = *p++;
    std::size_t size = 0;
    if (u < 0x80) {
        size = writeEscape(to, static_cast<unsigned char>(u));
    } else if (u < 0x800) {
        to[0] = static_cast<char>(0xC0 | (u >> 6));
        to[1] = static_cast<char>(0x80 | (u & 0x3F));
        size = 2;
    } else if (u < 0xD800 || u > 0xDFFF) {
        to[0] = static_cast<char>(0xE0 | (u >> 12));
        to[1] = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
        to[2] = static_cast<char>(0x80 | (u & 0x3F));
        size = 3;
    } else if (u < 0xDC00 && p != end && *p >= 0xDC00 && *p <= 0xDFFF) {
        const char32_t c = 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (*p++ - 0xDC00);
        to[0] = static_cast<char>(0xF0 | (c >> 18));
        to[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        to[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        to[3] = static_cast<char>(0x80 | (c & 0x3F));
        size = 4;
    } else {
        // A lone surrogate has no UTF-8 form; the character after it is written as usual.
        to[0] = '?';
        size = 1;
    }
    sink.advance(size);
    return p;
}

// Plain ASCII from `p` on, 16 units at a time, narrowed to bytes; returns where the
// first unit that is not plain ASCII begins.
const char16_t* writePlainRun(StringSink& sink, const char16_t* p, const char16_t* end) {
#if defined(__SSE2__)
    const __m128i space = _mm_set1_epi8(0x20);
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i slash = _mm_set1_epi8('/');
    while (end - p >= 16) {
        const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 8));
        // Units from 0x100 saturate to 0xFF and units from 0x8000 (negative as signed) to
        // 0, so a byte is plain ASCII exactly where its unit is.
        const __m128i bytes = _mm_packus_epi16(low, high);
        // Bytes from 0x80 are negative as signed, so they count as below the space.
        const __m128i special =
            _mm_or_si128(_mm_or_si128(_mm_cmplt_epi8(bytes, space), _mm_cmpeq_epi8(bytes, quote)),
                         _mm_or_si128(_mm_cmpeq_epi8(bytes, backslash), _mm_cmpeq_epi8(bytes, slash)));
        const auto mask = static_cast<unsigned>(_mm_movemask_epi8(special));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(sink.room(16)), bytes);
        if (mask != 0) {
            // The rest is left to the test below, which has the last word.
            const auto plain = static_cast<std::size_t>(std::countr_zero(mask));
            sink.advance(plain);
            p += plain;
            break;
        }
        sink.advance(16);
        p += 16;
    }
#endif
    while (p != end && isPlainAscii(*p)) {
        *sink.room(1) = static_cast<char>(*p++);
        sink.advance(1);
    }
    return p;
}

// The UTF-16 form of writeString: the same bytes as writeString of the text's UTF-8 form,
// in one pass, with runs of plain ASCII narrowed a block at a time.
void writeString(std::string& out, std::u16string_view s) {
    StringSink sink(out);
    *sink.room(1) = '"';
    sink.advance(1);
    const char16_t* p = s.data();
    const char16_t* const end = p + s.size();
    while (p != end) {
        p = writePlainRun(sink, p, end);
        // Escapes and other scripts come in runs too; the block test waits for plain text.
        while (p != end && !isPlainAscii(*p))
            p = writeCharacter(sink, p, end);
    }
    *sink.room(1) = '"';
    sink.advance(1);
    sink.flush();
}

void writeDouble(std::string& out, double d) {
    if (!std::isfinite(d))
        throw EncodeError("The data couldn’t be written because a number is not finite.");
    if (d == 0) {
        out += std::signbit(d) ? "-0" : "0";
        return;
    }
    // Whole numbers in the exactly representable range are written as integers,
    // everything else in the shortest form that reads back as the same double.
    if (std::trunc(d) == d && std::fabs(d) < 9007199254740992.0) {
        out += std::to_string(static_cast<long long>(d));
        return;
    }
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, d);
    out.append(buf, res.ptr);
}

void writeValue(std::string& out, const Value& v, bool pretty, int indent) {
    auto newline = [&](int level) {
        out.push_back('\n');
        out.append(static_cast<std::size_t>(level) * 2, ' ');
    };
    switch (v.type()) {
    case Value::value_t::null: out += "null"; break;
    case Value::value_t::boolean: out += v.get<bool>() ? "true" : "false"; break;
    case Value::value_t::number_integer: out += std::to_string(v.get<std::int64_t>()); break;
    case Value::value_t::number_unsigned: out += std::to_string(v.get<std::uint64_t>()); break;
    case Value::value_t::number_float: writeDouble(out, v.get<double>()); break;
    case Value::value_t::string: writeString(out, v.get_ref<const std::string&>()); break;
    case Value::value_t::array: {
        if (v.empty()) {
            out += "[]";
            break;
        }
        out.push_back('[');
        bool first = true;
        for (const auto& e : v) {
            if (!first)
                out.push_back(',');
            first = false;
            if (pretty)
                newline(indent + 1);
            writeValue(out, e, pretty, indent + 1);
        }
        if (pretty)
            newline(indent);
        out.push_back(']');
        break;
    }
    case Value::value_t::object: {
        if (v.empty()) {
            out += "{}";
            break;
        }
        out.push_back('{');
        bool first = true;
        // nlohmann keeps object keys sorted, which is also the pretty form's order.
        for (auto it = v.begin(); it != v.end(); ++it) {
            if (!first)
                out.push_back(',');
            first = false;
            if (pretty)
                newline(indent + 1);
            writeString(out, it.key());
            out += pretty ? " : " : ":";
            writeValue(out, it.value(), pretty, indent + 1);
        }
        if (pretty)
            newline(indent);
        out.push_back('}');
        break;
    }
    case Value::value_t::binary:
    case Value::value_t::discarded:
        throw EncodeError("The data couldn’t be written because it isn’t in the correct format.");
    }
}

} // namespace

Value parse(std::string_view bytes) {
    return Reader(bytes).document();
}

Value parseChecked(std::string_view bytes) {
    (void)BasicReader<false>(bytes).document();
    return Reader(bytes).document();
}

Value parseCheckedLists(std::string_view bytes, const ListWanted& wanted, const ListElement& element) {
    (void)BasicReader<false>(bytes).document();
    return Reader(bytes).documentWithLists(wanted, element);
}

void parseList(std::string_view bytes, const std::function<void(std::size_t, Value&&)>& element) {
    if (!Reader(bytes).list(element))
        throwTypeMismatch("a list", parse(bytes));
}

std::string write(const Value& value) {
    std::string out;
    writeValue(out, value, false, 0);
    return out;
}

std::optional<std::size_t> readString(std::string_view text, std::string& out) {
    try {
        return Reader(text).quotedString(out);
    } catch (const DecodeError&) {
        return std::nullopt;
    }
}

void appendString(std::string& out, std::string_view text) {
    writeString(out, text);
}

void appendString(std::string& out, std::u16string_view text) {
    writeString(out, text);
}

std::string writePretty(const Value& value) {
    std::string out;
    writeValue(out, value, true, 0);
    return out;
}

void writePretty(const Value& value, std::string& out) {
    out.clear();
    writeValue(out, value, true, 0);
}

std::string_view typeName(const Value& v) {
    switch (v.type()) {
    case Value::value_t::null: return "null";
    case Value::value_t::boolean: return "true or false";
    case Value::value_t::number_integer:
    case Value::value_t::number_unsigned:
    case Value::value_t::number_float: return "a number";
    case Value::value_t::string: return "a text";
    case Value::value_t::array: return "a list";
    case Value::value_t::object: return "an object";
    default: return "an unknown value";
    }
}

void throwTypeMismatch(std::string_view expected, const Value& found) {
    throw DecodeError("The data couldn’t be read because it isn’t in the correct format: expected " +
                      std::string(expected) + ", found " + std::string(typeName(found)) + ".");
}

void throwMissingKey(std::string_view key) {
    throw DecodeError("The data couldn’t be read because the key “" + std::string(key) + "” is missing.");
}

double Codec<double>::decode(const Value& v) {
    if (!v.is_number())
        throwTypeMismatch("a number", v);
    const double d = v.get<double>();
    if (!std::isfinite(d))
        throw DecodeError("The data couldn’t be read because a number is not finite.");
    return d;
}

Value Codec<double>::encode(double d) {
    if (!std::isfinite(d))
        throw EncodeError("The data couldn’t be written because a number is not finite.");
    return d;
}

template <class T>
T Codec<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>>::decode(const Value& v) {
    // The number itself is named: a sentence about a file the user mends by hand says
    // which value to look for.
    auto outOfRange = [&v] {
        throw DecodeError("The data couldn’t be read because a number does not fit its field: " + v.dump() +
                          ".");
    };
    if (v.is_number_unsigned()) {
        const auto u = v.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
            outOfRange();
        return static_cast<T>(u);
    }
    if (v.is_number_integer()) {
        const auto i = v.get<std::int64_t>();
        if constexpr (std::is_unsigned_v<T>) {
            if (i < 0)
                outOfRange();
            if (static_cast<std::uint64_t>(i) > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
                outOfRange();
        } else {
            if (i < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
                i > static_cast<std::int64_t>(std::numeric_limits<T>::max()))
                outOfRange();
        }
        return static_cast<T>(i);
    }
    if (v.is_number_float()) {
        const double d = v.get<double>();
        if (!std::isfinite(d) || std::trunc(d) != d)
            throwTypeMismatch("a whole number", v);
        if (d < static_cast<double>(std::numeric_limits<T>::min()) ||
            d >= static_cast<double>(std::numeric_limits<T>::max()))
            outOfRange();
        return static_cast<T>(d);
    }
    throwTypeMismatch("a whole number", v);
}

template struct Codec<int>;
template struct Codec<long>;
template struct Codec<long long>;
template struct Codec<unsigned>;
template struct Codec<unsigned long>;
template struct Codec<unsigned long long>;

ObjectReader::ObjectReader(const Value& value) : value_(value) {
    if (!value.is_object())
        throwTypeMismatch("an object", value);
}

const Value* ObjectReader::find(std::string_view key) const {
    auto it = value_.find(key);
    return it == value_.end() ? nullptr : &*it;
}

bool ObjectReader::has(std::string_view key) const {
    const Value* v = find(key);
    return v != nullptr && !v->is_null();
}

void rethrowInKey(std::string_view key, const DecodeError& e) {
    std::string what = e.what();
    // Name the outermost key path once, innermost first as it unwinds.
    const std::string marker = " (at ";
    auto pos = what.rfind(marker);
    if (pos != std::string::npos && what.back() == ')') {
        what.insert(pos + marker.size(), std::string(key) + ".");
    } else {
        what += " (at " + std::string(key) + ")";
    }
    throw DecodeError(what);
}

// The texts are read in place: a store of many records decodes an id for each.
Uuid Codec<Uuid>::decode(const Value& v) {
    if (!v.is_string())
        throwTypeMismatch("a text", v);
    const auto& text = v.get_ref<const std::string&>();
    auto u = Uuid::parse(text);
    if (!u)
        throw DecodeError("The data couldn’t be read because “" + text + "” is not a valid UUID.");
    return *u;
}

Bytes Codec<Bytes>::decode(const Value& v) {
    if (!v.is_string())
        throwTypeMismatch("a text", v);
    const auto& text = v.get_ref<const std::string&>();
    auto data = base64Decode(text);
    if (!data)
        throw DecodeError("The data couldn’t be read because it isn’t valid Base64.");
    return Bytes{std::move(*data)};
}

} // namespace json

Date Date::now() {
    using namespace std::chrono;
    const auto us = duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
    return fromUnixSeconds(static_cast<double>(us) / 1e6);
}

namespace {

// Days since 1970-01-01 of a date in the proleptic Gregorian calendar (H. Hinnant's
// algorithm), linear in the day as `timegm` is: a 31st of February is the 3rd of March.
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void putTwo(char* at, unsigned value) {
    at[0] = static_cast<char>('0' + value / 10);
    at[1] = static_cast<char>('0' + value % 10);
}

} // namespace

std::string Date::iso8601() const {
    const double unix = std::floor(unixSeconds());
    // Years 1000 to 9999, the four digits `%Y` writes, without gmtime and strftime:
    // a file of many entries writes a date for each.
    if (unix >= -30610224000.0 && unix <= 253402300799.0) {
        const auto t = static_cast<std::int64_t>(unix);
        const std::int64_t days = (t >= 0 ? t : t - 86399) / 86400;
        const auto secs = static_cast<unsigned>(t - days * 86400);
        const std::int64_t z = days + 719468;
        const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
        const auto doe = static_cast<unsigned>(z - era * 146097);
        const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
        const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
        const unsigned mp = (5 * doy + 2) / 153;
        const unsigned d = doy - (153 * mp + 2) / 5 + 1;
        const unsigned m = mp < 10 ? mp + 3 : mp - 9;
        const auto y = static_cast<unsigned>(static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2));
        std::string out(20, '\0');
        char* o = out.data();
        putTwo(o, y / 100);
        putTwo(o + 2, y % 100);
        o[4] = '-';
        putTwo(o + 5, m);
        o[7] = '-';
        putTwo(o + 8, d);
        o[10] = 'T';
        putTwo(o + 11, secs / 3600);
        o[13] = ':';
        putTwo(o + 14, secs / 60 % 60);
        o[16] = ':';
        putTwo(o + 17, secs % 60);
        o[19] = 'Z';
        return out;
    }
    std::time_t t = static_cast<std::time_t>(unix);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buf;
}

std::optional<Date> Date::fromIso8601(std::string_view text) {
    // The pretty files write whole seconds in UTC: YYYY-MM-DDTHH:MM:SSZ.
    if (text.size() != 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
        text[16] != ':' || text[19] != 'Z')
        return std::nullopt;
    auto num = [&](std::size_t at, std::size_t len, int& out) {
        auto r = std::from_chars(text.data() + at, text.data() + at + len, out);
        return r.ec == std::errc() && r.ptr == text.data() + at + len;
    };
    int y, mo, d, h, mi, s;
    if (!num(0, 4, y) || !num(5, 2, mo) || !num(8, 2, d) || !num(11, 2, h) || !num(14, 2, mi) ||
        !num(17, 2, s))
        return std::nullopt;
    if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 60)
        return std::nullopt;
    // The fields count linearly past their ranges (a second 60, a 31st of a shorter
    // month, a negative hour), as `timegm` counts them.
    const std::int64_t days = daysFromCivil(y, static_cast<unsigned>(mo), 1) + (d - 1);
    return fromUnixSeconds(static_cast<double>(days * 86400 + h * 3600 + mi * 60 + s));
}

Uuid Uuid::random() {
    Uuid u;
    // The kernel's generator, not a library's: starting OpenSSL's DRBG for sixteen
    // bytes touches megabytes of its code at every launch.
    std::size_t filled = 0;
    while (filled < u.bytes.size()) {
        ssize_t got = getrandom(u.bytes.data() + filled, u.bytes.size() - filled, 0);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            throw std::runtime_error("The system could not provide random bytes.");
        }
        filled += static_cast<std::size_t>(got);
    }
    u.bytes[6] = static_cast<std::uint8_t>((u.bytes[6] & 0x0F) | 0x40);
    u.bytes[8] = static_cast<std::uint8_t>((u.bytes[8] & 0x3F) | 0x80);
    return u;
}

namespace {

// The value of each hexadecimal digit, either case; -1 for every other byte.
constexpr std::array<std::int8_t, 256> hexValues = [] {
    std::array<std::int8_t, 256> table{};
    table.fill(-1);
    for (int i = 0; i < 10; ++i)
        table[static_cast<std::size_t>('0' + i)] = static_cast<std::int8_t>(i);
    for (int i = 0; i < 6; ++i) {
        table[static_cast<std::size_t>('a' + i)] = static_cast<std::int8_t>(10 + i);
        table[static_cast<std::size_t>('A' + i)] = static_cast<std::int8_t>(10 + i);
    }
    return table;
}();

} // namespace

std::optional<Uuid> Uuid::parse(std::string_view text) {
    if (text.size() != 36)
        return std::nullopt;
    Uuid u;
    std::size_t b = 0;
    for (std::size_t i = 0; i < 36;) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (text[i] != '-')
                return std::nullopt;
            ++i;
            continue;
        }
        const int hi = hexValues[static_cast<unsigned char>(text[i])];
        const int lo = hexValues[static_cast<unsigned char>(text[i + 1])];
        if (hi < 0 || lo < 0)
            return std::nullopt;
        u.bytes[b++] = static_cast<std::uint8_t>(hi << 4 | lo);
        i += 2;
    }
    return u;
}

std::string Uuid::text() const {
    static const char hex[] = "0123456789ABCDEF";
    std::string out(36, '-');
    char* o = out.data();
    for (std::size_t i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            ++o;
        *o++ = hex[bytes[i] >> 4];
        *o++ = hex[bytes[i] & 0xF];
    }
    return out;
}

// Both directions write into a string sized once: a store of many file entries
// codes a reference for each.
std::string base64Encode(std::string_view data) {
    static const char table[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out((data.size() + 2) / 3 * 4, '=');
    char* o = out.data();
    const auto* in = reinterpret_cast<const unsigned char*>(data.data());
    std::size_t i = 0;
    for (; i + 2 < data.size(); i += 3) {
        const std::uint32_t n = std::uint32_t(in[i]) << 16 | std::uint32_t(in[i + 1]) << 8 | in[i + 2];
        o[0] = table[n >> 18 & 63];
        o[1] = table[n >> 12 & 63];
        o[2] = table[n >> 6 & 63];
        o[3] = table[n & 63];
        o += 4;
    }
    if (i + 1 == data.size()) {
        const std::uint32_t n = std::uint32_t(in[i]) << 16;
        o[0] = table[n >> 18 & 63];
        o[1] = table[n >> 12 & 63];
    } else if (i + 2 == data.size()) {
        const std::uint32_t n = std::uint32_t(in[i]) << 16 | std::uint32_t(in[i + 1]) << 8;
        o[0] = table[n >> 18 & 63];
        o[1] = table[n >> 12 & 63];
        o[2] = table[n >> 6 & 63];
    }
    return out;
}

namespace {

// The value of each Base64 letter; -1 for every other byte, the padding included.
constexpr std::array<std::int8_t, 256> base64Values = [] {
    std::array<std::int8_t, 256> table{};
    table.fill(-1);
    const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (int i = 0; i < 64; ++i)
        table[static_cast<unsigned char>(letters[i])] = static_cast<std::int8_t>(i);
    return table;
}();

} // namespace

std::optional<std::string> base64Decode(std::string_view text) {
    if (text.size() % 4 != 0)
        return std::nullopt;
    const auto* in = reinterpret_cast<const unsigned char*>(text.data());
    // Padding only at the very end, at most two.
    std::size_t pad = 0;
    if (!text.empty() && in[text.size() - 1] == '=')
        pad = in[text.size() - 2] == '=' ? 2 : 1;
    std::string out(text.size() / 4 * 3 - pad, '\0');
    char* o = out.data();
    const std::size_t whole = pad > 0 ? text.size() - 4 : text.size();
    for (std::size_t i = 0; i < whole; i += 4) {
        const int a = base64Values[in[i]], b = base64Values[in[i + 1]], c = base64Values[in[i + 2]],
                  d = base64Values[in[i + 3]];
        if ((a | b | c | d) < 0)
            return std::nullopt;
        const auto n = static_cast<std::uint32_t>(a << 18 | b << 12 | c << 6 | d);
        o[0] = static_cast<char>(n >> 16 & 0xFF);
        o[1] = static_cast<char>(n >> 8 & 0xFF);
        o[2] = static_cast<char>(n & 0xFF);
        o += 3;
    }
    if (pad > 0) {
        const unsigned char* q = in + whole;
        const int a = base64Values[q[0]], b = base64Values[q[1]];
        const int c = pad == 2 ? 0 : base64Values[q[2]];
        if ((a | b | c) < 0)
            return std::nullopt;
        const auto n = static_cast<std::uint32_t>(a << 18 | b << 12 | c << 6);
        o[0] = static_cast<char>(n >> 16 & 0xFF);
        if (pad == 1)
            o[1] = static_cast<char>(n >> 8 & 0xFF);
    }
    return out;
}

} // namespace zand
