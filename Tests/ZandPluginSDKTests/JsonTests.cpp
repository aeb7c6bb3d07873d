/*
 * Exercises writing and reading JSON, together with the date, UUID and base64 values it carries.
 * Where the form is fixed, results are compared with literal texts; where the inputs are many,
 * with a second implementation: nlohmann's parser for documents and the C library for dates.
 * `json::parse` is in turn the yardstick for the checked reader, the readers that hand over lists
 * by element and the reader of single strings. Several of these comparisons include the error
 * sentence, so a change of wording in one reader alone fails here too. The tests share no state
 * and can run in any order.
 */
#include <cmath>
#include <ctime>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "zand/Json.h"
#include "zand/JsonChecked.h"
#include "zand/JsonList.h"
#include "zand/JsonString.h"

using namespace zand;

TEST(JsonWriter, MatchesThePlatformEncoderByteForByte) {
    // The keys are set out of order and must come out sorted. A whole double loses its fraction
    // (3.0 becomes 3), the slash is escaped, text beyond ASCII stays raw, and the largest unsigned
    // 64-bit number keeps all its digits.
    json::Value v = json::object();
    v["path"] = "a/b";
    v["text"] = "ünï \"q\" \\ \n\t\x01";
    v["whole"] = 3.0;
    v["half"] = 0.5;
    v["int"] = -7;
    v["big"] = std::numeric_limits<std::uint64_t>::max();
    v["list"] = json::Value::array({true, false, nullptr});
    v["empty"] = json::object();
    EXPECT_EQ(json::write(v),
              R"({"big":18446744073709551615,"empty":{},"half":0.5,"int":-7,"list":[true,false,null],)"
              R"("path":"a\/b","text":"ünï \"q\" \\ \n\t\u0001","whole":3})");
}

// UTF-16 texts give the bytes of their UTF-8 form; a lone surrogate, which has none,
// is a "?" and the character after it is kept.
TEST(JsonWriter, Utf16TextsAreWrittenAsTheirUtf8Form) {
    struct Case {
        std::u16string text;
        std::string written;
    };
    // The long text has its slash at index 16 and its quote at index 32, so a writer copying plain
    // characters in blocks of 16 is tested right at the block edges. In the last case the units
    // are high, `b`, low, high, high, low: the first high, the low after `b` and the second high
    // stand alone and become `?`, while the final two form one character.
    const std::vector<Case> cases = {
        {u"", R"("")"},
        {u"a/b \"q\" \\ \n\t\x01\x7f", "\"a\\/b \\\"q\\\" \\\\ \\n\\t\\u0001\x7f\""},
        {u"caf\u00e9 \u07ff\u0800\u20ac\uffff \U0001F600\U0010FFFF", "\"caf\u00e9 \u07ff\u0800\u20ac\uffff \U0001F600\U0010FFFF\""},
        {u"0123456789abcdef/0123456789abcde\"", R"("0123456789abcdef\/0123456789abcde\"")"},
        {std::u16string{u'a', char16_t(0xD83D)}, R"("a?")"},
        {std::u16string{char16_t(0xD83D), u'b', char16_t(0xDE00), char16_t(0xD83D), char16_t(0xD83D),
                        char16_t(0xDE00)},
         "\"?b??\U0001F600\""},
    };
    for (const Case& c : cases) {
        // Starts non-empty because appendString must add to the text and not replace it.
        std::string out = "x";
        json::appendString(out, std::u16string_view(c.text));
        EXPECT_EQ(out, "x" + c.written);
    }
}

TEST(JsonWriter, PrettyFormSortsKeysAndIndents) {
    json::Value v = json::object();
    v["b"] = json::Value::array({1, 2});
    v["a"] = "x";
    // Unlike the compact form, this one puts a space on both sides of the colon.
    EXPECT_EQ(json::writePretty(v), "{\n  \"a\" : \"x\",\n  \"b\" : [\n    1,\n    2\n  ]\n}");
}

TEST(JsonWriter, RefusesNonFiniteNumbers) {
    // JSON has no form for infinity or NaN. A Value can still hold infinity, so the writer has to
    // refuse it, even inside a list; encode refuses NaN before there is anything to write.
    json::Value v = json::Value::array({std::numeric_limits<double>::infinity()});
    EXPECT_THROW((void)json::write(v), json::EncodeError);
    EXPECT_THROW((void)json::encode(std::nan("")), json::EncodeError);
}

TEST(JsonReader, RefusesMalformedDocumentsAndDeepNesting) {
    // Checked first or not, with the same sentence.
    for (const auto read : {&json::parse, &json::parseChecked}) {
        for (const char* bad : {"", "{", "{\"a\":1,}", "[1] 2", "\"\xff\"", "nul"})
            EXPECT_THROW((void)read(bad), json::DecodeError) << bad;
        // A reader that recursed once per bracket without a limit could run out of stack here; it
        // has to end in an ordinary DecodeError.
        EXPECT_THROW((void)read(std::string(100000, '[')), json::DecodeError);
        // The limit is 512 levels. The 513 here are properly closed, so depth is the sole reason
        // to refuse them, and the sentence must say so.
        try {
            (void)read(std::string(513, '[') + std::string(513, ']'));
            ADD_FAILURE() << "513 levels accepted";
        } catch (const json::DecodeError& e) {
            EXPECT_STREQ(e.what(), "The data couldn’t be read because it is nested too deeply.");
        }
        EXPECT_NO_THROW((void)read(std::string(512, '[') + std::string(512, ']')));
        // Brackets inside texts do not count as nesting.
        EXPECT_NO_THROW((void)read("\"" + std::string(1000, '[') + "\""));
    }
}

TEST(JsonReader, IntegersAreStrict) {
    // What counts is the value, not the spelling: 1.0 and 1e3 are whole and pass, 1.5 does not,
    // and -1 fits just the signed type. Booleans, quoted digits and null are never taken as
    // integers.
    struct Case {
        const char* json;
        bool okSigned;
        bool okUnsigned;
    } cases[] = {
        {"1", true, true},   {"1.0", true, true},   {"1.5", false, false},  {"-1", true, false},
        {"true", false, false}, {"\"1\"", false, false}, {"1e3", true, true}, {"null", false, false},
    };
    for (const auto& c : cases) {
        auto v = json::parse(c.json);
        EXPECT_EQ(c.okSigned, [&] { try { (void)json::decode<int>(v); return true; } catch (const json::DecodeError&) { return false; } }()) << c.json;
        EXPECT_EQ(c.okUnsigned, [&] { try { (void)json::decode<unsigned>(v); return true; } catch (const json::DecodeError&) { return false; } }()) << c.json;
    }
    // A double cannot hold this number exactly, so it must not pass through one on its way to the
    // integer.
    EXPECT_EQ(json::decode<std::uint64_t>(json::parse("18446744073709551615")),
              std::numeric_limits<std::uint64_t>::max());
    EXPECT_THROW((void)json::decode<std::int64_t>(json::parse("18446744073709551615")), json::DecodeError);
    // This is 2 to the power of 32; cut down to 32 bits it would silently become 0.
    EXPECT_THROW((void)json::decode<int>(json::parse("4294967296")), json::DecodeError);
}

TEST(JsonReader, NumbersBooleansAndTextsDoNotStandInForEachOther) {
    EXPECT_THROW((void)json::decode<double>(json::parse("true")), json::DecodeError);
    EXPECT_THROW((void)json::decode<bool>(json::parse("1")), json::DecodeError);
    EXPECT_THROW((void)json::decode<std::string>(json::parse("1")), json::DecodeError);
    // Too large for a double, so it must be refused and not turned into infinity.
    EXPECT_THROW((void)json::decode<double>(json::parse("1e999")), json::DecodeError);
    EXPECT_DOUBLE_EQ(json::decode<double>(json::parse("2")), 2.0);
}

TEST(JsonReader, ObjectFieldsRequiredOptionalAndUnknown) {
    auto v = json::parse(R"({"a":"x","n":null,"extra":[1],"nested":{"k":1}})");
    json::ObjectReader r(v);
    EXPECT_EQ(r.required<std::string>("a"), "x");
    // A null field and an absent one both read as no value; the form with a second argument
    // returns that fallback instead.
    EXPECT_FALSE(r.optional<std::string>("n").has_value());
    EXPECT_FALSE(r.optional<std::string>("missing").has_value());
    EXPECT_EQ(r.optional<int>("missing", 4), 4);
    try {
        (void)r.required<std::string>("missing");
        FAIL();
    } catch (const json::DecodeError& e) {
        EXPECT_NE(std::string(e.what()).find("“missing”"), std::string::npos);
    }
    // `k` holds a number where a string is wanted. The error must give the whole way to it,
    // `nested.k`, so the faulty spot can be found in a larger document.
    try {
        (void)r.required<std::map<std::string, std::string>>("nested");
        FAIL();
    } catch (const json::DecodeError& e) {
        EXPECT_NE(std::string(e.what()).find("(at nested.k)"), std::string::npos) << e.what();
    }
    // Anything but an object is refused at construction, before a field is asked for.
    EXPECT_THROW(json::ObjectReader(json::parse("[]")), json::DecodeError);
}

TEST(JsonReader, SetsCollapseRepeats) {
    auto s = json::decode<std::set<std::string>>(json::parse(R"(["a","b","a"])"));
    EXPECT_EQ(s.size(), 2u);
}

TEST(JsonValues, DatesUuidsAndBytes) {
    EXPECT_EQ(json::write(json::encode(Date{0.5})), "0.5");
    // A Date counts seconds from the start of 2001 in UTC, which is Unix second 978307200; hence
    // the zero here and the text on the next line.
    EXPECT_EQ(Date::fromUnixSeconds(978307200).secondsSinceReference, 0);
    EXPECT_EQ(Date{0}.iso8601(), "2001-01-01T00:00:00Z");
    EXPECT_EQ(Date::fromIso8601("2001-01-01T00:01:00Z")->secondsSinceReference, 60);
    EXPECT_FALSE(Date::fromIso8601("2001-01-01 00:01:00").has_value());

    // Lower case is accepted when reading, but the text form is upper case. The second id is one
    // digit short and must be refused.
    auto u = json::decode<Uuid>(json::parse(R"("3f2504e0-4f89-11d3-9a0c-0305e82c3301")"));
    EXPECT_EQ(u.text(), "3F2504E0-4F89-11D3-9A0C-0305E82C3301");
    EXPECT_THROW((void)json::decode<Uuid>(json::parse(R"("3f2504e0-4f89-11d3-9a0c-0305e82c330")")),
                 json::DecodeError);
    const auto r = Uuid::random();
    // Index 14 follows eight digits, a dash, four digits and another dash. It is the version
    // digit, and 4 marks a random UUID.
    EXPECT_EQ(r.text()[14], '4');
    EXPECT_NE(r, Uuid::random());

    // Lengths 0 to 4 go through each kind of padding. The last value needs its explicit length
    // because it begins with a zero byte.
    for (const std::string& raw : std::vector<std::string>{"", "f", "fo", "foo", "foob", std::string("\0\xff\x10", 3)}) {
        auto enc = base64Encode(raw);
        EXPECT_EQ(base64Decode(enc), raw);
    }
    EXPECT_EQ(base64Encode("foob"), "Zm9vYg==");
    // Covers a length that is no multiple of four, padding in the wrong place, a character outside
    // the alphabet and a byte above 0x7F, which is negative where char is signed and must not be
    // used as a table index as it is.
    for (const char* bad : {"Zm9", "Zm=v", "Z===", "Zm9v!A==", "=AAA", "Zm9v=A==", "Zg=A", "====", "Zm9\x80"})
        EXPECT_FALSE(base64Decode(bad).has_value()) << bad;
    // Unused low bits of the last letter are ignored, not refused.
    EXPECT_EQ(base64Decode("Zh=="), "f");
    // The 9 stands for 61, binary 111101: its upper four bits complete the `o` and the lower two,
    // 01, are dropped.
    EXPECT_EQ(base64Decode("Zm9="), "fo");
    EXPECT_EQ(base64Encode(std::string(6, '\xff')), "////////");
    EXPECT_EQ(base64Decode("+/+/"), std::string("\xfb\xff\xbf", 3));
}

// The dates of the pretty files are made and read without gmtime, strftime and timegm:
// the same texts and seconds as those give, fields past their ranges included.
TEST(JsonValues, DatesAgreeWithTheCLibrary) {
    const auto reference = [](double unix) {
        // Floor and not a plain cast, which rounds towards zero: -0.5 belongs to the last second
        // of 1969, while a cast would give 1970.
        std::time_t t = static_cast<std::time_t>(std::floor(unix));
        std::tm tm{};
        gmtime_r(&t, &tm);
        char buf[32];
        std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
        return std::string(buf);
    };
    // The values sit at edges: the ends of a day, a leap day, 2100 without one, fractions before
    // 1970, and the years 999 and 10000, where the year no longer has four digits and the
    // reference decides how it is written.
    for (const double unix : {0.0, -0.5, -1.0, 59.999, 86399.0, 86400.0, 951782400.0 /* 2000-02-29 */,
                              4107542400.0 /* 2100-03-01 */, -2208988800.0 /* 1900-01-01 */,
                              -30610224000.0 /* 1000-01-01 */, -30610224001.0, 253402300799.0,
                              253402300800.0 /* 10000-01-01 */, 1796056947.25, -12219292800.0}) {
        EXPECT_EQ(Date::fromUnixSeconds(unix).iso8601(), reference(unix)) << unix;
    }
    // tm counts years from 1900 and months from 0. timegm carries fields past their range over
    // into the next unit, which is what makes it a reference for the odd dates below.
    const auto seconds = [](int y, int mo, int d, int h, int mi, int s) {
        std::tm tm{};
        tm.tm_year = y - 1900;
        tm.tm_mon = mo - 1;
        tm.tm_mday = d;
        tm.tm_hour = h;
        tm.tm_min = mi;
        tm.tm_sec = s;
        return static_cast<double>(timegm(&tm));
    };
    // A day is not checked against its month: 31 February 2026 at second 60 carries over to 3
    // March, 00:01:00. A minus sign may take a digit's place, so hour -1 is 23:00 on the day
    // before.
    const struct {
        const char* text;
        int y, mo, d, h, mi, s;
    } dates[] = {
        {"2026-12-12T13:22:27Z", 2026, 12, 12, 13, 22, 27}, {"1970-01-01T00:00:00Z", 1970, 1, 1, 0, 0, 0},
        {"1969-12-31T23:59:59Z", 1969, 12, 31, 23, 59, 59}, {"2000-02-29T12:00:00Z", 2000, 2, 29, 12, 0, 0},
        {"2100-02-29T00:00:00Z", 2100, 2, 29, 0, 0, 0},     {"2026-02-31T00:00:60Z", 2026, 2, 31, 0, 0, 60},
        {"2026-01-01T-1:00:00Z", 2026, 1, 1, -1, 0, 0},     {"0000-03-01T00:00:00Z", 0, 3, 1, 0, 0, 0},
        {"0999-12-31T23:59:59Z", 999, 12, 31, 23, 59, 59},  {"9999-12-31T23:59:59Z", 9999, 12, 31, 23, 59, 59},
        {"-001-06-15T00:-5:-1Z", -1, 6, 15, 0, -5, -1},
    };
    for (const auto& d : dates) {
        const auto read = Date::fromIso8601(d.text);
        ASSERT_TRUE(read.has_value()) << d.text;
        EXPECT_EQ(read->unixSeconds(), seconds(d.y, d.mo, d.d, d.h, d.mi, d.s)) << d.text;
    }
    // Months outside 1 to 12, day 32, hour 24 and second 61 are refused, not carried over. The
    // last text has the usual 20 characters, so its short month cannot be caught by length alone.
    for (const char* bad : {"2026-13-01T00:00:00Z", "2026-00-01T00:00:00Z", "2026-01-32T00:00:00Z",
                            "2026-01-01T24:00:00Z", "2026-01-01T00:00:61Z", "2026-1-01T00:00:00ZZ"})
        EXPECT_FALSE(Date::fromIso8601(bad).has_value()) << bad;
}

// The reader must accept exactly what nlohmann's strict parser accepts and build the
// same document: seeds covering every token, then many deterministic mutations of
// them (bytes changed, cut, doubled), each compared with the reference.
TEST(JsonReader, AgreesWithTheReferenceParser) {
    // Some seeds are broken on purpose, with overlong UTF-8, lone surrogates and malformed
    // numbers. The integer seed steps one past both 64-bit limits, where nlohmann changes to a
    // double, and the object seed repeats keys so that the later value must win.
    const std::vector<std::string> seeds = {
        R"({"apiVersion":1,"bus":{"operation":"invoke","requestID":"3F2504E0-4F89-11D3-9A0C-0305E82C3301"},"type":"bus"})",
        R"([0,-0,1,-1,18446744073709551615,18446744073709551616,-9223372036854775808,-9223372036854775809])",
        R"([1.5,-2.25e10,1E-400,1e308,0.0,3e+2,-0.0,12345678901234567890123])",
        R"({"b":1,"a":2,"b":3,"c":{"z":[],"y":{}},"a":[true,false,null]})",
        "[\"\\u0000\\u00e9\\ud83d\\ude00\\\"\\\\\\/\\b\\f\\n\\r\\t\"]",
        "\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\xed\x9f\xbf\xef\xbf\xbf\xf4\x8f\xbf\xbf\"",
        "\xef\xbb\xbf {\"k\" : [ 1 , 2 ] }\r\n\t",
        R"(["\ud800","\udc00x","\ud800\u0041"])",
        "[\"\xc0\xaf\",\"\xe0\x80\xaf\",\"\xed\xa0\x80\",\"\xf4\x90\x80\x80\",\"\xf5\"]",
        "[\"\x7f\",\"\x1f\",01,1.,.5,-,+1,1e,1e+,tru,nulls]",
    };
    auto same = [](const std::string& text) {
        // The last argument turns exceptions off, so a refused text comes back as a discarded
        // value that can be compared with our own outcome.
        const auto reference = nlohmann::json::parse(text, nullptr, false);
        try {
            const auto ours = json::parse(text);
            EXPECT_FALSE(reference.is_discarded()) << "accepted: " << text;
            if (!reference.is_discarded()) {
                EXPECT_EQ(ours.dump(), reference.dump()) << text;
            }
        } catch (const json::DecodeError&) {
            EXPECT_TRUE(reference.is_discarded()) << "refused: " << text;
        }
        // Checked whole first, the same document or the same sentence: a check stricter
        // than the reader would refuse a user's good file.
        auto outcome = [&](auto read) {
            try {
                return read(text).dump();
            } catch (const json::DecodeError& e) {
                return std::string("refused: ") + e.what();
            }
        };
        EXPECT_EQ(outcome(&json::parseChecked), outcome(&json::parse)) << text;
        // The top object's lists handed over an element at a time and put back in place:
        // the same document, or the same sentence.
        const auto putBack = [](std::string_view bytes) {
            std::map<std::string, json::Value> lists;
            json::Value document = json::parseCheckedLists(
                bytes,
                [&](const std::string& key) {
                    // Assigning a new list, not just looking it up, drops the elements of an
                    // earlier list under the same key.
                    lists[key] = json::Value::array();
                    return true;
                },
                [&](const std::string& key, std::size_t index, json::Value&& element) {
                    // Holds just when the elements arrive in order, with none left out or
                    // repeated.
                    EXPECT_EQ(index, lists[key].size());
                    lists[key].push_back(std::move(element));
                });
            // The returned document has an empty list at each of these keys; the collected
            // elements take its place.
            for (auto& [key, list] : lists)
                document[key] = std::move(list);
            return document;
        };
        EXPECT_EQ(outcome(putBack), outcome(&json::parse)) << text;
    };
    for (const auto& seed : seeds) {
        same(seed);
        // Each element of a list seed on its own, so one bad element hides no other.
        if (seed.front() == '[') {
            // Cuts at commas outside nested brackets, and at the seed's last character, the
            // closing bracket, which the substring leaves out: `[01,1.]` would give `01` and `1.`.
            // The scan knows nothing of strings, so a list seed with a comma or bracket inside a
            // text would be cut there.
            for (std::size_t at = 1, depth = 0, start = 1; at < seed.size(); ++at) {
                const char c = seed[at];
                if (c == '[' || c == '{')
                    ++depth;
                else if ((c == ']' || c == '}') && depth > 0)
                    --depth;
                else if ((c == ',' || at + 1 == seed.size()) && depth == 0) {
                    same(seed.substr(start, at - start));
                    start = at + 1;
                }
            }
        }
    }
    // A fixed start value gives the same mutations on each run, so a failure can be repeated. It
    // must not be zero, since shifts and xors would then yield zero forever.
    std::uint64_t state = 0x9E3779B97F4A7C15ULL;
    auto next = [&] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    // Pieces of tokens, escapes and multi-byte characters keep many mutations close to valid JSON,
    // where two parsers are likeliest to differ.
    const std::string alphabet = "{}[]\",:\\/u0189eE.-+ tfnlrsa\xc3\xa9\xed\xa0\xef\xbb\xbf\x01";
    for (int round = 0; round < 20000; ++round) {
        std::string text = seeds[next() % seeds.size()];
        // One to three edits. The check for an empty text is needed because the position below is
        // taken modulo its size, and an earlier erase or cut may have left nothing.
        for (int edits = 1 + static_cast<int>(next() % 3); edits > 0 && !text.empty(); --edits) {
            const std::size_t at = next() % text.size();
            switch (next() % 4) {
            case 0: text[at] = alphabet[next() % alphabet.size()]; break;
            // Removes up to four bytes; erase stops at the end of the text by itself.
            case 1: text.erase(at, 1 + next() % 4); break;
            case 2: text.insert(at, 1, alphabet[next() % alphabet.size()]); break;
            default: text.resize(at); break;
            }
        }
        same(text);
    }
}

TEST(JsonReader, ListsAreReadOneElementAtATimeWithTheWholeDocumentsRules) {
    std::vector<std::string> seen;
    auto read = [&](const std::string& text) {
        seen.clear();
        // Each entry is the index followed by the element's compact form, so `2null` is a null at
        // index 2. This checks the order and the contents in one comparison.
        json::parseList(text, [&](std::size_t i, json::Value&& v) { seen.push_back(std::to_string(i) + v.dump()); });
    };
    read("\xef\xbb\xbf [ {\"a\":[1]} , \"x\" ,null]\n");
    EXPECT_EQ(seen, (std::vector<std::string>{"0{\"a\":[1]}", "1\"x\"", "2null"}));
    read(" [ ] ");
    EXPECT_TRUE(seen.empty());
    // Every document `parse` refuses is refused here with the same sentence.
    for (const std::string& bad : std::vector<std::string>{"", "[", "[1,]", "[,1]", "[1] 2", "[1 2]", "{\"a\":1", "[\"\xff\"]",
                                  std::string(513, '[') + std::string(513, ']')}) {
        std::string whole, listed;
        try {
            (void)json::parse(bad);
        } catch (const json::DecodeError& e) {
            whole = e.what();
        }
        try {
            read(bad);
        } catch (const json::DecodeError& e) {
            listed = e.what();
        }
        // Without this, a text accepted by both readers would leave two empty sentences and pass
        // as equal.
        EXPECT_FALSE(whole.empty()) << bad;
        EXPECT_EQ(listed, whole) << bad;
    }
    // A document that is not a list is refused as the list decoder refuses it.
    for (const std::string other : {"{}", "3", "\"[\""}) {
        std::string expected;
        try {
            (void)json::decodeDocument<std::vector<int>>(other);
        } catch (const json::DecodeError& e) {
            expected = e.what();
        }
        // Needed beside the try block, which would check nothing if no exception came.
        EXPECT_THROW(read(other), json::DecodeError);
        try {
            read(other);
        } catch (const json::DecodeError& e) {
            EXPECT_EQ(std::string(e.what()), expected);
        }
    }
}

TEST(JsonReader, TheTopObjectsListsAreHandedOverAnElementAtATime) {
    std::vector<std::string> seen;
    const auto read = [&](std::string_view text) {
        seen.clear();
        // The first callback decides for each list whether it is handed over. Refusing `kept`
        // leaves that list whole in the returned document.
        return json::parseCheckedLists(
            text,
            [&](const std::string& key) {
                seen.push_back("start " + key);
                return key != "kept";
            },
            [&](const std::string& key, std::size_t index, json::Value&& element) {
                seen.push_back(key + std::to_string(index) + element.dump());
            });
    };
    // Only the top object's lists, only those wanted; nested lists stay in their element,
    // and a repeated key starts its list again, as the later value replaces the earlier.
    const json::Value document =
        read(R"({"a":[{"b":[1]},2],"kept":[3],"n":{"c":[4]},"s":"x","a":[5],"e":[]})");
    // `a12` is key `a`, index 1, value 2. The empty list `e` is announced but has no elements, and
    // `c` is not announced because it lies inside `n`.
    EXPECT_EQ(seen, (std::vector<std::string>{"start a", "a0{\"b\":[1]}", "a12", "start kept", "start a",
                                              "a05", "start e"}));
    // Lists handed over stay behind as empty arrays, so their keys are not lost. The list under
    // `kept` still has its element.
    EXPECT_EQ(document.dump(), R"({"a":[],"e":[],"kept":[3],"n":{"c":[4]},"s":"x"})");
    // A damaged document is refused whole before any element is handed over.
    EXPECT_THROW((void)read(R"({"a":[1,2,3],"b":[4,)"), json::DecodeError);
    EXPECT_TRUE(seen.empty());
    // A document that is no object hands nothing over.
    EXPECT_EQ(read("[[1],[2]]").dump(), "[[1],[2]]");
    EXPECT_TRUE(seen.empty());
}

// A string read on its own is the text `parse` gives for it, and the bytes it took end
// at its closing quote; what `parse` refuses gives nothing.
TEST(JsonReader, AStringReadOnItsOwnIsWhatParseGives) {
    for (const std::string quoted : {R"("")", R"("plain")", R"("a\"b\\c\/d\n\t\b\f\r")", R"("\u00e9\u20ac\ud83d\ude00")",
                                     "\"\xc3\xa9 \xe2\x82\xac\""}) {
        // The text is appended, so what the caller already had in `out` must survive.
        std::string out = "kept ";
        // The input goes on after the closing quote. The count must cover both quotes and the
        // escapes as written, but nothing of the rest, so that a caller can continue from there.
        const std::optional<std::size_t> used = json::readString(quoted + " , rest", out);
        ASSERT_TRUE(used.has_value()) << quoted;
        EXPECT_EQ(*used, quoted.size());
        EXPECT_EQ(out, "kept " + json::parse(quoted).get<std::string>()) << quoted;
    }
    // Among these are a missing opening or closing quote, an unknown or shortened escape,
    // surrogates without their partner, a byte that is not UTF-8 and a raw line break, which JSON
    // allows in a string just as an escape.
    for (const std::string& bad : std::vector<std::string>{"", "x\"", "\"open", R"("\x")", R"("\u12")", R"("\udc00")", R"("\ud800x")",
                                  "\"\xff\"", std::string("\"a\nb\"")}) {
        std::string out;
        // The test looks at the missing result alone; what `out` holds after a refusal is not
        // promised here.
        EXPECT_FALSE(json::readString(bad, out).has_value()) << bad;
    }
}
